#include "plugin/plugin_bootstrap.h"

#include "build_config.h"
#include "common/path_util.h"
#include "net/socket/network_deadline.h"
#include "plugin/bootstrap_log.h"
#include "plugin/bootstrap_status.h"
#include "plugin/plugin_location.h"
#include "plugin/plugin_update_stages.h"

namespace {

CCString Describe(const char* what, const CCString& path) {
  CCString text(what);
  return text.Append(path);
}

}  // namespace

bool RunPluginBootstrap(PluginFunctionTable& plugin, const CCString& version_file_url,
                        platform::library::Module module) {
  bootstrap_log::Forget();
  // Shown while the network stages work; its Cancel stops them.
  BootstrapStatus status;
  // One time limit for the network stages of this run, waits and retries
  // included; when it has passed, or the user cancelled, they give up, as on
  // any network failure.
  cc::NetworkDeadline deadline(int64_t{build_config::kUpdateDeadlineSeconds} * 1000, &status);
  ActionDLLHolder& holder = plugin.GetHolder();
  PluginUpdateStages& stages = platform::Service<PluginUpdateStages>::Get();
  int required_version = 0;
  CCString package_url;
  stages.QueryVersion(version_file_url, required_version, package_url);

  CCString installed = GetPluginPath(plugin, module, PluginLocationMode::kInstalledCopy);
  if (installed.IsEmpty()) {
    bootstrap_log::Failure("The program's own path could not be read");
    return false;
  }

  // A copy that loads stays loaded even when too old: it remains in use when
  // no newer one can be installed.
  if (!PathUtil::FileExists(installed)) {
    bootstrap_log::Note(Describe("No installed copy at ", installed));
  } else if (!holder.Load(installed)) {
    bootstrap_log::Failure(Describe("The installed copy does not load: ", installed));
  } else {
    CCString found = Describe("Installed copy ", installed);
    int version = plugin.Version();
    found.Append(", version ").AppendInt(version);
    if (version >= required_version) {
      bootstrap_log::Note(found.Append(": in use"));
      return true;
    }
    bootstrap_log::Note(found.Append(", older than ").AppendInt(required_version));
  }

  // After a cancel the download is not tried: the user asked to go on with
  // what is installed.
  DownloadResult result = BootstrapStatus::Cancelled()
                              ? DownloadResult::kFailed
                              : stages.Download(plugin, module, installed, required_version, package_url);
  switch (result) {
    case DownloadResult::kLoaded:
      bootstrap_log::Note(Describe("New copy in use: ", holder.GetPath()));
      return true;
    case DownloadResult::kWrittenNotLoaded:
      bootstrap_log::Failure("The new copy was written but does not load");
      return false;
    case DownloadResult::kFailed:
      break;
  }
  if (holder.IsLoaded()) {
    bootstrap_log::Note(Describe("No update; keeping the installed copy ", holder.GetPath()));
    return true;
  }
  if (bootstrap_log::LastFailure().IsEmpty()) bootstrap_log::Failure(Describe("No plug-in at ", installed));
  bootstrap_log::Note("No plug-in loaded");
  return false;
}
