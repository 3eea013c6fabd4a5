// The entry point in this process, with the program's path, the hand-over
// and the user interface replaced by recording fakes.

#include "driver/entry_point.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "driver/relaunch.h"
#include "plugin/action_dll_holder.h"
#include "tests/fixtures/fixture_paths.h"
#include "tests/fixtures/plugin_record.h"
#include "tests/plugin/plugin_test_support.h"
#include "tests/support/fake_program.h"
#include "tests/support/recording_ui.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"
#include "tests/support/unprivileged.h"

namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using testing_support::FakeProgramPath;
using testing_support::RecordingLauncher;
using testing_support::RecordingUserInterface;

class EntryPointTest : public ::testing::Test {
 protected:
  EntryPointTest()
      : env_({{"XDG_DATA_HOME", dir_.Join("data")},
              {"XDG_CONFIG_HOME", dir_.Join("config")},
              {"TMPDIR", dir_.Join("tmp")},
              {"VELTRANE_REGISTRY", dir_.Join("registry.reg")},
              {"PLG_RECORD", dir_.Join("record")}}) {
    fs::create_directories(dir_.Join("game"));
    fs::create_directories(dir_.Join("tmp"));
    testing_support::WriteFile(Program(), "program bytes");
    EXPECT_EQ(chmod(Program().c_str(), 0755), 0);
    fs::copy_file(fixtures::kRecordingPluginV150, dir_.Join("game/npvtxact.dll"));
  }
  ~EntryPointTest() override { plugin_testing::EmptyPluginHolder(); }
  std::string Program() const { return dir_.Join("game/Uninstaller.exe"); }
  std::string CopyPath() const { return dir_.Join("tmp/Uninstaller-" + std::to_string(getpid()) + ".exe"); }

  testing_support::TempDir dir_;
  testing_support::ScopedEnv env_;
  RecordingUserInterface ui_;
};

TEST_F(EntryPointTest, NoFolderFromTheProgramsPathIsMinusThree) {
  FakeProgramPath path("uninstaller");  // no folder part
  EXPECT_EQ(UninstallerMain(nullptr, ""), -3);
  ASSERT_EQ(ui_.messages.size(), 1u);
  EXPECT_EQ(ui_.messages[0].text, "Unable to locate the game info");
  EXPECT_EQ(ui_.messages[0].caption, "Error");
  EXPECT_EQ(ui_.messages[0].buttons, platform::MessageButtons::kOk);
  EXPECT_FALSE(GetPluginHolder().IsLoaded());
}

TEST_F(EntryPointTest, TheRelaunchHandsOverToTheCopyAndEndsWithZero) {
  FakeProgramPath path(Program());
  RecordingLauncher launcher(true);
  struct Row {
    const char* command_line;
    std::string options;
  } rows[] = {{"", ""}, {"-q", "-q "}, {"-s", "-s "}, {"-q -s", "-q -s "}};
  for (const Row& row : rows) {
    launcher.calls.clear();
    EXPECT_EQ(UninstallerMain(nullptr, row.command_line), 0) << row.command_line;
    ASSERT_EQ(launcher.calls.size(), 1u);
    EXPECT_EQ(launcher.calls[0].application, CopyPath());
    EXPECT_EQ(launcher.calls[0].command_line,
              "\"" + CopyPath() + "\" " + row.options + "\"" + dir_.Join("game/") + "\"");
    EXPECT_EQ(launcher.calls[0].folder, dir_.Join("tmp/"));
    EXPECT_EQ(testing_support::ReadFile(CopyPath()), "program bytes");
    EXPECT_EQ(fs::status(CopyPath()).permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
  }
  EXPECT_TRUE(ui_.messages.empty());
  EXPECT_FALSE(GetPluginHolder().IsLoaded());  // the plug-in is left to the copy
}

TEST_F(EntryPointTest, AFailedHandOverRunsInPlace) {
  FakeProgramPath path(Program());
  RecordingLauncher launcher(false);
  ui_.answers.push_back(platform::MessageAnswer::kYes);
  EXPECT_EQ(UninstallerMain(nullptr, ""), 0);
  EXPECT_EQ(launcher.calls.size(), 1u);
  auto calls = fixtures::ReadPluginCalls(dir_.Join("record"));
  ASSERT_EQ(calls.size(), 5u);
  EXPECT_EQ(calls[3].event, "PLG_Uninstall2");
  EXPECT_EQ(calls[3].Get("game"), dir_.Join("game/"));
  ASSERT_EQ(ui_.messages.size(), 1u);
  EXPECT_EQ(ui_.messages[0].text, "Are you sure you want to uninstall " + dir_.Join("game/") + "?");
  EXPECT_EQ(ui_.messages[0].caption, "Uninstall");
  EXPECT_EQ(ui_.messages[0].buttons, platform::MessageButtons::kYesNo);
}

TEST_F(EntryPointTest, AProgramThatCannotBeCopiedRunsInPlaceWithoutHandOver) {
  FakeProgramPath path(dir_.Join("game/missing.exe"));
  RecordingLauncher launcher(true);
  EXPECT_EQ(UninstallerMain(nullptr, "-s"), 0);
  EXPECT_TRUE(launcher.calls.empty());
  auto calls = fixtures::ReadPluginCalls(dir_.Join("record"));
  ASSERT_EQ(calls.size(), 5u);
  EXPECT_EQ(calls[3].Get("game"), dir_.Join("game/"));
}

TEST_F(EntryPointTest, UpdateModeNeverRelaunches) {
  FakeProgramPath path(dir_.Join("game/Updater.exe"));
  RecordingLauncher launcher(true);
  EXPECT_EQ(UninstallerMain(nullptr, ""), 0);
  EXPECT_TRUE(launcher.calls.empty());
  EXPECT_TRUE(ui_.messages.empty());
  auto calls = fixtures::ReadPluginCalls(dir_.Join("record"));
  ASSERT_EQ(calls.size(), 5u);
  EXPECT_EQ(calls[3].event, "PLG_Update2");
  EXPECT_EQ(calls[3].Get("caller"), "Updater.exe");
}

TEST_F(EntryPointTest, TheProgressDialogShowsTheProductAndAnimation) {
  FakeProgramPath path(Program());
  struct Row {
    const char* command_line;
    const char* animation;
    const char* line;
  } rows[] = {{"-q sky", "animation library set 164", "line 1 Removing sky"},
              {"-u sky", "animation library set 170", "line 1 Updating sky"}};
  for (const Row& row : rows) {
    ui_.dialog_calls.clear();
    EXPECT_EQ(UninstallerMain(nullptr, row.command_line), 0);
    EXPECT_THAT(ui_.dialog_calls, ElementsAre("create", row.animation, "title sky", row.line, "start auto",
                                              "progress 0/100", "cancelled? no", "stop", "destroy"));
  }
}

TEST_F(EntryPointTest, ThePluginsCancelAnswerComesFromTheDialog) {
  FakeProgramPath path(Program());
  env_.Set("PLG_PROGRESS_STEPS", "3");
  env_.Set("PLG_CANCEL_RESULT", "42");
  ui_.cancelled = true;
  EXPECT_EQ(UninstallerMain(nullptr, "-s sky"), 42);
  EXPECT_THAT(fixtures::CallLines(dir_.Join("record")),
              ::testing::Contains("progress\tdone=1\ttotal=3\tanswer=2"));
  EXPECT_TRUE(ui_.messages.empty());  // silent
}

TEST_F(EntryPointTest, RelaunchFallsBackToTheLastResortFolders) {
  // As a user who may write neither $TMPDIR nor the per-user temporary
  // folder, the copy goes to /var/tmp (or /tmp).
  std::string locked = dir_.Join("locked");
  ASSERT_EQ(mkdir(locked.c_str(), 0555), 0);
  fs::create_directories(dir_.Join("data/temp"));
  ASSERT_EQ(chmod(dir_.Join("data/temp").c_str(), 0555), 0);
  for (const char* folder : {"", "game", "data"}) ASSERT_EQ(chmod(dir_.Join(folder).c_str(), 0755), 0);
  env_.Set("TMPDIR", locked);
  FakeProgramPath path(Program());
  RecordingLauncher launcher(true);
  int code = testing_support::RunUnprivileged([&] {
    if (!Relaunch(Program().c_str(), "Uninstaller.exe", dir_.Join("game/").c_str(), true, false)) return 1;
    if (launcher.calls.size() != 1) return 2;
    std::string copy = "Uninstaller-" + std::to_string(getpid()) + ".exe";
    const std::string& folder = launcher.calls[0].folder;
    if (folder != "/var/tmp/" && folder != "/tmp/") return 3;
    if (launcher.calls[0].application != folder + copy) return 4;
    if (launcher.calls[0].command_line != "\"" + folder + copy + "\" -q \"" + dir_.Join("game/") + "\"")
      return 5;
    bool copied = testing_support::ReadFile(folder + copy) == "program bytes";
    std::filesystem::remove(folder + copy);
    return copied ? 0 : 6;
  });
  EXPECT_EQ(code, 0);
}

TEST_F(EntryPointTest, TemporaryFoldersThatCannotBeCreatedLeadToTheLastResort) {
  // Neither $TMPDIR nor the per-user temporary folder can even be created:
  // the search skips them and the copy goes to a last-resort folder.
  std::string locked = dir_.Join("locked");
  ASSERT_EQ(mkdir(locked.c_str(), 0555), 0);
  ASSERT_EQ(chmod(dir_.path().c_str(), 0755), 0);
  env_.Set("TMPDIR", locked + "/tmp");
  env_.Set("XDG_DATA_HOME", locked);
  RecordingLauncher launcher(true);
  int code = testing_support::RunUnprivileged([&] {
    if (!Relaunch(Program().c_str(), "Uninstaller.exe", dir_.Join("game/").c_str(), false, false)) return 1;
    if (launcher.calls.size() != 1) return 2;
    const std::string& folder = launcher.calls[0].folder;
    std::filesystem::remove(launcher.calls[0].application);
    return folder == "/var/tmp/" || folder == "/tmp/" ? 0 : 3;
  });
  EXPECT_EQ(code, 0);
}

}  // namespace
