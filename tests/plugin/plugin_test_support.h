#pragma once
// Shared set-up for the plug-in tests: a program folder, a per-user data
// folder and a registry file in one temporary folder, the program's path
// faked into the program folder, and the plug-in holder left empty after
// each test.

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "build_config.h"
#include "platform/registry.h"
#include "plugin/plugin_process.h"
#include "tests/fixtures/fixture_paths.h"
#include "tests/support/fake_program.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace plugin_testing {

// Releases every user of the plug-in holder, unloading it.
inline void EmptyPluginHolder() {
  while (ActionDLLHolder::GetUserCount() > 0) GetPluginHolder().Release();
  GetPluginHolder().DLLHolder::Free();
  GetPluginFunctions().Clear();
}

inline void CopyFixture(const char* fixture, const std::string& destination) {
  std::filesystem::create_directories(std::filesystem::path(destination).parent_path());
  std::filesystem::copy_file(fixture, destination, std::filesystem::copy_options::overwrite_existing);
}

class PluginFolders : public ::testing::Test {
 protected:
  PluginFolders()
      : program_(dir_.Join("game/uninstaller")),
        env_({{"XDG_DATA_HOME", dir_.Join("data")},
              {"XDG_CONFIG_HOME", dir_.Join("config")},
              {"VELTRANE_REGISTRY", dir_.Join("registry.reg")},
              {"PLG_RECORD", dir_.Join("record")}}) {
    std::filesystem::create_directories(dir_.Join("game"));
    std::filesystem::create_directories(dir_.Join("data/Veltrane"));
  }
  ~PluginFolders() override { EmptyPluginHolder(); }

  std::string Beside() const { return dir_.Join("game/npvtxact.dll"); }
  std::string PerUser() const { return dir_.Join("data/Veltrane/npvtxact.dll"); }

  void RegisterFolder(const std::string& folder) {
    testing_support::WriteFile(dir_.Join("registry.reg"),
                               "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CLASSES_ROOT\\CLSID\\{" +
                                   std::string(build_config::kPluginClassId) + "}\\DefaultIcon]\r\n@=\"" +
                                   folder + "/npvtxact.dll,0\"\r\n");
    platform::registry::ForgetRegistryFileForTesting();  // read once per run otherwise
  }

  testing_support::TempDir dir_;
  testing_support::FakeProgramPath program_;
  testing_support::ScopedEnv env_;
};

}  // namespace plugin_testing
