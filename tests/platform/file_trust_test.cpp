// Who could have written a file: real files, folders, owners and modes in a
// temporary folder; the other user is the unprivileged one of
// tests/support/unprivileged.h.

#include "platform/file_trust.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"
#include "tests/support/unprivileged.h"

namespace {

namespace fs = std::filesystem;
using testing_support::RunUnprivileged;
using testing_support::TempDir;
using testing_support::WriteFile;

// Builds each case in its own temporary folder. Giving files away with chown takes root, so the
// tests that do so must run as root.
class FileTrustTest : public ::testing::Test {
 protected:
  FileTrustTest() {
    testing_support::UnprivilegedIds(other_uid_, other_gid_);
    // Others may pass through the test's folder, as through a home folder.
    EXPECT_EQ(chmod(dir_.path().c_str(), 0755), 0);
  }
  // The mode is set by chmod after creation because the umask would cut it: 0777 would usually end
  // as 0755. Parent folders created on the way keep the default mode.
  std::string Folder(const std::string& name, mode_t mode) {
    std::string folder = dir_.Join(name);
    fs::create_directories(folder);
    EXPECT_EQ(chmod(folder.c_str(), mode), 0);
    return folder;
  }
  // The file name is fixed, so two cases in one test need different folders or they would share a
  // file.
  std::string File(const std::string& folder, mode_t mode = 0644) {
    std::string file = folder + "/npvtxact.dll";
    WriteFile(file, "library");
    EXPECT_EQ(chmod(file.c_str(), mode), 0);
    return file;
  }

  TempDir dir_;
  unsigned other_uid_ = 0, other_gid_ = 0;
};

// Each refused row breaks one rule and keeps the others, so the expected text names the single
// cause.
TEST_F(FileTrustTest, OnlyFilesNoOtherUserCouldHaveWrittenAreTrusted) {
  struct Row {
    const char* name;
    // Runs only when the loop reaches the row, so the files are made just before they are checked.
    std::function<std::string()> make;  // returns the path to check
    std::string problem;                // "" for trusted; {file} and {folder} are filled in
  } rows[] = {
      {"own file", [&] { return File(Folder("own", 0755)); }, ""},
      {"own group, group-writable", [&] { return File(Folder("group", 0755), 0664); }, ""},
      {"sticky folder open to all", [&] { return File(Folder("sticky", 01777)); }, ""},
      {"file of another user",
       [&] {
         std::string file = File(Folder("theirs", 0755));
         EXPECT_EQ(chown(file.c_str(), other_uid_, other_gid_), 0);
         return file;
       },
       "{file} belongs to another user"},
      {"file writable by all", [&] { return File(Folder("open-file", 0755), 0666); },
       "{file} may be written by other users"},
      {"group-writable for a shared group",
       [&] {
         // Same mode as the "own group" row, 0664; only the group differs, so the group alone
         // turns it from trusted to refused.
         std::string file = File(Folder("shared-group", 0755), 0664);
         EXPECT_EQ(chown(file.c_str(), 0, other_gid_), 0);  // "nogroup" is nobody's private group
         return file;
       },
       "{file} may be written by other users"},
      {"folder open to all, not sticky", [&] { return File(Folder("open", 0777)); },
       "the folder {folder} may be written by other users"},
      {"folder of another user",
       [&] {
         // The file is written first and stays with the running user; only the folder is given
         // away. The owner of a folder can replace what is in it, whoever owns the file.
         std::string folder = Folder("their-folder", 0755);
         std::string file = File(folder);
         EXPECT_EQ(chown(folder.c_str(), other_uid_, other_gid_), 0);
         return file;
       },
       "the folder {folder} belongs to another user"},
      {"a link to a trusted file",
       [&] {
         // The target and both folders would pass, so the refusal comes from the link itself,
         // which must be examined without following it.
         std::string folder = Folder("link", 0755);
         fs::create_symlink(File(Folder("target", 0755)), folder + "/npvtxact.dll");
         return folder + "/npvtxact.dll";
       },
       "{file} is a symbolic link"},
      {"a named pipe (never opened for reading)",
       [&] {
         // Opening a pipe for reading waits for a writer, and there is none here, so a check that
         // opened the file would hang.
         std::string file = Folder("pipe", 0755) + "/npvtxact.dll";
         EXPECT_EQ(mkfifo(file.c_str(), 0644), 0);
         return file;
       },
       "{file} is not a regular file"},
  };
  for (const Row& row : rows) {
    std::string path = row.make();
    std::string problem = row.problem;
    std::string folder = fs::path(path).parent_path().string();
    // Fills the real paths into the expected text: "{file} is a symbolic link" becomes the path
    // from make() followed by " is a symbolic link". Each placeholder is replaced once, which is
    // enough for these texts.
    for (auto [key, value] : {std::pair<std::string, std::string>{"{file}", path}, {"{folder}", folder}})
      if (size_t at = problem.find(key); at != std::string::npos) problem.replace(at, key.size(), value);
    platform::file_trust::Verdict verdict = platform::file_trust::Check(path.c_str());
    // A refused file still exists; only the problem text and Trusted() tell it from a good one.
    EXPECT_TRUE(verdict.exists) << row.name;
    EXPECT_EQ(verdict.problem, problem) << row.name;
    EXPECT_EQ(verdict.Trusted(), row.problem.empty()) << row.name;
  }
}

TEST_F(FileTrustTest, AFolderAboveTheFileCountsAndLinksInTheFoldersAreResolved) {
  std::string open = Folder("open", 0777);
  // The file and its folder "er" are fine on their own, but anyone may rename or replace "deep"
  // inside "open", so the check has to climb past the nearest folder.
  std::string file = File(Folder("open/deep/er", 0755));
  EXPECT_EQ(platform::file_trust::Check(file.c_str()).problem,
            "the folder " + open + " may be written by other users");

  // A link to a folder is followed: the folder it leads to is what counts.
  std::string good = File(Folder("good", 0755));
  fs::create_directory_symlink(dir_.Join("good"), dir_.Join("good-link"));
  EXPECT_TRUE(platform::file_trust::Check(dir_.Join("good-link/npvtxact.dll").c_str()).Trusted());
  // The link lies in a good place but leads below "open". Judging only the path as written would
  // miss that.
  fs::create_directory_symlink(dir_.Join("open/deep/er"), dir_.Join("open-link"));
  EXPECT_FALSE(platform::file_trust::Check(dir_.Join("open-link/npvtxact.dll").c_str()).Trusted());
}

TEST_F(FileTrustTest, MissingFilesAreNotThereAndNotRefused) {
  std::string open = Folder("open", 0777);
  // The three paths are a missing file in a good folder, one in a folder open to all, and one
  // whose folders are missing too.
  for (const std::string& path : {dir_.Join("nothing"), open + "/nothing", dir_.Join("no/such/folder/x")}) {
    platform::file_trust::Verdict verdict = platform::file_trust::Check(path.c_str());
    EXPECT_FALSE(verdict.exists) << path;
    EXPECT_FALSE(verdict.Trusted()) << path;
    EXPECT_FALSE(platform::file_trust::IsSafeToLoad(path.c_str())) << path;
  }
}

// The running user's own files are trusted for that user, root's too; the
// other user's are not (here the unprivileged user checks).
TEST_F(FileTrustTest, TheRunningUsersOwnFilesAndRootsAreTrusted) {
  std::string mine = Folder("mine", 0755);
  std::string theirs = File(mine);
  // Folder and file both change hands, so the unprivileged user owns all that was made for this
  // case.
  ASSERT_EQ(chown(mine.c_str(), other_uid_, other_gid_), 0);
  ASSERT_EQ(chown(theirs.c_str(), other_uid_, other_gid_), 0);
  std::string roots = File(Folder("roots", 0755));
  // The code tells which check failed: 1 for the user's own file, 2 for root's.
  int code = RunUnprivileged([&] {
    if (!platform::file_trust::Check(theirs.c_str()).Trusted()) return 1;
    if (!platform::file_trust::Check(roots.c_str()).Trusted()) return 2;
    return 0;
  });
  EXPECT_EQ(code, 0);
  // The same file passed a moment ago for its owner, so the verdict depends on who is asking.
  EXPECT_FALSE(platform::file_trust::Check(theirs.c_str()).Trusted());  // root checks the other user's file
}

TEST_F(FileTrustTest, ARefusedFileIsReportedOnceOnStandardError) {
  std::string file = File(Folder("open", 0777));
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(platform::file_trust::IsSafeToLoad(file.c_str()));
  // Refused again, but the expected output holds the line just once: the refusal is repeated, the
  // message is not.
  EXPECT_FALSE(platform::file_trust::IsSafeToLoad(file.c_str()));
  // A file that passes adds nothing to standard error.
  EXPECT_TRUE(platform::file_trust::IsSafeToLoad(File(Folder("good", 0755)).c_str()));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "Not loading " + file + ": the folder " + dir_.Join("open") + " may be written by other users\n");
}

}  // namespace
