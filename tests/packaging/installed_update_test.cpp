// The installed programs of the veltrane-uninstaller package against a local
// update server at the release build's update host: nginx serves plug-in
// files made by the installed publisher with the development keys, the
// installed updater downloads, verifies and installs the plug-in, and the
// installed uninstaller then removes the game with it.

#include <filesystem>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/driver/program_runner.h"
#include "tests/packaging/unpacked_packages.h"
#include "tests/support/server_logs.h"
#include "tests/support/signed_files.h"
#include "tests/support/start_or_skip.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using packaging_testing::ReleaseCacheValue;
using packaging_testing::ReleaseTree;
using packaging_testing::UnpackedPackages;
using ::testing::Contains;
using ::testing::HasSubstr;
using testing_support::NginxServer;
using testing_support::ReadFile;
using testing_support::SameBytes;
using testing_support::TempDir;
using testing_support::WriteFile;

TEST(InstalledUpdateTest, UpdaterInstallsThePublishedPluginAndUninstallerRemovesTheGameWithIt) {
  std::string host = ReleaseCacheValue("UPDATE_HOST");
  // With start position 0, rfind tries only the front of the string, so this is a "starts with"
  // test.
  if (host.rfind("127.0.0.1:", 0) != 0)
    GTEST_SKIP() << "the release build asks " << host << ", not this machine";
  int port = std::stoi(host.substr(host.find(':') + 1));
  std::string version = ReleaseCacheValue("REFERENCE_PLUGIN_VERSION");
  std::string plugin = ReleaseTree() + "/examples/plugin/npvtxact.dll";
  UnpackedPackages packages;
  ASSERT_TRUE(packages.Has("veltrane-uninstaller"));

  CC_START_OR_SKIP(nginx, NginxServer, port);
  std::string www = nginx->root() + "/plugin/";
  fs::create_directories(www);
  testing_support::SignedFiles make(packages.Path("usr/bin/publisher"), CC_SOURCE_DIR "/keys/dev");
  make.Version(version, "", www + "npvtxact.dll.ver");
  make.Pack(plugin, www + "npvtxact.dll.zs");
  // The signature is made from the plain plug-in, not from the packed file that is downloaded.
  make.Sign(plugin, www + "npvtxact.dll.sig");
  make.Cert({".0.0.1:" + std::to_string(port)}, www + "url.cert");

  TempDir dir;
  for (const char* folder : {"data", "config", "tmp", "game/data"}) fs::create_directories(dir.Join(folder));
  WriteFile(dir.Join("game/data/assets.pak"), "assets");
  // The manifest lists itself beside the one asset, so every file in the game folder is accounted
  // for and the whole folder can be expected to go.
  WriteFile(dir.Join("game/manifest.txt"), "product=Skyreach Demo\ndata/assets.pak\nmanifest.txt\n");
  driver_testing::RunSpec spec;
  // Points the home, data, config, temporary and registry places into the temporary folder, which
  // keeps the programs away from the real user's files.
  spec.environment = {{"HOME", dir.path()},
                      {"XDG_DATA_HOME", dir.Join("data")},
                      {"XDG_CONFIG_HOME", dir.Join("config")},
                      {"TMPDIR", dir.Join("tmp")},
                      {"VELTRANE_REGISTRY", dir.Join("registry.reg")}};
  spec.arguments = {dir.Join("game/")};

  spec.program = packages.Path("usr/bin/updater");
  driver_testing::RunResult update = driver_testing::RunProgram(spec);
  ASSERT_EQ(update.exit_code, 0) << update.error;
  EXPECT_TRUE(SameBytes(ReadFile(dir.Join("data/Veltrane/npvtxact.dll")), ReadFile(plugin)));
  // Shows that the plug-in came from the server above and was not already present somewhere.
  EXPECT_THAT(testing_support::NginxRequests(*nginx, 3), Contains(HasSubstr("GET /plugin/npvtxact.dll.zs")));

  spec.program = packages.Path("usr/bin/uninstaller");
  // Both runs share the specification; the option goes in front, making the arguments "-q" and
  // then the folder.
  spec.arguments.insert(spec.arguments.begin(), "-q");
  driver_testing::RunResult uninstall = driver_testing::RunProgram(spec);
  EXPECT_EQ(uninstall.exit_code, 0) << uninstall.error;
  EXPECT_FALSE(fs::exists(dir.Join("game"))) << uninstall.error;
}

}  // namespace
