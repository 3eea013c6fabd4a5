// The platform services main() relies on: the command line rebuilt from the
// arguments, the program's own path, and a hand-over that fails.

#include <unistd.h>

#include <climits>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/launcher.h"
#include "platform/program.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace {

// Restores the default program arguments (none: the running executable).
class ProgramServicesTest : public ::testing::Test {
 protected:
  // The arguments are process-wide state, so without this reset one test's argv would reach the
  // next.
  ~ProgramServicesTest() override { platform::SetProgramArguments(0, nullptr); }
  // The array has no closing null pointer; the count alone bounds it.
  static void Start(const std::vector<const char*>& argv) {
    platform::SetProgramArguments(static_cast<int>(argv.size()), argv.data());
  }
  static std::string Cwd() {
    char buffer[PATH_MAX];
    return getcwd(buffer, sizeof buffer) ? buffer : "";
  }
};

// The program name is left out and the rest is joined with single spaces. An argument is quoted
// when it is empty or holds a space or tab, so an empty one still shows as a pair of quotes.
TEST_F(ProgramServicesTest, TheCommandLineIsRebuiltFromTheArguments) {
  struct Row {
    std::vector<const char*> argv;
    std::string line;
  } rows[] = {
      {{"uninstaller"}, ""},
      {{"uninstaller", "-q", "/games/sky/"}, "-q /games/sky/"},
      {{"uninstaller", "/games/sky lands/"}, "\"/games/sky lands/\""},
      {{"uninstaller", "a\tb", ""}, "\"a\tb\" \"\""},
      {{"uninstaller", "\"/g/\""}, "\"/g/\""},  // quotes inside stay as they are
  };
  for (const Row& row : rows) {
    Start(row.argv);
    EXPECT_EQ(platform::GetCommandLine(), row.line);
  }
}

// Covers each form of argv[0]: an absolute path is kept, a relative one is joined to the current
// folder without its "./", and a bare name is searched for in PATH.
TEST_F(ProgramServicesTest, TheProgramPathIsTheAbsolutePathItWasStartedAs) {
  testing_support::TempDir dir;
  std::string program = dir.Join("updater");
  testing_support::WriteFile(program, "");
  // A shell's search takes only executable files, so the empty file needs the execute bit to be
  // found.
  std::filesystem::permissions(program, std::filesystem::perms::owner_all);

  Start({"/opt/game/updater"});
  EXPECT_EQ(platform::GetProgramPath(), "/opt/game/updater");  // not resolved: a link keeps its name
  Start({"./bin/uninstaller"});
  EXPECT_EQ(platform::GetProgramPath(), Cwd() + "/bin/uninstaller");
  {
    // The first PATH entry does not exist, so the search has to go on to the second.
    testing_support::ScopedEnv env({{"PATH", "/nonexistent:" + dir.path()}});
    Start({"updater"});  // found the way a shell finds it
    EXPECT_EQ(platform::GetProgramPath(), program);
    Start({"no-such-program-anywhere"});
    // A name found nowhere falls back to the running executable, the same answer as with no
    // arguments at all.
    EXPECT_EQ(platform::GetProgramPath(), std::filesystem::read_symlink("/proc/self/exe").string());
  }
  platform::SetProgramArguments(0, nullptr);
  EXPECT_EQ(platform::GetProgramPath(), std::filesystem::read_symlink("/proc/self/exe").string());
  EXPECT_EQ(platform::GetCurrentProcessId(), static_cast<uint32_t>(getpid()));
}

TEST_F(ProgramServicesTest, AFailedHandOverAnswersFalseAndChangesNothing) {
  testing_support::TempDir dir;
  std::string before = Cwd();
  platform::ProcessLauncher& launcher = platform::Service<platform::ProcessLauncher>::Default();
  std::string missing = dir.Join("missing.exe");
  // The folder is valid and only the program is missing, so a change of folder left behind by the
  // failed attempt would show in the next check.
  EXPECT_FALSE(
      launcher.HandOver(missing.c_str(), ("\"" + missing + "\" \"/g/\"").c_str(), dir.path().c_str(), ""));
  EXPECT_EQ(Cwd(), before);
  // Here the folder is missing as well, and the last call below passes nothing but empty strings.
  EXPECT_FALSE(launcher.HandOver(missing.c_str(), "", dir.Join("no-such-folder").c_str(), ""));
  EXPECT_EQ(Cwd(), before);
  EXPECT_FALSE(launcher.HandOver("", "", "", ""));
}

}  // namespace
