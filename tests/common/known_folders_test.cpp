/*
 * Checks how the per-user company folder, the registered plugin folder and the temporary folder
 * are chosen from the system version, the environment and a registry file. ScopedEnv and
 * FakeSystemVersion supply those inputs. The version and the registry file are both remembered
 * once read, so a test that changes either has to reset the memory before the next lookup.
 * Permission cases run through RunUnprivileged, because mode bits do not hold back root, and the
 * int it returns tells which check failed, with 0 for success.
 */
#include "common/known_folders.h"

#include <sys/stat.h>

#include <string>

#include <gtest/gtest.h>

#include "build_config.h"
#include "common/path_util.h"
#include "common/temp_folder.h"
#include "platform/registry.h"
#include "tests/support/fake_program.h"
#include "tests/support/scoped_env.h"
#include "tests/support/special_files.h"
#include "tests/support/temp_dir.h"
#include "tests/support/throws_what.h"
#include "tests/support/unprivileged.h"

namespace {

using testing::Property;
using testing_support::FakeSystemVersion;
using testing_support::ScopedEnv;
using testing_support::TempDir;
using testing_support::ThrowsWhat;

// Each test starts with no cached version, and leaves none behind.
class KnownFoldersTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetOSMajorVersionForTesting(); }
  void TearDown() override { ResetOSMajorVersionForTesting(); }
  TempDir dir_;
};

TEST_F(KnownFoldersTest, OSMajorVersionIsAskedOnceAndCached) {
  // The fake has to be in place before the first call, since that call fills the cache. Two calls,
  // one query.
  FakeSystemVersion version(5);
  EXPECT_EQ(GetOSMajorVersion(), 5);
  EXPECT_EQ(GetOSMajorVersion(), 5);
  EXPECT_EQ(version.queries, 1);
}

// No fake is installed here, so the platform layer itself answers. Its 6 is above the limit of 5
// and selects the known-folder branch.
TEST_F(KnownFoldersTest, TheRealSystemCountsAsTheNewerFamily) { EXPECT_EQ(GetOSMajorVersion(), 6); }

TEST_F(KnownFoldersTest, UserCompanyFolderFollowsTheSystemFamily) {
  ScopedEnv env({{"XDG_DATA_HOME", dir_.Join("data")}, {"XDG_CONFIG_HOME", dir_.Join("config")}});
  // 5 and 6 sit on both sides of the limit, and 10 shows that the test is "greater than 5" and not
  // "equal to 6".
  struct Row {
    int major;
    std::string expected;
  } rows[] = {
      {6, dir_.Join("data/Veltrane")}, {10, dir_.Join("data/Veltrane")}, {5, dir_.Join("config/Veltrane")}};
  for (const Row& row : rows) {
    // Without this reset the 6 of the first row would stay cached and the row for 5 would get the
    // wrong family.
    ResetOSMajorVersionForTesting();
    FakeSystemVersion version(row.major);
    // The default constructor takes its choice from the system version, so the lookup is built
    // after the fake.
    KnownFolderLookup lookup;
    EXPECT_EQ(lookup.use_known_folders, row.major > 5) << row.major;
    EXPECT_EQ(GetUserCompanyFolder(lookup), row.expected.c_str()) << row.major;
    EXPECT_FALSE(testing_support::Exists(row.expected));  // nothing is created
  }
}

TEST_F(KnownFoldersTest, FoldersDefaultBelowHomeAndFailWithoutIt) {
  // A relative XDG_CONFIG_HOME is ignored as if it were unset, so the roaming folder below comes
  // from HOME plus ".config".
  ScopedEnv env(
      {{"XDG_DATA_HOME", std::nullopt}, {"XDG_CONFIG_HOME", "relative/ignored"}, {"HOME", dir_.path()}});
  // The argument picks the family directly, which lets both branches be tested under one system
  // version.
  KnownFolderLookup known(true), roaming(false);
  EXPECT_EQ(GetUserCompanyFolder(known), dir_.Join(".local/share/Veltrane").c_str());
  EXPECT_EQ(GetUserCompanyFolder(roaming), dir_.Join(".config/Veltrane").c_str());

  // The same two lookup objects now fail, so the environment is read at the time of the call and
  // not when the object is built.
  env.Set("HOME", std::nullopt);
  // The message names the folder that was sought, and the path in the error is empty because none
  // was found.
  EXPECT_THAT([&] { GetUserCompanyFolder(known); },
              ThrowsWhat<PathUtil::PathError>("Cannot find LocalAppDataLow",
                                              Property("GetPath", &PathUtil::PathError::GetPath,
                                                       Property("IsEmpty", &CCString::IsEmpty, true))));
  EXPECT_THAT([&] { GetUserCompanyFolder(roaming); }, ThrowsWhat<PathUtil::PathError>("Cannot find AppData"));
}

TEST_F(KnownFoldersTest, TheShellLibraryIsBuiltInInAnyLetterCase) {
  ScopedEnv env({{"XDG_DATA_HOME", dir_.path()}});
  // File names on Linux are case sensitive, so the library name has to be matched without regard
  // to case for all three spellings to load.
  for (const char* name : {"shell32.dll", "SHELL32.DLL", "Shell32.dll"}) {
    DLLHolder shell;
    ASSERT_TRUE(shell.Load(name)) << name;
    DLLFunction query(&shell, "SHGetKnownFolderPath");
    char16_t* path = nullptr;
    // 0 is the success result. The answer is XDG_DATA_HOME itself, without the company name that
    // GetUserCompanyFolder appends.
    ASSERT_EQ(query.As<platform::known_folders::GetKnownFolderPathFunction>()(
                  &platform::known_folders::kLocalAppDataLow, platform::known_folders::kFlagNoAlias, nullptr,
                  &path),
              0);
    EXPECT_EQ(CCString::FromWide(path), dir_.path().c_str());
    // The function allocates the text and the caller releases it, after CCString has made its own
    // converted text from it.
    platform::library::FreeTaskMemory(path);
    // Constructing a DLLFunction for an unknown name does not throw; the error comes with Resolve.
    DLLFunction other(&shell, "SHGetFolderPathW");
    EXPECT_THAT([&] { other.Resolve(); },
                ThrowsWhat<DLLHolder::exception>("Cannot load function: SHGetFolderPathW"));
  }
}

// The registered folder comes from the class registration's DefaultIcon.
class RegisteredFolderTest : public KnownFoldersTest {
 protected:
  void SetUp() override {
    KnownFoldersTest::SetUp();
    // The path is only chosen here and no file is written, so a test that skips WriteIcon starts
    // without a registry.
    registry_ = dir_.Join("registry.reg");
    env_.Set("VELTRANE_REGISTRY", registry_);
  }
  // The value goes into the file as it stands. The .reg format escapes backslashes, so callers
  // must pass them doubled; "@" stands for the key's default value.
  void WriteIcon(const std::string& value) {
    testing_support::WriteFile(
        registry_, "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CLASSES_ROOT\\CLSID\\{" +
                       std::string(build_config::kPluginClassId) + "}\\DefaultIcon]\r\n@=\"" + value +
                       "\"\r\n");
    platform::registry::ForgetRegistryFileForTesting();  // read once per run otherwise
  }
  std::string registry_;
  ScopedEnv env_;
};

TEST_F(RegisteredFolderTest, IsTheFolderOfTheIconFile) {
  // The doubled backslashes of the first row become single ones when the registry file is read.
  // The icon index after the comma is dropped, the folder keeps its trailing separator, and a bare
  // file name or an empty value gives an empty folder.
  struct Row {
    std::string value;  // as written in the file
    std::string folder;
  } rows[] = {
      {"C:\\\\Program Files\\\\x\\\\npvtxact.dll,0", "C:\\Program Files\\x\\"},
      {"/opt/veltrane/npvtxact.dll", "/opt/veltrane/"},
      {"/opt/veltrane/npvtxact.dll,1", "/opt/veltrane/"},
      {"npvtxact.dll", ""},
      {"", ""},
  };
  for (const Row& row : rows) {
    WriteIcon(row.value);
    EXPECT_EQ(GetRegisteredPluginFolder(), row.folder.c_str()) << row.value;
  }
}

TEST_F(RegisteredFolderTest, IsEmptyWithoutTheRegistration) {
  EXPECT_EQ(GetRegisteredPluginFolder(), "");  // no registry file
  // This file is valid but registers another class id, so the lookup has to match the id and not
  // just take any DefaultIcon.
  testing_support::WriteFile(registry_,
                             "Windows Registry Editor Version "
                             "5.00\r\n\r\n[HKEY_CLASSES_ROOT\\CLSID\\{00000000-0000-0000-0000-000000000000}"
                             "\\DefaultIcon]\r\n@=\"/x/npvtxact.dll\"\r\n");
  // WriteIcon is bypassed here, so the reset it normally does is done by hand; the call above has
  // already looked for the registry.
  platform::registry::ForgetRegistryFileForTesting();
  EXPECT_EQ(GetRegisteredPluginFolder(), "");
}

TEST_F(RegisteredFolderTest, IsFoundWhenTheUserMayReadButNotWriteTheRegistry) {
  WriteIcon("/opt/veltrane/npvtxact.dll");
  // The other user must be able to pass through the temporary folder to reach the file.
  ASSERT_EQ(chmod(dir_.path().c_str(), 0755), 0);
  // With 0444 the file can be read but not written, so a lookup that asked for write access as
  // well would fail and return nothing.
  ASSERT_EQ(chmod(registry_.c_str(), 0444), 0);
  int code = testing_support::RunUnprivileged(
      [] { return GetRegisteredPluginFolder() == "/opt/veltrane/" ? 0 : 1; });
  EXPECT_EQ(code, 0);
}

TEST_F(KnownFoldersTest, WriteAccessTestLeavesNothingBehind) {
  EXPECT_TRUE(PathUtil::TestWriteAccess(dir_.path().c_str()));
  EXPECT_FALSE(testing_support::Exists(dir_.Join("accesstest.tmp")));
  // A missing folder is created by the write test itself.
  EXPECT_TRUE(PathUtil::TestWriteAccess(dir_.Join("new/deeper").c_str()));
  EXPECT_FALSE(testing_support::Exists(dir_.Join("new/deeper/accesstest.tmp")));
  // The whole missing chain is created, not just the last folder.
  EXPECT_TRUE(PathUtil::EnsureWritableFolder(dir_.Join("a/b/c").c_str()));
  EXPECT_TRUE(testing_support::Exists(dir_.Join("a/b/c")));
}

TEST_F(KnownFoldersTest, AFolderTheUserMayNotWriteFailsTheTest) {
  std::string locked = dir_.Join("locked");
  // 0555 allows listing and entering the folder but not creating a file in it.
  ASSERT_EQ(testing_support::MakeFolder(locked, 0555), 0);
  ASSERT_EQ(chmod(dir_.path().c_str(), 0755), 0);
  int code = testing_support::RunUnprivileged([&] {
    // Codes 1 and 2 tell which function wrongly reported success, and 3 means the probe file was
    // left in the folder.
    if (PathUtil::TestWriteAccess(locked.c_str())) return 1;
    if (PathUtil::EnsureWritableFolder(locked.c_str())) return 2;
    return testing_support::Exists(locked + "/accesstest.tmp") ? 3 : 0;
  });
  EXPECT_EQ(code, 0);
}

TEST_F(KnownFoldersTest, TempFolderIsTmpdirWithATrailingSeparator) {
  ScopedEnv env({{"TMPDIR", dir_.path()}});
  EXPECT_EQ(PathUtil::GetTempFolder(), (dir_.path() + "/").c_str());
  // The value already ends in a separator, so none is added, and the missing folders are created
  // on the way. An empty TMPDIR counts the same as an unset one.
  env.Set("TMPDIR", dir_.Join("made/here/"));
  EXPECT_EQ(PathUtil::GetTempFolder(), dir_.Join("made/here/").c_str());
  EXPECT_TRUE(testing_support::Exists(dir_.Join("made/here")));
  env.Set("TMPDIR", "");
  EXPECT_EQ(PathUtil::GetTempFolder(), "/tmp/");
  env.Set("TMPDIR", std::nullopt);
  EXPECT_EQ(PathUtil::GetTempFolder(), "/tmp/");
}

TEST_F(KnownFoldersTest, AnUnwritableTempFolderFallsBackToThePerUserThenTheSystemFolders) {
  std::string locked = dir_.Join("locked");
  std::string data = dir_.Join("data");
  ASSERT_EQ(testing_support::MakeFolder(locked, 0555), 0);
  ASSERT_EQ(testing_support::MakeFolder(data, 0777), 0);
  // A mode given at creation is cut by the umask (0022 turns 0777 into 0755), so it is set again
  // with chmod to let the other user write.
  ASSERT_EQ(chmod(data.c_str(), 0777), 0);
  ASSERT_EQ(chmod(dir_.path().c_str(), 0755), 0);
  ScopedEnv env({{"TMPDIR", locked}, {"XDG_DATA_HOME", data}});
  int code = testing_support::RunUnprivileged([&] {
    // TMPDIR is set but not writable, so the search moves on to "temp" below the data folder and
    // creates it.
    if (PathUtil::GetTempFolder() != (data + "/temp/").c_str()) return 1;
    // The older family has no per-user temporary folder: the last resorts.
    FakeSystemVersion older(5);
    // The call above has cached the real version, so the fake has no effect until the cache is
    // cleared.
    ResetOSMajorVersionForTesting();
    CCString last = PathUtil::GetTempFolder();
    // Either folder is accepted, since which one is writable depends on the machine.
    return last == "/var/tmp/" || last == "/tmp/" ? 0 : 2;
  });
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(testing_support::Exists(data + "/temp"));
  EXPECT_FALSE(testing_support::Exists(data + "/temp/accesstest.tmp"));
}

TEST_F(KnownFoldersTest, CandidatesThatCannotBeCreatedFallThroughToTheLastResort) {
  // Neither $TMPDIR nor the per-user "temp" folder can even be created: the
  // search still ends in a last-resort folder instead of failing.
  std::string locked = dir_.Join("locked");
  ASSERT_EQ(testing_support::MakeFolder(locked, 0555), 0);
  ASSERT_EQ(chmod(dir_.path().c_str(), 0755), 0);
  // Both paths lie below the locked folder, so creating them fails, unlike the previous test where
  // TMPDIR existed.
  ScopedEnv env({{"TMPDIR", locked + "/missing/tmp"}, {"XDG_DATA_HOME", locked + "/data"}});
  int code = testing_support::RunUnprivileged([&] {
    try {
      CCString folder = PathUtil::GetTempFolder();
      return folder == "/var/tmp/" || folder == "/tmp/" ? 0 : 2;
    } catch (...) {
      // An exception gets its own code, to tell a search that gave up from one that chose another
      // folder.
      return 3;
    }
  });
  EXPECT_EQ(code, 0);
}

}  // namespace
