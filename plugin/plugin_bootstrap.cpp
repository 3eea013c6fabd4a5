#include "plugin/plugin_bootstrap.h"

#include "build_config.h"
#include "common/path_util.h"
#include "net/socket/network_deadline.h"
#include "plugin/plugin_location.h"
#include "plugin/plugin_update_stages.h"

bool RunPluginBootstrap(PluginFunctionTable& plugin, const CCString& version_file_url,
                        platform::library::Module module) {
  // One time limit for the network stages of this run, waits and retries
  // included; when it has passed they give up, as on any network failure.
  cc::NetworkDeadline deadline(int64_t{build_config::kUpdateDeadlineSeconds} * 1000);
  ActionDLLHolder& holder = plugin.GetHolder();
  PluginUpdateStages& stages = platform::Service<PluginUpdateStages>::Get();
  int required_version = 0;
  CCString package_url;
  stages.QueryVersion(version_file_url, required_version, package_url);

  CCString installed = GetPluginPath(plugin, module, PluginLocationMode::kInstalledCopy);
  if (installed.IsEmpty()) return false;

  // A copy that loads stays loaded even when too old: it remains in use when
  // no newer one can be installed.
  if (PathUtil::FileExists(installed) && holder.Load(installed) && plugin.Version() >= required_version)
    return true;

  switch (stages.Download(plugin, module, installed, required_version, package_url)) {
    case DownloadResult::kLoaded:
      return true;
    case DownloadResult::kWrittenNotLoaded:
      return false;
    case DownloadResult::kFailed:
      break;
  }
  return holder.IsLoaded();
}
