#pragma once
// The two network stages of the bootstrap, as a replaceable service: the
// default asks the update server (plugin/plugin_update.h); tests put
// recording stages in its place.

#include "common/cc_string.h"
#include "platform/library.h"
#include "platform/service.h"
#include "plugin/plugin_functions.h"

// What the download stage did.
enum class DownloadResult {
  kFailed,            // nothing new was written; the bootstrap keeps what it has
  kLoaded,            // a new copy was written and loaded
  kWrittenNotLoaded,  // a new copy was written but did not load
};

class PluginUpdateStages {
 public:
  virtual ~PluginUpdateStages() = default;
  // Asks the update server for the current version; sets `required_version`
  // and `package_url`. Never throws, never ends the bootstrap.
  virtual void QueryVersion(const CCString& version_file_url, int& required_version,
                            CCString& package_url) = 0;
  // Installs a new copy of the plug-in and loads it.
  virtual DownloadResult Download(PluginFunctionTable& plugin, platform::library::Module module,
                                  const CCString& installed, int required_version,
                                  const CCString& package_url) = 0;
};

// Defined by the process's composition of the plug-in (plugin/plugin_process.cpp).
namespace platform {
template <>
::PluginUpdateStages& Service<::PluginUpdateStages>::Default();
}  // namespace platform
