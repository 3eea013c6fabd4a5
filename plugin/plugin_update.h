#pragma once
// The network stages of the bootstrap.
//
// Version query: reads the update server's version file. Its answer is
//   "153"                    => version 153, package "npvtxact.dll.zs" in
//                               the version file's folder
//   "153:http://h/b/x.sig"   => version 153, package "http://h/b/x.zs"
//   ""                       => no version, the built-in package URL
// and is used unchanged (no trimming). Failures are swallowed: no version.
//
// Download: checks that the package folder is trusted, fetches the signed
// ".zs" package and unpacks it (to at most build_config::kMaxPluginSize
// bytes), or else the signed, uncompressed ".sig" file, into the install
// target's ".tmp" file. That copy is kept only when it loads, exports
// PLG_Version and is not older than the copy in use; it then replaces the
// install target (through its ".2" file while the installed copy there may
// be loaded), the old plug-in is released and the new one loaded.
// Otherwise it is removed and the download has failed.

#include <cstdint>

#include "common/cc_string.h"
#include "platform/library.h"
#include "plugin/plugin_functions.h"
#include "plugin/plugin_update_stages.h"

// The largest version file accepted.
inline constexpr int32_t kVersionFileLimit = 65536;

// "http://" UPDATE_HOST "/plugin/npvtxact.dll.ver" and ".zs".
CCString GetBuiltInVersionFileURL();
CCString GetBuiltInPackageURL();

// The version query's reading of the version file's answer `body` to a
// request of `request_url` (see above): sets the required version (0: none)
// and the package URL.
void ParseVersionAnswer(const CCString& body, const CCString& request_url, int& required_version,
                        CCString& package_url);

// Sets the required version (0: none) and the package URL. Never throws.
void QueryPluginVersion(const CCString& version_file_url, int& required_version, CCString& package_url);

// Installs a new copy into `plugin`'s holder. Passes on PathUtil::PathError
// from the install-target query.
DownloadResult DownloadPlugin(PluginFunctionTable& plugin, platform::library::Module module,
                              const CCString& installed, int required_version, const CCString& package_url);

class NetworkUpdateStages final : public PluginUpdateStages {
 public:
  void QueryVersion(const CCString& version_file_url, int& required_version, CCString& package_url) override {
    QueryPluginVersion(version_file_url, required_version, package_url);
  }
  DownloadResult Download(PluginFunctionTable& plugin, platform::library::Module module,
                          const CCString& installed, int required_version,
                          const CCString& package_url) override {
    return DownloadPlugin(plugin, module, installed, required_version, package_url);
  }
};
