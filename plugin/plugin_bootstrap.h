#pragma once
// The bootstrap: makes sure the plug-in holder holds a usable plug-in before
// the first plug-in function is used.
//
//   1. the version query sets the required version (0 without one)
//   2. the installed copy is located
//   3. it is loaded and kept when its version is at least the required one
//   4. otherwise the download installs and loads a new copy
//   5. failing that, whatever is loaded (an older copy) stays in use
//
// The network stages (1 and 4) are a replaceable service; the default asks
// the update server (plugin/plugin_update.h).

#include <optional>

#include "common/cc_string.h"
#include "platform/library.h"
#include "platform/service.h"
#include "plugin/action_dll_holder.h"

class PluginUpdateStages {
 public:
  virtual ~PluginUpdateStages() = default;
  // Asks the update server for the current version; sets `required_version`
  // and `package_url`. Never throws, never ends the bootstrap.
  virtual void QueryVersion(const CCString& version_file_url, int& required_version,
                            CCString& package_url) = 0;
  // Installs a new copy: nothing when the download failed, otherwise the
  // result of loading the new copy.
  virtual std::optional<bool> Download(ActionDLLHolder& holder, platform::library::Module module,
                                       const CCString& installed, int required_version,
                                       const CCString& package_url) = 0;
};

namespace platform {
template <>
::PluginUpdateStages& Service<::PluginUpdateStages>::Default();
}  // namespace platform

// True when the holder holds a module at the end. An empty version-file URL
// means the built-in one. Passes on the location's and PLG_Version's
// exceptions.
bool RunPluginBootstrap(ActionDLLHolder& holder, const CCString& version_file_url,
                        platform::library::Module module);
