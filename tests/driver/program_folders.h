#pragma once
// The temporary folders the driver's end-to-end tests run the real program
// in, with the recording test plug-in:
//   <dir>/game/uninstaller   a copy of the program (plus links to it)
//   <dir>/sky/               a game folder given on the command line
//   <dir>/data, <dir>/config the user's folders ($XDG_DATA_HOME, on Windows
//                            LocalAppDataLow; data/Veltrane is the per-user
//                            plug-in folder)
//   <dir>/tmp                $TMPDIR (on Windows $TMP and $TEMP)
//   <dir>/registry.reg       $VELTRANE_REGISTRY
//   <dir>/record             what the plug-in received ($PLG_RECORD)

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/log_file.h"
#include "tests/driver/program_runner.h"
#include "tests/plugin/plugin_test_support.h"
#include "tests/support/scoped_env.h"
#include "tests/support/scoped_temp_folder.h"
#include "tests/support/temp_dir.h"
#include "tests/support/user_folders.h"

namespace driver_testing {

class ProgramFolders : public ::testing::Test {
 protected:
  ProgramFolders()
      : environment_({{"HOME", dir_.path()},
                      {"XDG_DATA_HOME", dir_.Join("data")},
                      {"XDG_CONFIG_HOME", dir_.Join("config")},
                      {"VELTRANE_REGISTRY", dir_.Join("registry.reg")},
                      {"PLG_RECORD", dir_.Join("record")}}) {
    for (const char* name : testing_support::kTempFolderVariables) environment_[name] = dir_.Join("tmp");
    for (const char* folder : {"game", "sky", "data", "config", "tmp"})
      std::filesystem::create_directories(dir_.Join(folder));
    // On Windows the programs find the user's folders in the registry, not
    // in their environment: they must exist before they are redirected.
    folders_.emplace(dir_.Join("data"), dir_.Join("config"));
    // This process sees the programs' home too, so that the log's place
    // can be asked here.
    home_.Set("HOME", dir_.path());
    home_.Set("XDG_STATE_HOME", std::nullopt);
    // And their registry file, so that a key written here reaches them.
    home_.Set("VELTRANE_REGISTRY", environment_.at("VELTRANE_REGISTRY"));
    std::filesystem::copy_file(CC_UNINSTALLER_PATH, Program());
  }

  std::string Program() const { return dir_.Join("game/uninstaller"); }
  std::string Sky() const { return dir_.Join("sky/"); }
  // Where the plug-in records, wherever $PLG_RECORD was moved.
  std::string Record() const { return environment_.at("PLG_RECORD"); }
  // As the programs name them, with the system's separators.
  std::string Beside() const { return testing_support::NativePath(dir_.Join("game/npvtxact.dll")); }
  std::string PerUser() const { return testing_support::NativePath(dir_.Join("data/Veltrane/npvtxact.dll")); }

  // The programs' log, where the platform puts it for this user.
  static std::string LogFile() { return platform::log_file::Path(); }

  void Install(const char* fixture, const std::string& path) { plugin_testing::CopyFixture(fixture, path); }
  // A link to the program under another name (selects the mode by name).
  // Wine makes no symbolic links (nor does mingw's std::filesystem): there a
  // copy under the name stands in, which selects the mode the same way.
  std::string LinkProgram(const std::string& name) {
    std::string link = dir_.Join("game/" + name);
    std::error_code failed;
    std::filesystem::create_symlink("uninstaller", link, failed);
    if (failed) std::filesystem::copy_file(Program(), link);
    return link;
  }
  // Sets or replaces one variable of the programs' environment.
  void Set(const std::string& name, const std::string& value) { environment_[name] = value; }

  RunResult Run(const std::vector<std::string>& arguments, const std::string& input = "",
                const std::string& program = "") {
    RunSpec spec;
    spec.program = program.empty() ? Program() : program;
    spec.arguments = arguments;
    spec.environment.assign(environment_.begin(), environment_.end());
    spec.input = input;
    spec.folder = dir_.path();
    spec.unprivileged = unprivileged_;
    return RunProgram(spec);
  }

  testing_support::TempDir dir_;
  std::map<std::string, std::string> environment_;
  std::optional<testing_support::ScopedUserFolders> folders_;
  testing_support::ScopedEnv home_;
  bool unprivileged_ = false;
};

}  // namespace driver_testing
