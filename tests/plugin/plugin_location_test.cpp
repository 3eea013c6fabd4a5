#include "plugin/plugin_location.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "common/path_util.h"
#include "platform/registry.h"
#include "tests/fixtures/plugin_record.h"
#include "tests/plugin/plugin_test_support.h"
#include "tests/support/rename_fault.h"
#include "tests/support/special_files.h"
#include "tests/support/throws_what.h"
#include "tests/support/unprivileged.h"

namespace {

using plugin_testing::CopyFixture;
using testing_support::Exists;

class PluginLocationTest : public plugin_testing::PluginFolders {
 protected:
  std::string Installed() {
    return GetPluginPath(GetPluginFunctions(), nullptr, PluginLocationMode::kInstalledCopy).GetText();
  }
  std::string Target() {
    return GetPluginPath(GetPluginFunctions(), nullptr, PluginLocationMode::kInstallTarget).GetText();
  }
};

TEST_F(PluginLocationTest, InstalledCopyFollowsTheTable) {
  struct Row {
    const char* beside;    // fixture or null
    const char* per_user;  // fixture or null
    bool expect_per_user;
  } rows[] = {
      {fixtures::kRecordingPluginV150, fixtures::kRecordingPluginV151, true},   // higher per-user
      {fixtures::kRecordingPluginV151, fixtures::kRecordingPluginV151, false},  // tie: beside
      {fixtures::kRecordingPluginV151, fixtures::kRecordingPluginV150, false},  // higher beside
      {fixtures::kRecordingPluginV150, nullptr, false},
      {nullptr, fixtures::kRecordingPluginV150, true},
      {nullptr, nullptr, false},  // a path that does not exist
      // Copies that cannot be loaded or lack PLG_Version lose.
      {fixtures::kNotALibraryPlugin, fixtures::kRecordingPluginV150, true},
      {fixtures::kRecordingPluginNoVersion, fixtures::kRecordingPluginV120, true},
      {fixtures::kRecordingPluginV120, fixtures::kNotALibraryPlugin, false},
      {fixtures::kRecordingPluginV120, fixtures::kRecordingPluginNoVersion, false},
      {fixtures::kNotALibraryPlugin, fixtures::kRecordingPluginNoVersion, false},  // both fail
  };
  int index = 0;
  for (const Row& row : rows) {
    std::filesystem::remove(Beside());
    std::filesystem::remove(PerUser());
    if (row.beside) CopyFixture(row.beside, Beside());
    if (row.per_user) CopyFixture(row.per_user, PerUser());
    EXPECT_EQ(Installed(), row.expect_per_user ? PerUser() : Beside()) << "row " << index;
    // The comparison leaves the holder as it found it: empty, count 0, no
    // cached PLG_Version.
    EXPECT_FALSE(GetPluginHolder().IsLoaded()) << "row " << index;
    EXPECT_EQ(ActionDLLHolder::GetUserCount(), 0) << "row " << index;
    EXPECT_EQ(GetPluginFunctions().Get(PluginEntry::PLG_Version).GetAddress(), nullptr) << "row " << index;
    ++index;
  }
}

// A copy that another user could have written is as good as missing: the
// lookup goes on to the registered folder and the per-user folder, and says
// why on standard error.
TEST_F(PluginLocationTest, ACopyAnotherUserCouldHaveWrittenCountsAsMissing) {
  unsigned other_uid = 0, other_gid = 0;
  testing_support::UnprivilegedIds(other_uid, other_gid);
  ASSERT_EQ(chmod(dir_.path().c_str(), 0755), 0);
  std::string registered = dir_.Join("registered/npvtxact.dll");
  struct Row {
    const char* name;
    std::function<void()> plant;
    std::string expected;
    std::string reported;  // a piece of the message on standard error
  } rows[] = {
      {"beside, planted by another user in a sticky folder",
       [&] {
         ASSERT_EQ(chmod(dir_.Join("game").c_str(), 01777), 0);
         std::string source = dir_.Join("v151.dll");  // the other user may not enter the build tree
         CopyFixture(fixtures::kRecordingPluginV151, source);
         ASSERT_EQ(testing_support::RunUnprivileged([&] {
                     std::error_code error;
                     std::filesystem::copy_file(source, Beside(), error);
                     return error ? 1 : 0;
                   }),
                   0);
         CopyFixture(fixtures::kRecordingPluginV150, PerUser());
       },
       PerUser(), Beside() + " belongs to another user"},
      {"beside, in a folder anyone may write",
       [&] {
         CopyFixture(fixtures::kRecordingPluginV151, Beside());
         ASSERT_EQ(chmod(dir_.Join("game").c_str(), 0777), 0);
         CopyFixture(fixtures::kRecordingPluginV150, PerUser());
       },
       PerUser(), "the folder " + dir_.Join("game") + " may be written by other users"},
      {"per-user, writable by a shared group",
       [&] {
         CopyFixture(fixtures::kRecordingPluginV150, Beside());
         CopyFixture(fixtures::kRecordingPluginV151, PerUser());
         ASSERT_EQ(testing_support::ChangeOwner(PerUser(), 0, other_gid), 0);
         ASSERT_EQ(chmod(PerUser().c_str(), 0664), 0);
       },
       Beside(), PerUser() + " may be written by other users"},
      {"beside, a link: the registered copy is next",
       [&] {
         std::filesystem::create_symlink(fixtures::kRecordingPluginV151, Beside());
         RegisterFolder(dir_.Join("registered"));
         CopyFixture(fixtures::kRecordingPluginV150, registered);
       },
       registered, Beside() + " is a symbolic link"},
      {"the only copy refused: the path stands, nothing is loaded",
       [&] {
         CopyFixture(fixtures::kRecordingPluginV151, Beside());
         ASSERT_EQ(chmod(Beside().c_str(), 0666), 0);
       },
       Beside(), Beside() + " may be written by other users"},
  };
  for (const Row& row : rows) {
    for (const std::string& file : {Beside(), PerUser(), registered}) std::filesystem::remove(file);
    registration_.reset();
    ASSERT_EQ(chmod(dir_.Join("game").c_str(), 0755), 0);
    ASSERT_NO_FATAL_FAILURE(row.plant()) << row.name;
    ::testing::internal::CaptureStderr();
    std::string installed = Installed();
    std::string error = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(installed, row.expected) << row.name;
    EXPECT_NE(error.find(row.reported), std::string::npos) << row.name << ": " << error;
    EXPECT_FALSE(GetPluginHolder().IsLoaded()) << row.name;
    auto loads = fixtures::ReadPluginRecord(dir_.Join("record"));
    for (const auto& entry : loads)
      EXPECT_NE(entry.Get("version"), "151") << row.name << ": the refused copy ran";
    std::filesystem::remove(dir_.Join("record"));
  }
}

TEST_F(PluginLocationTest, InstallTargetIsThePerUserFolderWhenItCanBeCreated) {
  CopyFixture(fixtures::kRecordingPluginV150, Beside());
  std::filesystem::remove_all(dir_.Join("data/Veltrane"));
  EXPECT_EQ(Target(), PerUser());
  EXPECT_TRUE(std::filesystem::is_directory(dir_.Join("data/Veltrane")));
  EXPECT_FALSE(Exists(PerUser()));  // nothing is written here
}

// The folder is created without its parents: a missing data folder makes the
// per-user folder uncreatable, and beside is the target.
TEST_F(PluginLocationTest, APerUserFolderWithoutItsParentIsNoTarget) {
  CopyFixture(fixtures::kRecordingPluginV150, Beside());
  folders_.SetLocalAppDataLow(dir_.Join("missing/data"));
  EXPECT_EQ(Target(), Beside());
  EXPECT_FALSE(Exists(dir_.Join("missing")));
}

TEST_F(PluginLocationTest, TheRegisteredFolderStandsInForAMissingBesideCopy) {
  std::string registered = dir_.Join("registered");
  RegisterFolder(registered);
  const std::string copy = testing_support::NativePath(registered + "/npvtxact.dll");
  // Not tested for existence: with no copy anywhere it is the result.
  EXPECT_EQ(Installed(), copy);
  CopyFixture(fixtures::kRecordingPluginV151, copy);
  CopyFixture(fixtures::kRecordingPluginV150, PerUser());
  EXPECT_EQ(Installed(), copy);
  // A copy beside the program wins over the registered one.
  CopyFixture(fixtures::kRecordingPluginV150, Beside());
  EXPECT_EQ(Installed(), Beside());
}

TEST_F(PluginLocationTest, ALeftoverSideCopyReplacesTheResult) {
  CopyFixture(fixtures::kRecordingPluginV150, PerUser());
  CopyFixture(fixtures::kRecordingPluginV151, PerUser() + ".2");
  EXPECT_EQ(Installed(), PerUser());
  EXPECT_FALSE(Exists(PerUser() + ".2"));
  EXPECT_EQ(testing_support::ReadFile(PerUser()), testing_support::ReadFile(fixtures::kRecordingPluginV151));

  // In install-target mode too, and also when the result did not exist.
  std::filesystem::remove(PerUser());
  CopyFixture(fixtures::kRecordingPluginV120, PerUser() + ".2");
  EXPECT_EQ(Target(), PerUser());
  EXPECT_EQ(testing_support::ReadFile(PerUser()), testing_support::ReadFile(fixtures::kRecordingPluginV120));
}

// The ".2" file takes the result's place in one replacing rename: a run
// killed at that moment leaves the working copy, and the next run completes
// the replacement.
TEST_F(PluginLocationTest, ACompletionKilledAtTheRenameKeepsTheWorkingCopy) {
  CopyFixture(fixtures::kRecordingPluginV150, PerUser());
  CopyFixture(fixtures::kRecordingPluginV151, PerUser() + ".2");
  int code = testing_support::RunWithRenameFault(testing_support::RenameFault::kKill, [&] {
    Installed();
    return 0;
  });
  if (code == testing_support::kRenameFaultUnavailable) GTEST_SKIP() << "no seccomp filter here";
  EXPECT_EQ(code, testing_support::kKilledAtRename);
  ASSERT_TRUE(GetPluginHolder().Load(CCString(PerUser().c_str())));
  EXPECT_EQ(plugin_calls::Version(), 150);
  plugin_testing::EmptyPluginHolder();

  EXPECT_EQ(Installed(), PerUser());
  EXPECT_EQ(testing_support::ReadFile(PerUser()), testing_support::ReadFile(fixtures::kRecordingPluginV151));
  EXPECT_FALSE(Exists(PerUser() + ".2"));
}

TEST_F(PluginLocationTest, ASideCopyThatCannotBeRenamedIsTheResult) {
  // The result is a folder here: it cannot be deleted, so the rename fails
  // and the ".2" file is used where it stands.
  std::filesystem::create_directories(Beside());
  CopyFixture(fixtures::kRecordingPluginV151, Beside() + ".2");
  EXPECT_EQ(Installed(), Beside() + ".2");
  EXPECT_TRUE(Exists(Beside() + ".2"));
}

TEST_F(PluginLocationTest, AnUnreadableProgramPathGivesNothing) {
  testing_support::FakeProgramPath nowhere("");
  EXPECT_EQ(Installed(), "");
  EXPECT_EQ(Target(), "");
}

TEST_F(PluginLocationTest, PerUserFolderErrorsPassOn) {
  folders_.SetLocalAppDataLow(std::nullopt);
  EXPECT_THAT([&] { Installed(); },
              testing_support::ThrowsWhat<PathUtil::PathError>("Cannot find LocalAppDataLow"));
}

}  // namespace
