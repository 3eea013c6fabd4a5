#include "plugin/plugin_update.h"

#include <optional>

#include "build_config.h"
#include "common/path_util.h"
#include "common/stage_times.h"
#include "compression/cc_lzma.h"
#include "compression/decompress_to_file.h"
#include "net/http/http_client.h"
#include "net/http/http_get_string.h"
#include "net/http/url.h"
#include "platform/clock.h"
#include "plugin/bootstrap_log.h"
#include "plugin/bootstrap_status.h"
#include "plugin/plg_api.h"
#include "plugin/plugin_location.h"
#include "trust/download_to_file.h"
#include "trust/fetch_url.h"
#include "trust/signing_keys.h"
#include "trust/trusted_hosts.h"

namespace {

// Every fetch of the update tries once and retries this many times.
constexpr int kRetries = 5;

CCString BuiltInURL(const char* file) {
  CCString url("http://");
  url.Append(build_config::kUpdateHost);
  url.Append("/plugin/");
  url.Append(file);
  return url;
}

// "VERSION:URL" => the version and the package URL; a ".sig" URL names its
// ".zs" package. Without a version, or without an http URL after it, the
// built-in package URL.
void ResolveVersionAnswer(CCString url, int& required_version, CCString& package_url) {
  required_version = static_cast<int>(url.ToInt64(10));
  if (required_version != 0) {
    url.TakeToken(":");
    if (!url.StartsWith("http")) url.Clear();
  }
  if (url.IsEmpty()) {
    url = GetBuiltInPackageURL();
  } else if (url.EndsWith(".sig")) {
    url.Replace(url.GetLength() - 3, 3, "zs");
  }
  package_url = url;
}

// The version query's error text names every failed attempt, one after the
// other, each ending in " - " and the URL asked: the last one.
CCString LastAttempt(const CCString& text, const CCString& url) {
  CCString end(" - ");
  end.Append(cc::EscapeURL(url));
  int cut = 0;
  for (int at = text.Find(end.GetText(), end.GetLength(), 0);
       at >= 0 && at + end.GetLength() < text.GetLength();
       at = text.Find(end.GetText(), end.GetLength(), at + 1))
    cut = at + end.GetLength();
  return text.Mid(cut);
}

CCString Joined(const char* first, const CCString& second) {
  CCString text(first);
  return text.Append(second);
}

// PLG_Version of the module the holder holds; nothing when it holds none
// or the module has no such export.
std::optional<int> HeldVersion(DLLHolder& holder) {
  if (!holder.IsLoaded()) return std::nullopt;
  void* address = holder.DLLHolder::GetFunction("PLG_Version");
  if (!address) return std::nullopt;
  return reinterpret_cast<PLG_VersionFunction>(address)();
}

// A downloaded copy is used only when it loads, exports PLG_Version and is
// not older than the copy in use: the version answer is not signed, so an
// old package served under a higher answer must not replace a newer copy.
// It is loaded through a holder of its own and freed again, so the copy in
// use stays loaded until the new one is known to be good.
bool IsUsableUpdate(const CCString& path, std::optional<int> installed_version) {
  DLLHolder candidate;
  if (!candidate.Load(path)) return false;
  std::optional<int> version = HeldVersion(candidate);
  return version && (!installed_version || *version >= *installed_version);
}

}  // namespace

CCString GetBuiltInVersionFileURL() { return BuiltInURL("npvtxact.dll.ver"); }
CCString GetBuiltInPackageURL() { return BuiltInURL("npvtxact.dll.zs"); }

void ParseVersionAnswer(const CCString& body, const CCString& request_url, int& required_version,
                        CCString& package_url) {
  CCString url;
  if (body.Contains(":")) {
    url = body;
  } else if (!body.IsEmpty()) {
    url = body;
    url.Append(":");
    url.Append(request_url.Mid(0, PathUtil::FindLastSlash(request_url) + 1));
    url.Append("npvtxact.dll.zs");
  }
  ResolveVersionAnswer(url, required_version, package_url);
}

void QueryPluginVersion(const CCString& version_file_url, int& required_version, CCString& package_url) {
  StageTime stage("version-query");
  CCString url = version_file_url.IsEmpty() ? GetBuiltInVersionFileURL() : version_file_url;
  try {
    if (!url.Contains("?")) {
      url.Append("?t=");
      url.AppendInt(platform::CurrentClock().NowMilliseconds() / 1000);
    }
    cc::HTTPClient client;
    PrepareDownloadClient(client);
    client.bodyLimit = kVersionFileLimit;  // a number and a URL
    CCString body;
    CCString error;
    bootstrap_log::Note(Joined("Asking for the current version: ", url));
    body = cc::HTTPGetString(&error, client, body, url, /*lastModified=*/nullptr, kRetries);
    if (body.IsEmpty() && !error.IsEmpty())
      bootstrap_log::Failure(Joined("No version from the update server: ", LastAttempt(error, url)));
    else
      bootstrap_log::Note(Joined("Version answer: ", body.Mid(0, 200)));
    ParseVersionAnswer(body, url, required_version, package_url);
    return;
  } catch (const std::exception& error) {
    bootstrap_log::Failure(Joined("No version from the update server: ", error.what()));
  } catch (...) {
    bootstrap_log::Failure("No version from the update server");
  }
  ResolveVersionAnswer(url, required_version, package_url);
}

DownloadResult DownloadPlugin(PluginFunctionTable& plugin, platform::library::Module module,
                              const CCString& installed, int required_version, const CCString& package_url) {
  ActionDLLHolder& holder = plugin.GetHolder();
  CCString url = package_url;
  int slash = PathUtil::FindLastSlash(url);
  if (slash == -1) return DownloadResult::kFailed;
  CCString folder = url.Mid(0, slash + 1);

  CCString target = GetPluginPath(plugin, module, PluginLocationMode::kInstallTarget);
  // The installed copy may be loaded right now: the checked copy waits
  // beside it until it has been released.
  CCString destination = target.Compare(installed) == 0 ? target + ".2" : target;

  url.Append("?v=");
  url.AppendInt(required_version);

  BootstrapStatus::Show(BootstrapStep::kPackageHost);
  CCString trust_error;
  int trust;
  {
    StageTime stage("url-cert");
    trust = CheckTrustedURL(folder, folder, CCString(), &trust_error);
  }
  if (trust != kTrusted) {
    bootstrap_log::Failure(Joined(trust == kCertUnavailable ? "The package host could not be checked: "
                                                            : "The package host is not trusted: ",
                                  trust_error));
    return DownloadResult::kFailed;
  }
  bootstrap_log::Note(Joined("The package host is trusted: ", folder));

  // What comes down is only known to be signed, not to be the plug-in: it
  // waits under the ".tmp" name, which no run ever loads or moves into place,
  // until it has passed its check.
  CCString unchecked = target + ".tmp";
  bool written = false;
  BootstrapStatus::Show(BootstrapStep::kDownloading);
  bootstrap_log::Note(Joined("Downloading ", url));
  CCString fetch_error;
  CCString payload = FetchURL(url, &fetch_error, &PackageSigningKey, kRetries, /*reportCallback=*/nullptr,
                              /*reportContext=*/nullptr, /*lastModified=*/nullptr);
  if (payload.IsEmpty()) {
    bootstrap_log::Failure(Joined("The package could not be used: ", fetch_error));
  } else {
    bootstrap_log::Note("The package's signature is valid");
    BootstrapStatus::Show(BootstrapStep::kVerifying);
    StageTime stage("decode-write");
    CCLZMA lzma;
    lzma.SetOutputLimit(build_config::kMaxPluginSize);
    // Decoded straight into the file; a failure leaves no ".tmp" behind.
    switch (DecompressToFile(payload, lzma, unchecked)) {
      case UnpackResult::kWritten:
        written = true;
        break;
      case UnpackResult::kBadData:
        bootstrap_log::Failure("The package could not be unpacked");
        break;
      case UnpackResult::kOpenFailed:
        bootstrap_log::Failure(Joined("The package could not be unpacked: unable to open ", unchecked));
        break;
      case UnpackResult::kWriteFailed:
        bootstrap_log::Failure(Joined("The package could not be unpacked: unable to write ", unchecked));
        break;
    }
    payload.Clear();  // the compressed bytes are not needed any more
  }
  if (!written && !BootstrapStatus::Cancelled()) {
    url.ReplaceAll(".zs?", ".sig?");
    BootstrapStatus::Show(BootstrapStep::kDownloading);
    bootstrap_log::Note(Joined("Downloading the uncompressed plug-in ", url));
    CCString sig_error;
    // Already a ".tmp" file of its own: written directly.
    if (!DownloadToFile(unchecked, url, /*useTemporaryFile=*/false, kRetries, &sig_error)) {
      bootstrap_log::Failure(Joined("The plug-in could not be downloaded: ", sig_error));
      return DownloadResult::kFailed;
    }
    written = true;
  }
  if (!written) return DownloadResult::kFailed;

  BootstrapStatus::Show(BootstrapStep::kVerifying);
  StageTime stage("load");
  if (!IsUsableUpdate(unchecked, HeldVersion(holder)) || !PathUtil::MoveIntoPlace(destination, unchecked)) {
    bootstrap_log::Failure(
        "The downloaded plug-in was refused: it does not load, has no PLG_Version or is "
        "older than the copy in use");
    PathUtil::RemoveFile(unchecked, /*clear_first=*/true);
    return DownloadResult::kFailed;
  }
  holder.Release();  // unloads the old copy, if one is in use
  if (destination.Compare(target) != 0 && PathUtil::MoveIntoPlace(target, destination)) destination = target;
  return holder.Load(destination) ? DownloadResult::kLoaded : DownloadResult::kWrittenNotLoaded;
}
