#include "plugin/plugin_process.h"

#include "plugin/plugin_bootstrap.h"
#include "plugin/plugin_update.h"
#include "plugin/plugin_update_stages.h"

namespace {

void BootstrapProcessPlugin();
void ForgetProcessPluginFunctions();

// Built in this order; the hooks reach the table only once the entry point
// runs.
ActionDLLHolder plugin_holder({BootstrapProcessPlugin, ForgetProcessPluginFunctions});
PluginFunctionTable plugin_functions(plugin_holder);

// The built-in version file, with this program's folder counting as beside.
void BootstrapProcessPlugin() {
  RunPluginBootstrap(plugin_functions, /*version_file_url=*/CCString(), /*module=*/nullptr);
}

void ForgetProcessPluginFunctions() { plugin_functions.Clear(); }

}  // namespace

// The version query and the download over the network; tests replace them.
template <>
PluginUpdateStages& platform::Service<PluginUpdateStages>::Default() {
  static NetworkUpdateStages stages;
  return stages;
}

ActionDLLHolder& GetPluginHolder() { return plugin_holder; }

PluginFunctionTable& GetPluginFunctions() { return plugin_functions; }

namespace plugin_calls {

int Version() { return plugin_functions.Version(); }

int GetProductName(const char* game, char* buffer, int buffer_size) {
  return plugin_functions.GetProductName(game, buffer, buffer_size);
}

int Uninstall2(const char* game, const char* caller, PLG_ProgressCallback progress, void* user,
               int reserved) {
  return plugin_functions.Uninstall2(game, caller, progress, user, reserved);
}

int Update2(const char* game, const char* caller, PLG_ProgressCallback progress, void* user, int reserved) {
  return plugin_functions.Update2(game, caller, progress, user, reserved);
}

}  // namespace plugin_calls
