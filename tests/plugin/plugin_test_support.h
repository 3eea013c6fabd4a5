#pragma once
// Shared set-up for the plug-in tests: a program folder, a per-user data
// folder and a registry file in one temporary folder, the program's path
// faked into the program folder, and the plug-in holder left empty after
// each test.

#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "build_config.h"
#include "plugin/plugin_process.h"
#include "tests/fixtures/fixture_paths.h"
#include "tests/support/class_icon.h"
#include "tests/support/fake_program.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"
#include "tests/support/user_folders.h"

namespace plugin_testing {

// Releases every user of the plug-in holder, unloading it.
inline void EmptyPluginHolder() {
  while (ActionDLLHolder::GetUserCount() > 0) GetPluginHolder().Release();
  GetPluginHolder().DLLHolder::Free();
  GetPluginFunctions().Clear();
}

inline void CopyFixture(const char* fixture, const std::string& destination) {
  std::filesystem::create_directories(std::filesystem::path(destination).parent_path());
  // Removed first: mingw's copy_file does not replace a file.
  std::filesystem::remove(destination);
  std::filesystem::copy_file(fixture, destination);
}

class PluginFolders : public ::testing::Test {
 protected:
  PluginFolders()
      : program_(dir_.Join("game/uninstaller")),
        folders_(dir_.Join("data"), dir_.Join("config")),
        env_({{"VELTRANE_REGISTRY", dir_.Join("registry.reg")}, {"PLG_RECORD", dir_.Join("record")}}) {
    std::filesystem::create_directories(dir_.Join("game"));
    std::filesystem::create_directories(dir_.Join("data/Veltrane"));
    std::filesystem::create_directories(dir_.Join("config"));
  }
  ~PluginFolders() override { EmptyPluginHolder(); }

  // As the code names them, in the system's own form.
  std::string Beside() const { return testing_support::NativePath(dir_.Join("game/npvtxact.dll")); }
  std::string PerUser() const { return testing_support::NativePath(dir_.Join("data/Veltrane/npvtxact.dll")); }

  void RegisterFolder(const std::string& folder) {
    registration_.reset();
    registration_.emplace(build_config::kPluginClassId, folder + "/npvtxact.dll,0");
  }

  testing_support::TempDir dir_;
  testing_support::FakeProgramPath program_;
  testing_support::ScopedUserFolders folders_;
  testing_support::ScopedEnv env_;
  std::optional<testing_support::ScopedClassIcon> registration_;
};

}  // namespace plugin_testing
