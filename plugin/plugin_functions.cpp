#include "plugin/plugin_functions.h"

#include "plugin/action_dll_holder.h"

namespace {

// The holder and its table, built in this order before the entry point runs
// and destroyed at process exit (the holder then frees a loaded plug-in).
ActionDLLHolder plugin_holder;

DLLFunction plugin_functions[kPluginFunctionCount] = {
#define CC_PLUGIN_ENTRY(name) DLLFunction(&plugin_holder, #name),
    CC_PLUGIN_FUNCTION_LIST(CC_PLUGIN_ENTRY)
#undef CC_PLUGIN_ENTRY
};

}  // namespace

ActionDLLHolder& GetPluginHolder() { return plugin_holder; }

DLLFunction& GetPluginFunction(PluginEntry entry) { return plugin_functions[static_cast<int>(entry)]; }

void ClearPluginFunctions() {
  for (DLLFunction& function : plugin_functions) function.Clear();
}

namespace plugin_calls {

int Version() { return GetPluginFunction(PluginEntry::PLG_Version).As<PLG_VersionFunction>()(); }

int GetProductName(const char* game, char* buffer, int buffer_size) {
  return GetPluginFunction(PluginEntry::PLG_GetProductName)
      .As<PLG_GetProductNameFunction>()(game, buffer, buffer_size);
}

int Uninstall2(const char* game, const char* caller, PLG_ProgressCallback progress, void* user,
               int reserved) {
  return GetPluginFunction(PluginEntry::PLG_Uninstall2)
      .As<PLG_ActionFunction>()(game, caller, progress, user, reserved);
}

int Update2(const char* game, const char* caller, PLG_ProgressCallback progress, void* user, int reserved) {
  return GetPluginFunction(PluginEntry::PLG_Update2)
      .As<PLG_ActionFunction>()(game, caller, progress, user, reserved);
}

}  // namespace plugin_calls
