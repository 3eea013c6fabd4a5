/*
 * Checks PathUtil in two layers. The first is pure text work (Normalize, Combine, names and
 * parents), driven by tables and, where the rules differ, by an explicit Windows or POSIX style,
 * so both sets of rules run on one system. The second changes real files and folders below a
 * TempDir: creating, removing, renaming, copying and moving into place. CreateFolder reports
 * failure by throwing PathError, while the file operations return false. Denied access, a full
 * disk and a failing rename are produced by helpers that run a lambda and return its code or a
 * special one.
 */
#include "common/path_util.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>

#include "tests/support/cc_text.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/rename_fault.h"
#include "tests/support/special_files.h"
#include "tests/support/temp_dir.h"
#include "tests/support/throws_what.h"
#include "tests/support/unprivileged.h"

namespace {

using PathUtil::Style;
using testing_support::NativePath;
using testing_support::RenameFault;
using testing_support::Str;
using testing_support::TempDir;
using testing_support::ThrowsWhat;

// One row type serves several tables. The second field is null where the function takes a single
// path, and in the names table it holds the expected file name while the third holds the expected
// base name.
struct TwoArgCase {
  const char* a;
  const char* b;
  const char* expected;
};

TEST(PathUtilTest, NormalizeWindowsStyle) {
  // Outer white space is trimmed, slashes turn into backslashes, and pairs are merged in a single
  // pass: three separators become two, and four also become two. A leading double backslash is
  // kept as a server prefix, but a leading "//" is merged like any other pair and gives "\srv\x".
  const TwoArgCase cases[] = {
      {"  C:/a//b/  ", nullptr, "C:\\a\\b\\"},
      {"\\\\srv//x", nullptr, "\\\\srv\\x"},
      {"a\\\\\\b", nullptr, "a\\\\b"},
      {"a\\\\\\\\b", nullptr, "a\\\\b"},
      {"//srv/x", nullptr, "\\srv\\x"},
      {"", nullptr, ""},
      {" \t\r\n", nullptr, ""},
      {"rel/x", nullptr, "rel\\x"},
  };
  for (const auto& c : cases) EXPECT_EQ(Str(PathUtil::Normalize(c.a, Style::kWindows)), c.expected) << c.a;
}

TEST(PathUtilTest, NormalizePosixStyle) {
  // The same trimming and single-pass merging apply, so "a///b" becomes "a//b". The leading pair
  // gets no exception here.
  const TwoArgCase cases[] = {
      {" /a\\b//c ", nullptr, "/a/b/c"}, {"/home/user/", nullptr, "/home/user/"},
      {"\\\\srv\\x", nullptr, "/srv/x"},  // no server paths
      {"C:\\a", nullptr, "C:/a"},         // no drive letters either
      {"a///b", nullptr, "a//b"},        {"", nullptr, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(Str(PathUtil::Normalize(c.a, Style::kPosix)), c.expected) << c.a;
  EXPECT_EQ(Str(PathUtil::Normalize("x\\y")), NativePath("x/y"));  // the native style is the default
}

TEST(PathUtilTest, CombineWindowsStyle) {
  // A second part that starts with a separator replaces the first. "D:\b" does not start with one,
  // so it is appended like a relative name. An empty first part adds no separator, an empty second
  // part leaves a trailing one, and the result is normalized.
  const TwoArgCase cases[] = {
      {"C:\\a", "b", "C:\\a\\b"},         {"C:\\a\\", "\\b", "\\b"},
      {"C:\\a", "D:\\b", "C:\\a\\D:\\b"}, {"", "b", "b"},
      {"C:\\a", "", "C:\\a\\"},           {"C:/a/", "b/c", "C:\\a\\b\\c"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Str(PathUtil::Combine(c.a, c.b, Style::kWindows)), c.expected) << c.a << " + " << c.b;
}

TEST(PathUtilTest, CombinePosixStyle) {
  // The rules are those of the Windows table, with the other separator: "/b" wins over "/a/", and
  // the backslash in "b\c" is converted.
  const TwoArgCase cases[] = {
      {"/a", "b", "/a/b"}, {"/a/", "/b", "/b"}, {"", "b", "b"}, {"/a", "", "/a/"}, {"/a", "b\\c", "/a/b/c"},
  };
  for (const auto& c : cases) EXPECT_EQ(Str(PathUtil::Combine(c.a, c.b, Style::kPosix)), c.expected);
}

TEST(PathUtilTest, NamesAndParents) {
  // Both separators are understood without naming a style. The base name is cut at the last dot,
  // so "a.b.c" gives "a.b" and ".cfg" gives nothing. A path that ends in a separator has no file
  // name.
  const TwoArgCase names[] = {
      {"C:\\x\\uninstall.exe", "uninstall.exe", "uninstall"},
      {"a.b.c", "a.b.c", "a.b"},
      {".cfg", ".cfg", ""},
      {"C:\\x\\", "", ""},
      {"/opt/game/updater", "updater", "updater"},
      {"dir/name.ext", "name.ext", "name"},
  };
  for (const auto& c : names) {
    EXPECT_EQ(Str(PathUtil::GetFileName(c.a)), c.b) << c.a;
    EXPECT_EQ(Str(PathUtil::GetBaseName(c.a)), c.expected) << c.a;
  }
  // A trailing separator does not count as a level: "C:\a\b\" and "C:\a\b" have the same parent. A
  // lone root is its own parent, while a drive root has none and gives an empty string.
  const TwoArgCase parents[] = {
      {"C:\\a\\b", nullptr, "C:\\a\\"},
      {"C:\\a\\b\\", nullptr, "C:\\a\\"},
      {"C:\\", nullptr, ""},
      {"\\", nullptr, "\\"},
      {"a\\", nullptr, ""},
      {"b", nullptr, ""},
      {"/opt/game/x", nullptr, "/opt/game/"},
      {"/", nullptr, "/"},
  };
  for (const auto& c : parents) EXPECT_EQ(Str(PathUtil::GetParentFolder(c.a)), c.expected) << c.a;
  // The slashes are at 5, 6, 8 and 10, counted from 0; -1 means there is none, also for empty
  // text.
  EXPECT_EQ(PathUtil::FindLastSlash("http://h/p/f.ver"), 10);
  EXPECT_EQ(PathUtil::FindLastSlash("none"), -1);
  EXPECT_EQ(PathUtil::FindLastSlash(""), -1);
}

TEST(PathUtilTest, PathErrorMessage) {
  PathUtil::PathError empty("", "p");
  // An empty message is replaced by a default text, while the path is kept separately.
  EXPECT_STREQ(empty.what(), "Path Error");
  EXPECT_EQ(Str(empty.GetPath()), "p");
  PathUtil::PathError copy(empty);
  // The pointers are compared, not the characters, so a copied error has to share the text buffer
  // of the original.
  EXPECT_EQ(copy.GetPath().GetText(), empty.GetPath().GetText());
}

TEST(PathUtilTest, FileTestsAndFolderCreation) {
  TempDir dir;
  std::string file = dir.Join("f.txt");
  testing_support::WriteFile(file, "x");
  EXPECT_TRUE(PathUtil::FileExists(file.c_str()));
  EXPECT_FALSE(PathUtil::FileExists(dir.path().c_str()));  // a folder does not exist for this test
  EXPECT_FALSE(PathUtil::FileExists(dir.Join("missing").c_str()));

  // The input mixes separators on purpose; the returned path is the normalized one.
  CCString deep = PathUtil::CreateFolder(dir.Join("a\\b//c").c_str(), true);
  EXPECT_EQ(Str(deep), NativePath(dir.Join("a/b/c")));
  EXPECT_TRUE(std::filesystem::is_directory(dir.Join("a/b/c")));
  EXPECT_NO_THROW(PathUtil::CreateFolder(dir.Join("a").c_str(), false));  // exists: silent
  EXPECT_EQ(Str(PathUtil::CreateFolder(".", false)), ".");
  EXPECT_EQ(Str(PathUtil::CreateFolder("", true)), "");

  const std::string missing = NativePath(dir.Join("no/such/x"));
  // Without the recursive flag a missing parent is an error. The code is errno 2, printed with
  // four digits.
  EXPECT_THAT(
      [&] { PathUtil::CreateFolder(dir.Join("no/such/x").c_str(), false); },
      ThrowsWhat<PathUtil::PathError>(
          "Could not create destination folder " + missing + " due to err 0002",
          testing::ResultOf(
              "the path", [](const PathUtil::PathError& error) { return Str(error.GetPath()); }, missing)));
  // A file in the way of a recursive creation: the last creation's code, as
  // the system's own folder creation reports it (20 on POSIX).
  const std::string blocked = dir.Join("f.txt/sub");
  // The expected code is not written out but taken from the same failing creation done directly,
  // so the test follows the system it runs on. Clearing errno first keeps an older value out of
  // the result.
  errno = 0;
  ASSERT_NE(testing_support::MakeFolder(blocked, 0777), 0);
  char code[8];
  // The code is printed in hexadecimal, so 20 reads as "0014". errno is used right here, before a
  // later call can change it.
  std::snprintf(code, sizeof code, "%04X", static_cast<unsigned>(errno));
  EXPECT_THAT([&] { PathUtil::CreateFolder(blocked.c_str(), true); },
              ThrowsWhat<PathUtil::PathError>("Could not create destination folder " + NativePath(blocked) +
                                              " due to err " + code));
}

TEST(PathUtilTest, WindowsStyleCreationSkipsDrivesAndServers) {
  TempDir dir;
  std::string cwd = std::filesystem::current_path().string();
  // On POSIX "C:" and "\\server" are plain relative names, so a folder made by mistake would land
  // in the current directory. Moving into the TempDir makes it visible to the checks and keeps it
  // out of the source tree.
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  EXPECT_EQ(Str(PathUtil::CreateFolder("C:\\", true, Style::kWindows)), "C:\\");
  EXPECT_EQ(Str(PathUtil::CreateFolder("\\\\server", true, Style::kWindows)), "\\\\server");
  EXPECT_FALSE(std::filesystem::exists(dir.Join("C:")));
  EXPECT_FALSE(std::filesystem::exists(dir.Join("server")));
  // The drive is never created; here "C:" is missing, so "C:\a" cannot be
  // made and the last creation reports "no such path".
  EXPECT_THAT(
      [&] { PathUtil::CreateFolder("C:\\a\\b", true, Style::kWindows); },
      ThrowsWhat<PathUtil::PathError>("Could not create destination folder C:\\a\\b due to err 0002"));
  // The working directory belongs to the whole process, so it is put back before the TempDir goes
  // away and other tests run.
  ASSERT_EQ(chdir(cwd.c_str()), 0);
}

TEST(PathUtilTest, AccessDeniedReadsAs000D) {
  TempDir dir;
  std::string locked = dir.Join("locked");
  ASSERT_EQ(testing_support::MakeFolder(locked, 0555), 0);
  // The unprivileged user must be able to reach "locked", so that the refusal comes from that
  // folder and not from its parent.
  ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
  int code = testing_support::RunUnprivileged([&] {
    try {
      PathUtil::CreateFolder((locked + "/x").c_str(), false);
    } catch (const PathUtil::PathError& error) {
      // Access denied is errno 13, which is 000D in hexadecimal. Code 2 means another message, and
      // 1 means nothing was thrown.
      std::string expected = "Could not create destination folder " + locked + "/x due to err 000D";
      return std::string(error.what()) == expected ? 0 : 2;
    }
    return 1;
  });
  EXPECT_EQ(code, 0);
}

TEST(PathUtilTest, RemoveRenameCopy) {
  TempDir dir;
  std::string a = dir.Join("a"), b = dir.Join("b"), c = dir.Join("c");
  testing_support::WriteFile(a, "alpha");
  testing_support::WriteFile(b, "beta");
  // POSIX rename() would silently replace an existing target, so RenameFile has to refuse this
  // case itself.
  EXPECT_FALSE(PathUtil::RenameFile(a.c_str(), b.c_str()));  // the target exists
  EXPECT_EQ(testing_support::ReadFile(b), "beta");
  EXPECT_TRUE(PathUtil::RenameFile(a.c_str(), c.c_str()));
  EXPECT_FALSE(testing_support::Exists(a));

  // 0750 is unlikely as a default mode for a new file, so a copy that ignored the source's bits
  // would be noticed.
  ASSERT_EQ(chmod(c.c_str(), 0750), 0);
  EXPECT_TRUE(PathUtil::CopyFileTo(c.c_str(), b.c_str()));  // replaces, keeps the mode bits
  EXPECT_EQ(testing_support::ReadFile(b), "alpha");
  struct stat info {};
  ASSERT_EQ(stat(b.c_str(), &info), 0);
  struct stat source {};
  ASSERT_EQ(stat(c.c_str(), &source), 0);
  EXPECT_EQ(info.st_mode & 0777, source.st_mode & 0777);
  EXPECT_FALSE(PathUtil::CopyFileTo(dir.Join("missing").c_str(), b.c_str()));

  ASSERT_EQ(chmod(c.c_str(), 0444), 0);
  // Clearing the attributes gives the owner's write bit back to a read-only file.
  EXPECT_TRUE(PathUtil::ClearFileAttributes(c.c_str()));
  ASSERT_EQ(stat(c.c_str(), &info), 0);
  EXPECT_TRUE(info.st_mode & S_IWUSR);
  EXPECT_FALSE(PathUtil::ClearFileAttributes(dir.Join("missing").c_str()));
  ASSERT_EQ(chmod(c.c_str(), 0444), 0);
  // A file with mode 0444 is still removed. The second call finds nothing and returns false.
  EXPECT_TRUE(PathUtil::RemoveFile(c.c_str(), true));
  EXPECT_FALSE(PathUtil::RemoveFile(c.c_str(), true));
}

// A copy cut short (here by the file-size limit) leaves no partial target.
TEST(PathUtilTest, ACopyCutShortLeavesNoPartialTarget) {
  TempDir dir;
  std::string big = dir.Join("big"), copy = dir.Join("copy");
  testing_support::WriteFile(big, std::string(300000, 'x'));
  // The copy needs 300000 bytes and may write 100000. The lambda turns the result around: 0 means
  // CopyFileTo admitted the failure.
  int code = testing_support::RunWithFileSizeLimit(
      100000, [&] { return PathUtil::CopyFileTo(big.c_str(), copy.c_str()) ? 1 : 0; });
  EXPECT_EQ(code, 0);
  EXPECT_FALSE(testing_support::Exists(copy));
}

TEST(PathUtilTest, MoveIntoPlace) {
  TempDir dir;
  std::string target = dir.Join("plugin.dll"), fresh = dir.Join("plugin.dll.2");
  testing_support::WriteFile(target, "old");
  testing_support::WriteFile(fresh, "new");
  // The destination comes first and the new file second, the reverse of RenameFile and CopyFileTo.
  EXPECT_TRUE(PathUtil::MoveIntoPlace(target.c_str(), fresh.c_str()));
  EXPECT_EQ(testing_support::ReadFile(target), "new");
  EXPECT_FALSE(testing_support::Exists(fresh));
  EXPECT_FALSE(PathUtil::MoveIntoPlace(target.c_str(), dir.Join("missing").c_str()));
}

// The new file goes in with one replacing rename: a run killed at that
// moment leaves the old file in place, never a missing destination.
TEST(PathUtilTest, MoveIntoPlaceKilledAtTheRenameLeavesTheOldFile) {
  TempDir dir;
  std::string target = dir.Join("plugin.dll"), fresh = dir.Join("plugin.dll.2");
  testing_support::WriteFile(target, "old");
  testing_support::WriteFile(fresh, "new");
  // The helper ends the run at the rename, so the lambda's return value is not expected;
  // kKilledAtRename proves that the rename was reached.
  int code = testing_support::RunWithRenameFault(RenameFault::kKill, [&] {
    PathUtil::MoveIntoPlace(target.c_str(), fresh.c_str());
    return 0;
  });
  // Where the fault cannot be set up the test is skipped, since a normal move would then prove
  // nothing.
  if (code == testing_support::kRenameFaultUnavailable) GTEST_SKIP() << "no seccomp filter here";
  EXPECT_EQ(code, testing_support::kKilledAtRename);
  EXPECT_EQ(testing_support::ReadFile(target), "old");
  // The new file is still under its own name, so the move can be tried again.
  EXPECT_EQ(testing_support::ReadFile(fresh), "new");
}

// A destination that cannot be replaced (a library in use on Windows) is
// renamed to ".bak", replacing an older one, and the source takes its place.
TEST(PathUtilTest, MoveIntoPlaceSetsADestinationThatCannotBeReplacedAside) {
  TempDir dir;
  std::string target = dir.Join("lib.so"), backup = target + ".bak", source = dir.Join("new.so");
  testing_support::WriteFile(target, "in use");
  testing_support::WriteFile(backup, "older backup");
  testing_support::WriteFile(source, "new");
  // The fault refuses the replacing rename, which forces the way through ".bak". Afterwards the
  // backup holds "in use" in place of "older backup", and the source name is gone.
  int code = testing_support::RunWithRenameFault(RenameFault::kFailReplacing, [&] {
    return PathUtil::MoveIntoPlace(target.c_str(), source.c_str()) ? 0 : 1;
  });
  if (code == testing_support::kRenameFaultUnavailable) GTEST_SKIP() << "no seccomp filter here";
  EXPECT_EQ(code, 0);
  EXPECT_EQ(testing_support::ReadFile(target), "new");
  EXPECT_EQ(testing_support::ReadFile(backup), "in use");
  EXPECT_FALSE(testing_support::Exists(source));
}

TEST(PathUtilTest, MoveIntoASealedFolderChangesNothing) {
  // The folder denies the unprivileged user any change: neither the
  // replacing rename nor the rename to ".bak" can happen, and the move
  // reports failure without losing either file.
  TempDir dir;
  std::string folder = dir.Join("sealed");
  // With 0755 only the owner can add, rename or remove entries here, which is why the move has to
  // run as another user.
  ASSERT_EQ(testing_support::MakeFolder(folder, 0755), 0);
  std::string target = folder + "/lib.so", backup = target + ".bak", source = dir.Join("new.so");
  testing_support::WriteFile(target, "in use");
  testing_support::WriteFile(backup, "older backup");
  testing_support::WriteFile(source, "new");
  // The source and its folder are opened up to that user, so the sealed folder is the one thing in
  // the way of the move.
  ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
  ASSERT_EQ(chmod(source.c_str(), 0666), 0);
  int code = testing_support::RunUnprivileged([&] {
    bool moved = PathUtil::MoveIntoPlace(target.c_str(), source.c_str());
    return moved ? 1 : 0;
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(testing_support::ReadFile(target), "in use");
  EXPECT_EQ(testing_support::ReadFile(backup), "older backup");
  EXPECT_EQ(testing_support::ReadFile(source), "new");
}

}  // namespace
