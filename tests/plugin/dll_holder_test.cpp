/*
 * Runs DLLHolder and DLLFunction against real plugin libraries and checks what they raise, what
 * they load and what they refuse. Most tests copy a fixture into a fresh temporary folder, load it
 * through a holder and call its PLG_Version, whose number tells which file was really loaded.
 * Misuse, such as an empty name, raises DLLHolder::exception, while a file that cannot be loaded
 * makes Load return false. The descriptor count and the permission cases rely on /proc and on
 * POSIX file modes.
 */
#include "common/dll_holder.h"

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "plugin/plg_api.h"
#include "tests/fixtures/fixture_paths.h"
#include "tests/support/temp_dir.h"
#include "tests/support/unprivileged.h"

namespace {

using testing_support::TempDir;

// Turns a raised text into a return value, so one EXPECT_EQ checks both that the body raised and
// what it said. If nothing is raised, the marker text fails the comparison.
template <class Body>
std::string RaisedText(Body body) {
  try {
    body();
  } catch (const DLLHolder::exception& error) {
    return error.what();
  }
  return "(nothing raised)";
}

TEST(DLLHolderTest, FailuresRaiseTheirTexts) {
  DLLHolder holder;
  EXPECT_EQ(RaisedText([&] { holder.Load(""); }), "Empty library name passed to Load()");
  EXPECT_EQ(RaisedText([&] { holder.GetFunction("PLG_Version"); }), "DLL not loaded for PLG_Version");
  EXPECT_EQ(RaisedText([&] { holder.GetFunction(""); }), "DLL not loaded for ");  // the load test comes first
  // With a module held, the load test passes and the checks on the function name are reached.
  ASSERT_TRUE(holder.Load(fixtures::kRecordingPluginV150));
  EXPECT_EQ(RaisedText([&] { holder.GetFunction(""); }), "Empty function name passed to GetProcAddress");
  EXPECT_EQ(RaisedText([&] { holder.GetFunction(nullptr); }), "Empty function name passed to GetProcAddress");
  // GetFunction reports a missing export as null, so its callers must test the result. DLLFunction
  // takes the same name without raising when constructed, and Resolve raises.
  EXPECT_EQ(holder.GetFunction("PLG_NoSuchThing"), nullptr);
  DLLFunction missing(&holder, "PLG_NoSuchThing");
  EXPECT_EQ(RaisedText([&] { missing.Resolve(); }), "Cannot load function: PLG_NoSuchThing");
}

TEST(DLLHolderTest, ExceptionTextsMoveOnCopyAndHaveAFallback) {
  DLLHolder::exception original("DLL not loaded for ", "PLG_Version");
  // Copying takes the text out of its source, so only the newest copy still has it. The assignment
  // further down empties its source in the same way.
  DLLHolder::exception copy(original);
  EXPECT_STREQ(copy.what(), "DLL not loaded for PLG_Version");
  EXPECT_STREQ(original.what(), "Unknown DLL exception");  // the text moved
  DLLHolder::exception assigned(nullptr);
  EXPECT_STREQ(assigned.what(), "Unknown DLL exception");
  assigned = copy;
  EXPECT_STREQ(assigned.what(), "DLL not loaded for PLG_Version");
  EXPECT_STREQ(copy.what(), "Unknown DLL exception");
  EXPECT_STREQ(DLLHolder::exception("only").what(), "only");
}

TEST(DLLHolderTest, LoadKeepsAHeldModuleAndFailsForNonLibraries) {
  DLLHolder holder;
  // A file that is no library and a path that does not exist both give false without raising,
  // unlike the empty name.
  EXPECT_FALSE(holder.Load(fixtures::kNotALibraryPlugin));
  EXPECT_FALSE(holder.Load("/nonexistent/npvtxact.dll"));
  EXPECT_FALSE(holder.IsLoaded());
  ASSERT_TRUE(holder.Load(fixtures::kRecordingPluginV150));
  // True means that a module is held, not that this path was loaded: the version below is still
  // 150. Switching libraries needs Free first.
  EXPECT_TRUE(holder.Load(fixtures::kRecordingPluginV151));  // keeps the first
  DLLFunction version(&holder, "PLG_Version");
  EXPECT_EQ(version.As<PLG_VersionFunction>()(), 150);
  holder.Free();
  EXPECT_FALSE(holder.IsLoaded());
  holder.Free();  // nothing held: nothing happens
}

TEST(DLLHolderTest, UnicodeAndBackslashPathsLoad) {
  TempDir dir;
  std::string folder = dir.Join("gr\xC3\xBCn");
  // The file system is given the UTF-8 name as such (a narrow path is the
  // system's code page on Windows).
  const std::filesystem::path native_folder(std::u8string(folder.begin(), folder.end()));
  std::filesystem::create_directories(native_folder);
  std::filesystem::copy_file(fixtures::kRecordingPluginV151, native_folder / "npvtxact.dll");
  DLLHolder holder;
  ASSERT_TRUE(holder.Load((folder + "/npvtxact.dll").c_str()));
  EXPECT_EQ(platform::library::GetModulePath(holder.GetModule()),
            testing_support::NativePath(folder + "/npvtxact.dll"));
  // Without this Free the next Load would return true for the module already held, and the
  // backslash path would go untested.
  holder.Free();
  std::string backslashed = dir.path() + "\\gr\xC3\xBCn\\npvtxact.dll";
  ASSERT_TRUE(holder.Load(backslashed.c_str()));
}

TEST(DLLHolderTest, FreeReallyUnloadsSoANewCopyAtThePathIsTheNewVersion) {
  TempDir dir;
  std::string path = dir.Join("npvtxact.dll");
  for (const char* fixture :
       {fixtures::kRecordingPluginV150, fixtures::kRecordingPluginV151, fixtures::kRecordingPluginV120}) {
    std::filesystem::remove(path);  // a new file, as the installer writes it
    std::filesystem::copy_file(fixture, path);
    // The holder lives for one round only, so its module must be gone before the next copy is
    // loaded. Otherwise the last round could still answer 151 instead of 120.
    DLLHolder holder;
    ASSERT_TRUE(holder.Load(path.c_str()));
    DLLFunction version(&holder, "PLG_Version");
    int expected = fixture == fixtures::kRecordingPluginV150   ? 150
                   : fixture == fixtures::kRecordingPluginV151 ? 151
                                                               : 120;
    EXPECT_EQ(version.As<PLG_VersionFunction>()(), expected);
  }
}

int HeldVersion(DLLHolder& holder) {
  DLLFunction version(&holder, "PLG_Version");
  return version.As<PLG_VersionFunction>()();
}

// The count includes the descriptor that the directory iterator itself has open, so only the
// difference between two calls means anything.
size_t OpenDescriptors() {
  size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

// The file is loaded through the descriptor it was checked on, which is
// closed after the load; the module still reports the file's own path.
TEST(DLLHolderTest, ALoadThroughItsDescriptorKeepsThePathAndClosesTheDescriptor) {
  TempDir dir;
  std::string path = dir.Join("npvtxact.dll");
  std::filesystem::copy_file(fixtures::kRecordingPluginV150, path);
  // Taken after the copy, so that only Load can change the count.
  size_t before = OpenDescriptors();
  DLLHolder holder;
  ASSERT_TRUE(holder.Load(path.c_str()));
  EXPECT_EQ(OpenDescriptors(), before);
  EXPECT_EQ(platform::library::GetModulePath(holder.GetModule()), testing_support::NativePath(path));
}

// Descriptor numbers come back once closed: a second library loaded while the
// first is held must still be the second file, not the first module again.
TEST(DLLHolderTest, LibrariesHeldAtOnceAreEachTheirOwnFile) {
  TempDir dir;
  std::string paths[] = {dir.Join("a.dll"), dir.Join("b.dll"), dir.Join("c.dll")};
  std::filesystem::copy_file(fixtures::kRecordingPluginV150, paths[0]);
  std::filesystem::copy_file(fixtures::kRecordingPluginV151, paths[1]);
  std::filesystem::copy_file(fixtures::kRecordingPluginV120, paths[2]);
  DLLHolder first, second, third;
  ASSERT_TRUE(first.Load(paths[0].c_str()));
  ASSERT_TRUE(second.Load(paths[1].c_str()));
  EXPECT_EQ(HeldVersion(first), 150);
  EXPECT_EQ(HeldVersion(second), 151);
  // The third library is loaded after one module has gone and while another is still held, so both
  // reuse and mix-ups would show in the versions.
  first.Free();
  ASSERT_TRUE(third.Load(paths[2].c_str()));
  EXPECT_EQ(HeldVersion(third), 120);
  EXPECT_EQ(HeldVersion(second), 151);
  EXPECT_EQ(platform::library::GetModulePath(second.GetModule()), testing_support::NativePath(paths[1]));
  EXPECT_EQ(platform::library::GetModulePath(third.GetModule()), testing_support::NativePath(paths[2]));
}

TEST(DLLHolderTest, ALibraryAnotherUserCouldHaveWrittenDoesNotLoad) {
  TempDir dir;
  // The other user must be able to enter this folder to reach the source, but not write to it, so
  // that it adds no reason of its own for a refusal.
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  // Planted by the other user in a folder everyone may write (sticky, as /tmp).
  std::string shared = dir.Join("shared");
  std::filesystem::create_directories(shared);
  ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
  std::string planted = shared + "/npvtxact.dll";
  std::string source = dir.Join("v151.dll");  // the other user may not enter the build tree
  std::filesystem::copy_file(fixtures::kRecordingPluginV151, source);
  // The copy runs as the other user, so that user owns the planted file. A failed copy becomes
  // exit code 1 and stops the test here.
  ASSERT_EQ(testing_support::RunUnprivileged([&] {
              std::error_code error;
              std::filesystem::copy_file(source, planted, error);
              return error ? 1 : 0;
            }),
            0);
  // A genuine copy in a folder everyone may write (not sticky).
  std::string open = dir.Join("open");
  // This file is the test's own, so only the folder's mode can refuse it: without the sticky bit,
  // others could replace the file.
  std::filesystem::create_directories(open);
  ASSERT_EQ(chmod(open.c_str(), 0777), 0);
  std::filesystem::copy_file(fixtures::kRecordingPluginV151, open + "/npvtxact.dll");
  // A link to a genuine copy.
  std::string link = dir.Join("link.dll");
  std::filesystem::create_symlink(fixtures::kRecordingPluginV151, link);

  ::testing::internal::CaptureStderr();
  // One holder serves all three attempts: a refused Load leaves it empty, so the next call really
  // examines its own path.
  DLLHolder holder;
  EXPECT_FALSE(holder.Load(planted.c_str()));
  EXPECT_FALSE(holder.Load((open + "/npvtxact.dll").c_str()));
  EXPECT_FALSE(holder.Load(link.c_str()));
  EXPECT_FALSE(holder.IsLoaded());
  std::string error = ::testing::internal::GetCapturedStderr();
  // False alone would also fit a missing file, so each refusal is matched with its path and its
  // particular reason.
  EXPECT_NE(error.find("Not loading " + planted + ": " + planted + " belongs to another user\n"),
            std::string::npos)
      << error;
  EXPECT_NE(error.find("Not loading " + open + "/npvtxact.dll: the folder " + open +
                       " may be written by other users\n"),
            std::string::npos)
      << error;
  EXPECT_NE(error.find("Not loading " + link + ": " + link + " is a symbolic link\n"), std::string::npos)
      << error;
}

}  // namespace
