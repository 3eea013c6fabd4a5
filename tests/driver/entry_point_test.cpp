// The entry point in this process, with the program's path, the hand-over
// and the user interface replaced by recording fakes.

#include "driver/entry_point.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "driver/relaunch.h"
#include "platform/private_copy.h"
#include "plugin/plugin_process.h"
#include "tests/fixtures/fixture_paths.h"
#include "tests/fixtures/plugin_record.h"
#include "tests/plugin/plugin_test_support.h"
#include "tests/support/fake_program.h"
#include "tests/support/recording_ui.h"
#include "tests/support/scoped_env.h"
#include "tests/support/scoped_temp_folder.h"
#include "tests/support/special_files.h"
#include "tests/support/temp_dir.h"
#include "tests/support/unprivileged.h"
#include "tests/support/user_folders.h"

namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using testing_support::FakeProgramPath;
using testing_support::RecordingLauncher;
using testing_support::RecordingUserInterface;

// Drives UninstallerMain, Relaunch and RemoveRelaunchedCopy against a throwaway folder tree, then
// checks what they left in the launcher's calls, in ui_ and in the plug-in's record file. The
// fixture builds the tree and points the environment and the temporary folder at it before a test
// body runs. Each test sets its fakes, answers and variables first, because the whole run happens
// inside one call. An uninstall with no product on its command line copies the program and offers
// the copy to the launcher: if that succeeds the run ends with the plug-in unloaded, otherwise the
// plug-in is called in place. The plug-in holder outlives a single run, so it is emptied after
// each test.
class EntryPointTest : public ::testing::Test {
 protected:
  EntryPointTest()
      : env_({{"VELTRANE_REGISTRY", dir_.Join("registry.reg")}, {"PLG_RECORD", dir_.Join("record")}}),
        temp_(dir_.Join("tmp")) {
    // These must exist before the lines below: the program and the plug-in are written into game,
    // and folders_ is pointed at data and config.
    for (const char* folder : {"game", "tmp", "data", "config"}) fs::create_directories(dir_.Join(folder));
    // On Windows the user's folders are found in the registry, and only
    // once they exist.
    folders_.emplace(dir_.Join("data"), dir_.Join("config"));
    testing_support::WriteFile(Program(), "program bytes");
    EXPECT_EQ(chmod(Program().c_str(), 0755), 0);
    fs::copy_file(fixtures::kRecordingPluginV150, dir_.Join("game/npvtxact.dll"));
  }
  // A destructor's body runs before the members are destroyed, so the holder is emptied while the
  // folder tree and the environment settings are still in place.
  ~EntryPointTest() override { plugin_testing::EmptyPluginHolder(); }
  // A copy that a fake hand-over left in a shared folder, with its folder.
  static void RemoveCopy(const std::string& copy) {
    // The file goes first because remove() deletes a folder only when it is empty. Anything
    // unexpected beside the copy therefore makes the second call throw instead of being deleted
    // with it.
    std::filesystem::remove(copy);
    std::filesystem::remove(std::filesystem::path(copy).parent_path());
  }
  std::string Program() const { return dir_.Join("game/Uninstaller.exe"); }
  static std::string CopyName() { return "Uninstaller-" + std::to_string(getpid()) + ".exe"; }
  // The copy's path is <temp>Uninstaller-<pid>-XXXXXX/Uninstaller-<pid>.exe.
  // The temporary folder is named with the system's separators.
  static bool IsPrivateCopyPath(const std::string& path, const std::string& temp) {
    // With process 4242 and temp "/t/tmp/", the accepted form is "/t/tmp/Uninstaller-4242-", any
    // six characters, then "/Uninstaller-4242.exe".
    std::string prefix = testing_support::NativePath(temp) + "Uninstaller-" + std::to_string(getpid()) + "-";
    std::string suffix = testing_support::NativePath("/" + CopyName());
    // The exact length is tested first. It leaves room for just six characters between prefix and
    // suffix, and it keeps the subtraction in compare() from wrapping round on a short path. The
    // six characters themselves are not examined.
    return path.size() == prefix.size() + 6 + suffix.size() && path.rfind(prefix, 0) == 0 &&
           path.compare(path.size() - suffix.size(), suffix.size(), suffix) == 0;
  }

  // Declared first because env_ and temp_ are initialised from its paths. Members are destroyed in
  // reverse order, so the folder also outlasts both of them.
  testing_support::TempDir dir_;
  testing_support::ScopedEnv env_;
  testing_support::ScopedTempFolder temp_;
  // Optional so that its construction can wait until the constructor's body has made the folders.
  std::optional<testing_support::ScopedUserFolders> folders_;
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
  // The argument is the outcome the fake reports for a hand-over: true ends this run with 0, false
  // makes it carry on in place.
  RecordingLauncher launcher(true);
  struct Row {
    const char* command_line;
    // Holds its own trailing space, so a run without options expects one space between the two
    // quoted paths. For "-q -s" the expected line is the quoted copy, then -q -s, then the quoted
    // game folder.
    std::string options;
  } rows[] = {{"", ""}, {"-q", "-q "}, {"-s", "-s "}, {"-q -s", "-q -s "}};
  std::set<std::string> folders;
  for (const Row& row : rows) {
    launcher.calls.clear();
    EXPECT_EQ(UninstallerMain(nullptr, row.command_line), 0) << row.command_line;
    ASSERT_EQ(launcher.calls.size(), 1u);
    const testing_support::RecordedHandOver& call = launcher.calls[0];
    EXPECT_TRUE(IsPrivateCopyPath(call.application, dir_.Join("tmp/"))) << call.application;
    EXPECT_EQ(call.command_line,
              "\"" + call.application + "\" " + row.options + "\"" + dir_.Join("game/") + "\"");
    // The copy runs in the temporary folder itself.
    EXPECT_EQ(call.folder, testing_support::NativePath(dir_.Join("tmp/")));
    // The private folder is handed over separately from the working folder, so that the copy can
    // be told which folder to remove when it ends.
    EXPECT_EQ(call.private_folder, fs::path(call.application).parent_path().string());
    folders.insert(call.private_folder);
    EXPECT_TRUE(testing_support::IsOwnerOnlyFolder(call.private_folder)) << call.private_folder;
    EXPECT_EQ(testing_support::ReadFile(call.application), "program bytes");
    EXPECT_EQ(fs::status(call.application).permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
  }
  EXPECT_EQ(folders.size(), 4u);  // a new folder each run
  EXPECT_TRUE(ui_.messages.empty());
  EXPECT_FALSE(GetPluginHolder().IsLoaded());  // the plug-in is left to the copy
}

// What another user put in the shared temporary folder under the copy's old
// name (a file, or a link that may be flipped to another program at any
// moment) is never used: the copy is a new file in a new folder.
TEST_F(EntryPointTest, NothingPlantedInTheTemporaryFolderBecomesTheCopy) {
  FakeProgramPath path(Program());
  RecordingLauncher launcher(true);
  // The name without a private folder, directly in the shared folder.
  std::string planted = dir_.Join("tmp/" + CopyName());
  std::string other = dir_.Join("other-program");
  testing_support::WriteFile(other, "another program");
  struct Row {
    const char* name;
    std::function<void()> plant;
  } rows[] = {
      {"a link to the program itself", [&] { fs::create_symlink(Program(), planted); }},
      {"a link to another program", [&] { fs::create_symlink(other, planted); }},
      {"a file of its own", [&] { testing_support::WriteFile(planted, "planted"); }},
  };
  for (const Row& row : rows) {
    launcher.calls.clear();
    // Clears the previous row's plant. remove() deletes a link itself and not its target, so the
    // program and the other file survive.
    fs::remove(planted);
    row.plant();
    // symlink_status does not follow links, so this records whether the plant is a link or a plain
    // file.
    fs::file_status before = fs::symlink_status(planted);
    ASSERT_TRUE(Relaunch(Program().c_str(), "Uninstaller.exe", dir_.Join("game/").c_str(), false, false));
    ASSERT_EQ(launcher.calls.size(), 1u) << row.name;
    const std::string& copy = launcher.calls[0].application;
    EXPECT_TRUE(IsPrivateCopyPath(copy, dir_.Join("tmp/"))) << row.name << ": " << copy;
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(copy))) << row.name;
    // Also covers the link to the program itself: writing through that link would have overwritten
    // the source of the copy.
    EXPECT_EQ(testing_support::ReadFile(copy), "program bytes") << row.name;
    EXPECT_EQ(fs::symlink_status(planted).type(), before.type()) << row.name;  // left as it was
    // A copy written through the planted link would have replaced this content.
    EXPECT_EQ(testing_support::ReadFile(other), "another program") << row.name;
  }
}

TEST_F(EntryPointTest, AFailedHandOverRunsInPlace) {
  FakeProgramPath path(Program());
  RecordingLauncher launcher(false);
  // Queued before the call because the question is asked inside UninstallerMain. Without a yes the
  // plug-in's uninstall would not be called.
  ui_.answers.push_back(platform::MessageAnswer::kYes);
  EXPECT_EQ(UninstallerMain(nullptr, ""), 0);
  EXPECT_EQ(launcher.calls.size(), 1u);
  EXPECT_TRUE(fs::is_empty(dir_.Join("tmp")));  // the unused copy and its folder are gone
  auto calls = fixtures::ReadPluginCalls(dir_.Join("record"));
  ASSERT_EQ(calls.size(), 5u);
  // The version and product name queries come first, so index 3 is the operation itself and the
  // last entry is its return.
  EXPECT_EQ(calls[3].event, "PLG_Uninstall2");
  EXPECT_EQ(calls[3].Get("game"), dir_.Join("game/"));
  ASSERT_EQ(ui_.messages.size(), 1u);
  // The plug-in is given no product name to report here, so the question shows the argument, which
  // is the game folder.
  EXPECT_EQ(ui_.messages[0].text, "Are you sure you want to uninstall " + dir_.Join("game/") + "?");
  EXPECT_EQ(ui_.messages[0].caption, "Uninstall");
  EXPECT_EQ(ui_.messages[0].buttons, platform::MessageButtons::kYesNo);
}

// The relaunched copy, as it ends, removes its file and the private folder
// its starter named; the plug-in call's result is still the exit code.
TEST_F(EntryPointTest, TheRelaunchedCopyRemovesItselfAndItsFolderWhenItEnds) {
  // The copy's own folder holds no plug-in, so one has to be found in the per-user folder.
  fs::create_directories(dir_.Join("data/Veltrane"));
  fs::copy_file(fixtures::kRecordingPluginV150, dir_.Join("data/Veltrane/npvtxact.dll"));
  // The number need not be this process's id: the folder to remove is the one the environment
  // names.
  std::string folder = dir_.Join("tmp/Uninstaller-4242-AbCdEf");
  ASSERT_EQ(testing_support::MakeFolder(folder, 0700), 0);
  ASSERT_TRUE(testing_support::IsOwnerOnlyFolder(folder));
  std::string copy = folder + "/Uninstaller-4242.exe";
  testing_support::WriteFile(copy, "program bytes");
  env_.Set(platform::kPrivateCopyFolderVariable, folder);
  env_.Set("PLG_RESULT", "7");
  FakeProgramPath path(copy);
  // The game folder is passed as the relaunched copy would receive it, so no second hand-over
  // takes place. With -s no question is asked, and no answer is queued.
  EXPECT_EQ(UninstallerMain(nullptr, ("-s " + dir_.Join("game/")).c_str()), 7);
  EXPECT_FALSE(fs::exists(folder));
  EXPECT_TRUE(fs::is_empty(dir_.Join("tmp")));
  auto calls = fixtures::ReadPluginCalls(dir_.Join("record"));
  ASSERT_EQ(calls.size(), 5u);
  EXPECT_EQ(calls[3].event, "PLG_Uninstall2");
}

// Only a program that lies directly in the named folder, which must be the
// user's own, owner-only, a real folder and named after the copy, is
// removed: no setting makes a program in a game folder delete itself.
TEST_F(EntryPointTest, TheCopyIsRemovedOnlyFromItsOwnPrivateFolder) {
  unsigned other_uid = 0, other_gid = 0;
  testing_support::UnprivilegedIds(other_uid, other_gid);
  struct Row {
    const char* name;
    mode_t mode;
    // Relative to dir_, as are the two paths below it.
    std::string folder;  // the folder made, holding the program
    std::string named;   // the folder the environment names (empty: unset)
    std::string program;
    std::function<void()> change;  // applied after the files are made
  } rows[] = {
      {"its own private folder", 0700, "tmp/Uninstaller-1-abcdef", "tmp/Uninstaller-1-abcdef",
       "tmp/Uninstaller-1-abcdef/Uninstaller-1.exe", nullptr},
      {"no folder named", 0700, "tmp/Uninstaller-1-abcdef", "", "tmp/Uninstaller-1-abcdef/Uninstaller-1.exe",
       nullptr},
      {"a folder others may enter", 0755, "tmp/Uninstaller-1-abcdef", "tmp/Uninstaller-1-abcdef",
       "tmp/Uninstaller-1-abcdef/Uninstaller-1.exe", nullptr},
      {"the game folder, owner-only", 0700, "game", "game", "game/Uninstaller.exe", nullptr},
      {"not directly in the folder", 0700, "tmp/Uninstaller-1-abcdef/sub", "tmp/Uninstaller-1-abcdef",
       "tmp/Uninstaller-1-abcdef/sub/Uninstaller-1.exe", nullptr},
      {"a folder of another user", 0700, "tmp/Uninstaller-1-abcdef", "tmp/Uninstaller-1-abcdef",
       "tmp/Uninstaller-1-abcdef/Uninstaller-1.exe",
       [&] {
         ASSERT_EQ(testing_support::ChangeOwner(dir_.Join("tmp/Uninstaller-1-abcdef"), other_uid, other_gid),
                   0);
       }},
      {"a link to a private folder", 0700, "tmp/Uninstaller-1-abcdef", "tmp/Uninstaller-1-linked",
       "tmp/Uninstaller-1-linked/Uninstaller-1.exe",
       [&] {
         fs::create_directory_symlink(dir_.Join("tmp/Uninstaller-1-abcdef"),
                                      dir_.Join("tmp/Uninstaller-1-linked"));
       }},
  };
  for (const Row& row : rows) {
    fs::remove_all(dir_.Join("tmp"));
    fs::create_directories(dir_.Join("tmp"));
    fs::create_directories(dir_.Join(row.folder));
    // Set explicitly because the mode create_directories gives depends on the umask.
    ASSERT_EQ(chmod(dir_.Join(row.folder).c_str(), row.mode), 0);
    std::string program = dir_.Join(row.program);
    // Built from the real folder and the program's file name. In the linked row, program runs
    // through the link while file names the same bytes without it, so the checks below do not
    // depend on the link.
    std::string file = dir_.Join(row.folder + "/" + fs::path(program).filename().string());
    testing_support::WriteFile(file, "program bytes");
    if (row.change) {
      // A failed ASSERT inside the lambda only leaves the lambda. This wrapper makes it end the
      // test too.
      ASSERT_NO_FATAL_FAILURE(row.change()) << row.name;
    }
    env_.Set(platform::kPrivateCopyFolderVariable,
             row.named.empty() ? std::nullopt : std::optional<std::string>(dir_.Join(row.named)));
    // True for the first row alone. The others fail one condition or more: no folder named, mode
    // 0755, the game folder, a named folder that is only the parent, or a change of owner or link
    // applied afterwards.
    bool removable =
        row.change == nullptr && row.mode == 0700 && row.named == row.folder && row.folder != "game";
    EXPECT_EQ(RemoveRelaunchedCopy(program.c_str()), removable) << row.name;
    EXPECT_EQ(fs::exists(file), !removable) << row.name;
    EXPECT_EQ(fs::exists(dir_.Join(row.folder)), !removable) << row.name;
  }
  // The game row rewrote this file with the same bytes, and it must still be there after the loop.
  EXPECT_EQ(testing_support::ReadFile(Program()), "program bytes");
}

TEST_F(EntryPointTest, AProgramThatCannotBeCopiedRunsInPlaceWithoutHandOver) {
  // The folder part is real and holds the plug-in, but the file does not exist, so making the copy
  // fails before the launcher is asked. The launcher would have accepted, which shows that it was
  // never reached.
  FakeProgramPath path(dir_.Join("game/missing.exe"));
  RecordingLauncher launcher(true);
  EXPECT_EQ(UninstallerMain(nullptr, "-s"), 0);
  EXPECT_TRUE(launcher.calls.empty());
  auto calls = fixtures::ReadPluginCalls(dir_.Join("record"));
  ASSERT_EQ(calls.size(), 5u);
  EXPECT_EQ(calls[3].Get("game"), dir_.Join("game/"));
}

TEST_F(EntryPointTest, UpdateModeNeverRelaunches) {
  // The program's name alone selects the update here, as the command line is empty. The file need
  // not exist, since nothing is copied.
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
    // Both command lines name a product, so the run stays in this process and no launcher is
    // needed.
    EXPECT_EQ(UninstallerMain(nullptr, row.command_line), 0);
    // A bootstrap's status display comes and goes first.
    auto plugins = std::find(ui_.dialog_calls.rbegin(), ui_.dialog_calls.rend(), "create");
    // Must stop the test when nothing was found: base() would then be begin(), and std::prev would
    // step in front of the list.
    ASSERT_NE(plugins, ui_.dialog_calls.rend());
    // Drops everything before the last "create". base() points one past the element found, so
    // std::prev returns to it: with "create" at 0 and 2, base() is at 3 and entries 0 and 1 are
    // erased.
    ui_.dialog_calls.erase(ui_.dialog_calls.begin(), std::prev(plugins.base()));
    EXPECT_THAT(ui_.dialog_calls,
                ElementsAre("create", row.animation, "title sky", row.line, "start auto", "progress 0/100",
                            "cancelled? no", "outcome 0", "stop", "destroy"));
  }
}

TEST_F(EntryPointTest, ThePluginsCancelAnswerComesFromTheDialog) {
  FakeProgramPath path(Program());
  env_.Set("PLG_PROGRESS_STEPS", "3");
  env_.Set("PLG_CANCEL_RESULT", "42");
  // Set in advance, so the first progress report is already answered with a cancel: the record
  // shows step 1 of 3 with answer 2, and the plug-in returns 42.
  ui_.cancelled = true;
  EXPECT_EQ(UninstallerMain(nullptr, "-s sky"), 42);
  EXPECT_THAT(fixtures::CallLines(dir_.Join("record")),
              ::testing::Contains("progress\tdone=1\ttotal=3\tanswer=2"));
  EXPECT_TRUE(ui_.messages.empty());  // silent
  // The dialog learns the result before it is closed.
  ASSERT_GE(ui_.dialog_calls.size(), 3u);
  EXPECT_THAT(std::vector<std::string>(ui_.dialog_calls.end() - 3, ui_.dialog_calls.end()),
              ElementsAre("outcome 42", "stop", "destroy"));
}

TEST_F(EntryPointTest, RelaunchFallsBackToTheLastResortFolders) {
  // As a user who may write neither $TMPDIR nor the per-user temporary
  // folder, the copy goes to /var/tmp (or /tmp).
  std::string locked = dir_.Join("locked");
  ASSERT_EQ(testing_support::MakeFolder(locked, 0555), 0);
  // The per-user temporary folder is made beforehand without write permission, so it exists but
  // cannot take the copy.
  fs::create_directories(dir_.Join("data/temp"));
  ASSERT_EQ(chmod(dir_.Join("data/temp").c_str(), 0555), 0);
  // The unprivileged user has to pass through these folders to read the program. Only the two
  // temporary folders should be what stops it.
  for (const char* folder : {"", "game", "data"}) ASSERT_EQ(chmod(dir_.Join(folder).c_str(), 0755), 0);
  temp_.Set(locked);
  FakeProgramPath path(Program());
  RecordingLauncher launcher(true);
  // The checks inside report through distinct return codes, so the value compared with 0
  // afterwards tells which step failed.
  int code = testing_support::RunUnprivileged([&] {
    if (!Relaunch(Program().c_str(), "Uninstaller.exe", dir_.Join("game/").c_str(), true, false)) return 1;
    if (launcher.calls.size() != 1) return 2;
    const std::string& folder = launcher.calls[0].folder;
    const std::string& copy = launcher.calls[0].application;
    // Read before RemoveCopy deletes the file, and reported only at the end. The copy lies outside
    // dir_, so it is removed before the checks that may return early.
    bool copied = testing_support::ReadFile(copy) == "program bytes";
    RemoveCopy(copy);
    if (folder != "/var/tmp/" && folder != "/tmp/") return 3;
    if (!IsPrivateCopyPath(copy, folder)) return 4;
    // The fourth argument of Relaunch was true, which is what puts -q in front of the game folder.
    if (launcher.calls[0].command_line != "\"" + copy + "\" -q \"" + dir_.Join("game/") + "\"") return 5;
    return copied ? 0 : 6;
  });
  EXPECT_EQ(code, 0);
}

TEST_F(EntryPointTest, TemporaryFoldersThatCannotBeCreatedLeadToTheLastResort) {
  // Neither $TMPDIR nor the per-user temporary folder can even be created:
  // the search skips them and the copy goes to a last-resort folder.
  std::string locked = dir_.Join("locked");
  ASSERT_EQ(testing_support::MakeFolder(locked, 0555), 0);
  ASSERT_EQ(chmod(dir_.path().c_str(), 0755), 0);
  // Lies inside a folder the unprivileged user cannot write to, so creating it fails. In the test
  // above the folder existed and only writing into it failed.
  temp_.Set(locked + "/tmp");
  folders_->SetLocalAppDataLow(locked);
  RecordingLauncher launcher(true);
  int code = testing_support::RunUnprivileged([&] {
    if (!Relaunch(Program().c_str(), "Uninstaller.exe", dir_.Join("game/").c_str(), false, false)) return 1;
    if (launcher.calls.size() != 1) return 2;
    const std::string& folder = launcher.calls[0].folder;
    // Deletes the files only. The folder reference points into the launcher's record and stays
    // valid for the check that follows.
    RemoveCopy(launcher.calls[0].application);
    return folder == "/var/tmp/" || folder == "/tmp/" ? 0 : 3;
  });
  EXPECT_EQ(code, 0);
}

}  // namespace
