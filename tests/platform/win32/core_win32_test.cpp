// The core services of platform/win32 against the system's own: the command
// line and the program's path, the hand-over through CreateProcessW, libraries,
// the ownership check on real security descriptors, files, the private copy,
// text, clocks, the lock and calendar times.
#include <windows.h>
// Needs the Windows types first.
#include <aclapi.h>
#include <sddl.h>
// windows.h names GetCommandLineW so; the name below is the platform's.
#undef GetCommandLine

#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/clock.h"
#include "platform/file_trust.h"
#include "platform/files.h"
#include "platform/launcher.h"
#include "platform/library.h"
#include "platform/lock.h"
#include "platform/private_copy.h"
#include "platform/program.h"
#include "platform/system_version.h"
#include "platform/text.h"
#include "platform/time.h"
#include "platform/win32/wide_text.h"

namespace {

using platform::win32::Narrow;
using platform::win32::Wide;

// ---------------------------------------------------------------------------
// Helpers: real folders in the system's temporary folder, files, DACLs.

std::wstring TempFolder() {
  // GetTempPathW can return up to MAX_PATH + 1 characters. The returned length leaves the
  // terminator out, so the string built from it ends at the last character of the path.
  wchar_t buffer[MAX_PATH + 1];
  DWORD length = GetTempPathW(MAX_PATH + 1, buffer);
  return std::wstring(buffer, length);  // ends with a backslash
}

// Cuts at the last backslash and drops it: "C:\a\b.dll" gives "C:\a". A forward slash is not a
// separator here, and a path without a backslash comes back whole, because rfind then yields npos.
std::wstring FolderOf(const std::wstring& path) { return path.substr(0, path.rfind(L'\\')); }

// Starts from the path of the running program instead of the current folder, so the helper
// programs are found wherever the tests are started from, and also while a test has changed the
// current folder.
std::wstring BesideTests(const std::wstring& name) {
  wchar_t buffer[MAX_PATH];
  DWORD length = GetModuleFileNameW(nullptr, buffer, MAX_PATH);
  return FolderOf(std::wstring(buffer, length)) + L"\\" + name;
}

// Works from the inside out, because RemoveDirectoryW takes empty folders only. A missing path is
// no error, which lets Scratch call this before its folder exists. Failures on the way are not
// reported: what cannot be deleted stays.
void RemoveTree(const std::wstring& path) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return;
  // DeleteFileW refuses a read-only file, so the attributes go first. The branch below still
  // decides by the value read before this change.
  SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
  // A junction or symbolic link to a folder is taken away itself and not entered; walking into it
  // would delete the files it points to.
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    // DeleteFileW fails on a link to a folder, and RemoveDirectoryW then removes that link.
    if (!DeleteFileW(path.c_str())) RemoveDirectoryW(path.c_str());
    return;
  }
  WIN32_FIND_DATAW entry{};
  HANDLE find = FindFirstFileW((path + L"\\*").c_str(), &entry);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      std::wstring name = entry.cFileName;
      // Without this test the recursion would enter the same folder again through "." and climb to
      // its parent through "..".
      if (name != L"." && name != L"..") RemoveTree(path + L"\\" + name);
    } while (FindNextFileW(find, &entry));
    // An open search handle can keep the folder from going away, so it is closed before
    // RemoveDirectoryW.
    FindClose(find);
  }
  RemoveDirectoryW(path.c_str());
}

// A new folder of the test's own in the temporary folder, removed with
// everything in it at the end.
class Scratch {
 public:
  Scratch() {
    // The process id keeps test programs that run at the same time apart; the counter does so for
    // several Scratch objects in one process.
    static std::atomic<int> counter{0};
    path_ = TempFolder() + L"core-win32-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
            std::to_wstring(counter++);
    // Windows uses process ids again, so a folder of this name may remain from a run that ended
    // early. Removing it first makes the test start empty.
    RemoveTree(path_);
    CreateDirectoryW(path_.c_str(), nullptr);
  }
  ~Scratch() { RemoveTree(path_); }
  // A copy would hold the same path, and the first of the two to be destroyed would delete the
  // folder under the other.
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;

  const std::wstring& path() const { return path_; }
  std::wstring At(const std::wstring& name) const { return path_ + L"\\" + name; }
  // The platform functions take narrow paths, the Windows calls of the tests wide ones. At() and
  // Path() give the two forms of the same place.
  std::string Path(const std::wstring& name) const { return Narrow(At(name)); }
  std::string Folder() const { return Narrow(path_); }

 private:
  std::wstring path_;
};

// Binary mode keeps the bytes as given; text mode would write each line feed as CR LF, and
// comparisons of sizes and contents would no longer hold.
bool WriteText(const std::wstring& path, const std::string& text) {
  FILE* file = _wfopen(path.c_str(), L"wb");
  if (!file) return false;
  bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  // fclose stands first so that the file is closed even after a short write. Its result counts as
  // well, since buffered bytes may reach the disk only there.
  return std::fclose(file) == 0 && written;
}

// The whole file; "<missing>" when it cannot be opened.
std::string ReadText(const std::wstring& path) {
  FILE* file = _wfopen(path.c_str(), L"rb");
  if (!file) return "<missing>";
  std::string text;
  char buffer[4096];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, got);
  std::fclose(file);
  return text;
}

// True for folders too. Any failure to read the attributes, not just a missing name, counts as not
// existing.
bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// Both paths name one file, whatever their form (a short name, letter case).
bool SameFile(const std::wstring& a, const std::wstring& b) {
  auto identify = [](const std::wstring& path, BY_HANDLE_FILE_INFORMATION& information) {
    // Asking for the attributes alone and sharing everything lets this open succeed on a file in
    // use, such as a loaded library. FILE_FLAG_BACKUP_SEMANTICS is what CreateFileW needs to open
    // a folder.
    HANDLE file = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    bool known = GetFileInformationByHandle(file, &information) != 0;
    CloseHandle(file);
    return known;
  };
  BY_HANDLE_FILE_INFORMATION first{}, second{};
  // The file index comes in two 32-bit halves and is unique only within its volume, so the
  // volume's serial number has to match as well. If either path cannot be opened, the answer is
  // false.
  return identify(a, first) && identify(b, second) &&
         first.dwVolumeSerialNumber == second.dwVolumeSerialNumber &&
         first.nFileIndexHigh == second.nFileIndexHigh && first.nFileIndexLow == second.nFileIndexLow;
}

// A line counts once its line feed is there; text after the last one is dropped. "a\nb" gives just
// "a", and a text without a line feed gives an empty list.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  return lines;
}

// The child writes its file when it is done; it gets at most 30 seconds.
std::string WaitForFile(const std::wstring& path) {
  // The wait ends as soon as the name exists, checked every 20 ms, so the child must have its text
  // complete when the file becomes visible. After a time-out ReadText returns "<missing>", which
  // makes the caller's comparison fail.
  for (int waited = 0; waited < 30000 && !Exists(path); waited += 20) Sleep(20);
  return ReadText(path);
}

std::wstring UserSid() {
  HANDLE token = nullptr;
  OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token);
  // TOKEN_USER holds a pointer to a SID that the system places in this same buffer. The buffer
  // therefore has to live until the SID is converted, while the token can be closed before that.
  DWORD buffer[128];
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size);
  CloseHandle(token);
  wchar_t* text = nullptr;
  ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &text);
  // A failed conversion leaves the pointer null and gives an empty string; LocalFree accepts null.
  std::wstring sid = text ? text : L"";
  LocalFree(text);
  return sid;
}

// Gives the file or folder a protected DACL written in the SDDL form, with
// "ME" standing for the running user.
bool SetDacl(const std::wstring& path, std::wstring sddl) {
  // Replaces the two letters after the semicolon, so "(A;;FA;;;ME)" becomes "(A;;FA;;;S-1-5-...)".
  // The search ends because a SID in text form never holds ";ME)".
  for (size_t at; (at = sddl.find(L";ME)")) != std::wstring::npos;) sddl.replace(at + 1, 2, UserSid());
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor,
                                                            nullptr))
    return false;
  BOOL present = FALSE, defaulted = FALSE;
  PACL dacl = nullptr;
  // The DACL found here points into the descriptor and is not a copy, so the descriptor is freed
  // only after the DACL has been set.
  GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted);
  // SetNamedSecurityInfoW takes a pointer to writable characters, hence the copy of the name.
  std::wstring name = path;
  // The protected flag cuts off inheritance. Without it, entries of the temporary folder would be
  // added to the ones written, and the tests could not say exactly who has access. Owner and group
  // are passed as null and stay as they are.
  DWORD rc = SetNamedSecurityInfoW(name.data(), SE_FILE_OBJECT,
                                   DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr,
                                   nullptr, dacl, nullptr);
  LocalFree(descriptor);
  return rc == ERROR_SUCCESS;
}

// One grant: the account's SID in text form and the rights as the raw mask of the entry.
struct Entry {
  std::wstring sid;
  ACCESS_MASK mask;
};

// The allow entries of the DACL as the system reads it back.
std::vector<Entry> AllowedEntries(const std::wstring& path) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  PACL dacl = nullptr;
  std::vector<Entry> entries;
  if (GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                            nullptr, &descriptor) != ERROR_SUCCESS)
    return entries;
  // A file without a DACL gives an empty list, as does a failed read. ExpectOnlyUser fails on
  // both, because it finds no entry for the user.
  for (DWORD i = 0; dacl && i < dacl->AceCount; ++i) {
    void* ace = nullptr;
    // The cast below fits this entry type alone; deny entries and others are passed over.
    if (!GetAce(dacl, i, &ace) || static_cast<ACE_HEADER*>(ace)->AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
    auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
    wchar_t* text = nullptr;
    // The SID is stored in place at the end of the entry, and SidStart is just its first four
    // bytes. It belongs to the descriptor, which is why that is freed after the loop.
    ConvertSidToStringSidW(reinterpret_cast<PSID>(&allowed->SidStart), &text);
    entries.push_back({text ? text : L"", allowed->Mask});
    LocalFree(text);
  }
  LocalFree(descriptor);
  return entries;
}

// Wine's ntdll.dll exports this function and the one of Windows does not.
bool IsWine() { return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr; }

// Besides writing and deleting, this takes in WRITE_DAC and WRITE_OWNER: whoever holds one of
// those can grant himself the rest.
constexpr ACCESS_MASK kWriteRights = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_DELETE_CHILD | DELETE |
                                     WRITE_DAC | WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL;

// Only the running user is granted anything. Wine puts SYSTEM with full
// access into every DACL it reads back (it keeps only what Unix permissions
// can say), so SYSTEM is let through too; and where a DACL replaces one
// that let everyone read, Wine keeps the reading (it changes only the
// permissions the new DACL names), so that is let through under Wine.
void ExpectOnlyUser(const std::wstring& path) {
  std::vector<Entry> entries = AllowedEntries(path);
  bool user = false;
  for (const Entry& entry : entries) {
    if (entry.sid == UserSid()) {
      // Every bit of FILE_ALL_ACCESS has to be present; a user entry that can merely read or write
      // does not satisfy the check at the end.
      user = (entry.mask & FILE_ALL_ACCESS) == FILE_ALL_ACCESS;
    } else if (entry.sid != L"S-1-5-18") {
      // S-1-5-18 above is SYSTEM and S-1-1-0 is Everyone. Under Wine, Everyone passes only without
      // any of the writing rights; on Windows such an entry fails the test even if it merely
      // reads.
      EXPECT_TRUE(IsWine() && entry.sid == L"S-1-1-0" && (entry.mask & kWriteRights) == 0)
          << Narrow(path) << " grants " << Narrow(entry.sid) << " " << std::hex << entry.mask;
    }
  }
  EXPECT_TRUE(user) << Narrow(path) << ": the user has no full access";
}

// ---------------------------------------------------------------------------
// The hand-over to echo_child, and what it saw.

struct ChildReport {
  // ParseReport fills these by position, so their order has to stay that of the lines echo_child
  // writes.
  std::string command_line, current_folder, private_folder, program_path, job;
};

ChildReport ParseReport(const std::string& text) {
  std::vector<std::string> lines = Lines(text);
  lines.resize(5, "<none>");
  return {lines[0], lines[1], lines[2], lines[3], lines[4]};
}

// A copy of echo_child in a folder whose name holds a space and a letter
// outside ASCII.
class ChildFixture : public ::testing::Test {
 protected:
  // Each test gets its own copy, started from a path that goes wrong if spaces are not quoted or
  // if the name is converted through a code page lacking the accented letter.
  void SetUp() override {
    folder_ = scratch_.At(L"sky lands \u00e9");
    CreateDirectoryW(folder_.c_str(), nullptr);
    child_ = folder_ + L"\\echo_child.exe";
    ASSERT_TRUE(CopyFileW(BesideTests(L"echo_child.exe").c_str(), child_.c_str(), FALSE))
        << "echo_child.exe is built beside the tests";
  }

  Scratch scratch_;
  std::wstring folder_;
  std::wstring child_;
};

// HandOver takes the program's path apart from the command line, so the name in the line need not
// lead to a file: the second case gives a bare name and the third a path that does not exist, yet
// the same copy starts.
TEST_F(ChildFixture, CommandLineIsTheTextAfterTheProgramName) {
  std::string out = scratch_.Path(L"out.txt");
  std::string child = Narrow(child_);
  struct Case {
    std::string line;
    std::string expected;
  } cases[] = {
      // A quoted name up to its closing quote; a folder argument that ends in
      // a backslash keeps it.
      {"\"" + child + "\" \"" + out + "\" -q \"C:\\Games\\Sky Lands\\\"",
       "\"" + out + "\" -q \"C:\\Games\\Sky Lands\\\""},
      // An unquoted name up to the first space or tab; all spaces and tabs
      // after it go.
      {"echo_child \t  \"" + out + "\" -u", "\"" + out + "\" -u"},
      // What follows a closing quote directly starts the rest.
      {"\"C:\\no such\\echo_child.exe\"x \"" + out + "\"", "x \"" + out + "\""},
  };
  for (const Case& c : cases) {
    // The report of the case before has to go, or WaitForFile would find it at once and the old
    // text would be compared.
    DeleteFileW(Wide(out).c_str());
    ASSERT_TRUE(platform::CurrentProcessLauncher().HandOver(child.c_str(), c.line.c_str(),
                                                            scratch_.Folder().c_str(), ""))
        << c.line;
    EXPECT_EQ(ParseReport(WaitForFile(Wide(out))).command_line, c.expected) << c.line;
  }
}

TEST_F(ChildFixture, HandOverStartsTheCopyInTheFolderWithThePrivateFolder) {
  std::wstring work = scratch_.At(L"work");
  CreateDirectoryW(work.c_str(), nullptr);
  std::string out = scratch_.Path(L"out.txt");
  std::string child = Narrow(child_);
  std::string line = "\"" + child + "\" \"" + out + "\"";
  // An inherited value, under another letter case: the hand-over's replaces it.
  SetEnvironmentVariableW(L"veltrane_relaunch_folder", L"C:\\stale");
  struct Case {
    const char* private_folder;
    std::string expected;
  } cases[] = {
      {"C:/Temp/uninstaller-4242-Xy3kQz", "C:\\Temp\\uninstaller-4242-Xy3kQz"},
      {"", ""},  // none: the inherited one is taken out
  };
  for (const Case& c : cases) {
    DeleteFileW(Wide(out).c_str());
    ASSERT_TRUE(platform::CurrentProcessLauncher().HandOver(child.c_str(), line.c_str(), Narrow(work).c_str(),
                                                            c.private_folder));
    ChildReport report = ParseReport(WaitForFile(Wide(out)));
    EXPECT_EQ(report.private_folder, c.expected) << c.private_folder;
    // The work folder differs from the one holding the program, which shows that the current
    // folder comes from the argument and not from the program's path.
    EXPECT_EQ(report.current_folder, Narrow(work));
    EXPECT_EQ(report.program_path, child);  // the program's own path, outside ASCII included
    EXPECT_EQ(report.job, "not in a job");
  }
  // Clears the variable in the test process itself, so that children started by later tests do not
  // inherit it.
  SetEnvironmentVariableW(L"VELTRANE_RELAUNCH_FOLDER", nullptr);
}

TEST_F(ChildFixture, InsideAJobThatForbidsBreakingAwayTheCopyStartsInTheJob) {
  std::string out = scratch_.Path(L"out.txt");
  std::string child = Narrow(child_);
  std::string line = "\"" + child + "\" --in-job \"" + out + "\"";
  ASSERT_TRUE(platform::CurrentProcessLauncher().HandOver(child.c_str(), line.c_str(),
                                                          scratch_.Folder().c_str(), ""));
  ChildReport report = ParseReport(WaitForFile(Wide(out)));
  // This is not the rest of the line handed over above, which would begin with --in-job. It
  // belongs to the start made from within the job, and the job field has to agree.
  EXPECT_EQ(report.command_line, "\"" + out + "\" from-job");
  EXPECT_EQ(report.job, "in a job");
}

TEST(LauncherTest, AProgramThatCannotStartIsReported) {
  Scratch scratch;
  std::string missing = scratch.Path(L"missing.exe");
  EXPECT_FALSE(platform::CurrentProcessLauncher().HandOver(missing.c_str(), "\"missing.exe\"", "", ""));
  // An empty program path is a failure even though the command line names something; the name in
  // the line does not stand in for it.
  EXPECT_FALSE(platform::CurrentProcessLauncher().HandOver("", "x", "", ""));
}

TEST(ProgramTest, PathIsTheRunningProgramAndTheModulePathOfNull) {
  std::string path = platform::GetProgramPath();
  // Ties the test to the file name of the test program: if the build target gets another name,
  // this text has to follow.
  EXPECT_EQ(path, Narrow(BesideTests(L"platform_win32_tests.exe")));
  EXPECT_EQ(platform::library::GetModulePath(nullptr), path);
  // Two functions share this name, and the qualified one is the platform's. The other is the
  // Windows call, used here to check it.
  EXPECT_EQ(platform::GetCurrentProcessId(), static_cast<uint32_t>(GetCurrentProcessId()));
}

// ---------------------------------------------------------------------------
// Libraries.

class LibraryTest : public ::testing::Test {
 protected:
  // A copy of the test module in `folder` (made under the scratch folder).
  std::wstring PlaceModule(const std::wstring& folder, const std::wstring& name = L"test_module.dll") {
    std::wstring path = scratch_.At(folder);
    CreateDirectoryW(path.c_str(), nullptr);
    path += L"\\" + name;
    // EXPECT instead of ASSERT, because an ASSERT returns without a value and cannot be used in a
    // function that returns one. A failed copy shows up again when the test tries to load the
    // path.
    EXPECT_TRUE(CopyFileW(BesideTests(L"test_module.dll").c_str(), path.c_str(), FALSE))
        << "test_module.dll is built beside the tests";
    return path;
  }

  Scratch scratch_;
};

TEST_F(LibraryTest, LoadsFindsAndFreesAModuleByItsPath) {
  using Answer = int (*)();
  // The plain path goes through the narrow entry point, the one with the accented letter through
  // the wide one.
  struct Case {
    std::wstring folder;
    bool wide;
  } cases[] = {{L"plain", false}, {L"mods \u00e9", true}};
  for (const Case& c : cases) {
    std::wstring path = PlaceModule(c.folder);
    // wchar_t has 16 bits on Windows, so copying unit by unit already gives UTF-16.
    std::u16string wide(path.begin(), path.end());
    platform::library::Module module = c.wide ? platform::library::LoadWide(wide.c_str())
                                              : platform::library::LoadNarrow(Narrow(path).c_str());
    ASSERT_NE(module, nullptr) << Narrow(path);
    auto answer = reinterpret_cast<Answer>(platform::library::FindFunction(module, "TestModuleAnswer"));
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer(), 42);
    EXPECT_EQ(platform::library::FindFunction(module, "NoSuchFunction"), nullptr);
    // Compares the files and not the texts, since the path reported for a module may be written
    // differently from the one it was loaded by.
    EXPECT_TRUE(SameFile(Wide(platform::library::GetModulePath(module)), path))
        << platform::library::GetModulePath(module);
    platform::library::Free(module);
    // GetModuleHandleW finds a module only while it is loaded and adds no reference. Null
    // therefore shows that Free gave back the last one.
    EXPECT_EQ(GetModuleHandleW(path.c_str()), nullptr) << "still loaded: " << Narrow(path);
  }
}

TEST_F(LibraryTest, ASystemNameLoadsFromTheSystemFolderOnly) {
  // A file of that name in the current folder is not what loads.
  std::wstring planted = PlaceModule(L"planted", L"shell32.dll");
  wchar_t previous[MAX_PATH];
  GetCurrentDirectoryW(MAX_PATH, previous);
  // The current folder is one of the places the usual Windows search for a bare library name can
  // look in, so the planted copy is within reach of a loader that does not restrict it.
  SetCurrentDirectoryW(FolderOf(planted).c_str());
  for (const char* name : {"shell32.dll", "Shell32.dll"}) {
    platform::library::Module module = platform::library::LoadNarrow(name);
    ASSERT_NE(module, nullptr) << name;
    EXPECT_NE(platform::library::FindFunction(module, "SHGetKnownFolderPath"), nullptr);
    // The planted file is a copy of the test module and exports TestModuleAnswer, so finding that
    // function here would mean the wrong file was loaded.
    EXPECT_EQ(platform::library::FindFunction(module, "TestModuleAnswer"), nullptr);
    std::string path = platform::library::GetModulePath(module);
    wchar_t system[MAX_PATH];
    UINT length = GetSystemDirectoryW(system, MAX_PATH);
    EXPECT_TRUE(SameFile(Wide(path), std::wstring(system, length) + L"\\shell32.dll")) << path;
    platform::library::Free(module);
  }
  // Windows does not remove a folder that is some process's current one. Going back first lets the
  // fixture delete its scratch folder.
  SetCurrentDirectoryW(previous);
}

TEST_F(LibraryTest, AFileOthersMayWriteDoesNotLoad) {
  std::wstring path = PlaceModule(L"open");
  // In SDDL, FA is full access, FW writing, and WD everyone. The module itself is valid, so the
  // null below comes from the permissions.
  ASSERT_TRUE(SetDacl(path, L"D:P(A;;FA;;;ME)(A;;FW;;;WD)"));
  EXPECT_EQ(platform::library::LoadNarrow(Narrow(path).c_str()), nullptr);
  EXPECT_EQ(platform::library::LoadNarrow(scratch_.Path(L"missing.dll").c_str()), nullptr);
}

// ---------------------------------------------------------------------------
// The ownership check on security descriptors set and read back.

TEST(FileTrustTest, VerdictsFollowTheOwnerAndWhatTheDaclsGrant) {
  struct Case {
    const char* name;
    // The tables use SDDL: D:P is a protected DACL, FA full access, FR reading, FW writing, WD
    // everyone. OICI passes an entry on to the files and folders inside.
    const wchar_t* file_dacl;
    const wchar_t* folder_dacl;  // of the folder holding the file
    const wchar_t* above_dacl;   // of the folder above that; null: as created
    std::string problem;  // "F" stands for the file's path, "D" for its folder's, "A" for the one above
  } cases[] = {
      {"owner only", L"D:P(A;;FA;;;ME)", L"D:P(A;OICI;FA;;;ME)", nullptr, ""},
      {"everyone reads", L"D:P(A;;FA;;;ME)(A;;FR;;;WD)", L"D:P(A;OICI;FA;;;ME)(A;OICI;FR;;;WD)",
       L"D:P(A;OICI;FA;;;ME)(A;OICI;FR;;;WD)", ""},
      {"everyone writes the file", L"D:P(A;;FA;;;ME)(A;;FW;;;WD)", L"D:P(A;OICI;FA;;;ME)", nullptr,
       "F may be written by other users"},
      {"everyone writes the folder", L"D:P(A;;FA;;;ME)", L"D:P(A;OICI;FA;;;ME)(A;OICI;FA;;;WD)", nullptr,
       "the folder D may be written by other users"},
      {"everyone writes a folder further up", L"D:P(A;;FA;;;ME)", L"D:P(A;OICI;FA;;;ME)",
       L"D:P(A;OICI;FA;;;ME)(A;OICI;FA;;;WD)", "the folder A may be written by other users"},
      {"all three: the file comes first", L"D:P(A;;FA;;;ME)(A;;FA;;;WD)",
       L"D:P(A;OICI;FA;;;ME)(A;OICI;FA;;;WD)", L"D:P(A;OICI;FA;;;ME)(A;OICI;FA;;;WD)",
       "F may be written by other users"},
  };
  for (const Case& c : cases) {
    Scratch scratch;
    std::wstring above = scratch.At(L"games");
    std::wstring folder = above + L"\\sky";
    CreateDirectoryW(above.c_str(), nullptr);
    CreateDirectoryW(folder.c_str(), nullptr);
    std::wstring file = folder + L"\\npvtxact.dll";
    ASSERT_TRUE(WriteText(file, "MZ"));
    // The file is set before its folders. Its protected DACL keeps the OICI entries of the
    // folders, set afterwards, from spreading to it; without that, the case with the writable
    // folder would have a writable file too and report the file.
    ASSERT_TRUE(SetDacl(file, c.file_dacl)) << c.name;
    ASSERT_TRUE(SetDacl(folder, c.folder_dacl)) << c.name;
    if (c.above_dacl) {
      ASSERT_TRUE(SetDacl(above, c.above_dacl)) << c.name;
    }
    std::string expected = c.problem;
    // Puts the real path in place of the letter: substr(1) keeps " may be written by other users".
    // For the folders below, "the folder " has 11 characters and the letter is the twelfth, so
    // substr(12) goes on right after it.
    if (expected.rfind("F ", 0) == 0) expected = Narrow(file) + expected.substr(1);
    if (expected.rfind("the folder D ", 0) == 0)
      expected = "the folder " + Narrow(folder) + expected.substr(12);
    if (expected.rfind("the folder A ", 0) == 0)
      expected = "the folder " + Narrow(above) + expected.substr(12);

    platform::file_trust::Verdict verdict = platform::file_trust::Check(Narrow(file).c_str());
    EXPECT_TRUE(verdict.exists) << c.name;
    EXPECT_EQ(verdict.problem, expected) << c.name;
    // The short question has to agree with the full verdict: yes exactly where the problem text is
    // empty.
    EXPECT_EQ(platform::file_trust::IsSafeToLoad(Narrow(file).c_str()), expected.empty()) << c.name;
  }
}

TEST(FileTrustTest, AFolderOrNothingAtThePathIsNoLibrary) {
  Scratch scratch;
  std::wstring folder = scratch.At(L"lib");
  CreateDirectoryW(folder.c_str(), nullptr);
  platform::file_trust::Verdict verdict = platform::file_trust::Check(Narrow(folder).c_str());
  // exists tells that something is at the path, not that it is a library. A folder therefore has
  // exists true together with a problem.
  EXPECT_TRUE(verdict.exists);
  EXPECT_EQ(verdict.problem, Narrow(folder) + " is not a regular file");
  verdict = platform::file_trust::Check(scratch.Path(L"missing.dll").c_str());
  EXPECT_FALSE(verdict.exists);
  // A missing file has to be untrusted as well, so a caller who asks only Trusted() does not take
  // it for a good one.
  EXPECT_FALSE(verdict.Trusted());
  // Either separator: the path is shown in the system's form.
  ASSERT_TRUE(WriteText(folder + L"\\x.dll", "MZ"));
  ASSERT_TRUE(SetDacl(folder + L"\\x.dll", L"D:P(A;;FA;;;ME)(A;;FW;;;WD)"));
  std::string forward = Narrow(folder) + "/x.dll";
  EXPECT_EQ(platform::file_trust::Check(forward.c_str()).problem,
            Narrow(folder) + "\\x.dll may be written by other users");
}

// An entry for a SID that is neither the user nor a system account. Wine
// keeps only what Unix permissions can say and drops such an entry; the test
// then says so.
TEST(FileTrustTest, AnotherAccountThatMayWriteIsRefused) {
  Scratch scratch;
  std::wstring file = scratch.At(L"npvtxact.dll");
  ASSERT_TRUE(WriteText(file, "MZ"));
  ASSERT_TRUE(SetDacl(file, L"D:P(A;;FA;;;ME)(A;;FW;;;S-1-5-21-1-2-3-4242)"));
  bool kept = false;
  // Looks at what the system really stored, because SetDacl can succeed although the entry was
  // dropped.
  for (const Entry& entry : AllowedEntries(file)) kept = kept || entry.sid == L"S-1-5-21-1-2-3-4242";
  if (!kept) GTEST_SKIP() << "this system does not keep an entry for a made-up account";
  EXPECT_EQ(platform::file_trust::Check(Narrow(file).c_str()).problem,
            Narrow(file) + " may be written by other users");
}

// ---------------------------------------------------------------------------
// Files.

TEST(FilesTest, ReplaceMovesOverAnExistingFile) {
  Scratch scratch;
  ASSERT_TRUE(WriteText(scratch.At(L"new"), "new"));
  ASSERT_TRUE(WriteText(scratch.At(L"old"), "old"));
  EXPECT_TRUE(platform::files::Replace(scratch.Path(L"new").c_str(), scratch.Path(L"old").c_str()));
  EXPECT_EQ(ReadText(scratch.At(L"old")), "new");
  EXPECT_FALSE(Exists(scratch.At(L"new")));
  // A successful call need not reset errno, so it is cleared before each call that is expected to
  // fail; otherwise a code left from earlier could pass for the new one.
  errno = 0;
  EXPECT_FALSE(platform::files::Replace(scratch.Path(L"new").c_str(), scratch.Path(L"old").c_str()));
  // 2 is ENOENT: the source was moved away by the first Replace.
  EXPECT_EQ(errno, 2);
}

TEST(FilesTest, RenameRefusesAnExistingTarget) {
  Scratch scratch;
  ASSERT_TRUE(WriteText(scratch.At(L"a"), "a"));
  ASSERT_TRUE(WriteText(scratch.At(L"b"), "b"));
  errno = 0;
  EXPECT_FALSE(platform::files::Rename(scratch.Path(L"a").c_str(), scratch.Path(L"b").c_str()));
  // 17 is EEXIST. Unlike Replace, Rename must leave both files as they were, which the next two
  // lines check.
  EXPECT_EQ(errno, 17);
  EXPECT_EQ(ReadText(scratch.At(L"a")), "a");
  EXPECT_EQ(ReadText(scratch.At(L"b")), "b");
  EXPECT_TRUE(platform::files::Rename(scratch.Path(L"a").c_str(), scratch.Path(L"c").c_str()));
  EXPECT_EQ(ReadText(scratch.At(L"c")), "a");
}

TEST(FilesTest, TheReadOnlyAttributeBlocksWritingUntilCleared) {
  Scratch scratch;
  std::wstring file = scratch.At(L"locked.txt");
  std::string path = Narrow(file);
  ASSERT_TRUE(WriteText(file, "kept"));
  ASSERT_TRUE(SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
  auto attributes = platform::files::GetAttributes(path.c_str());
  ASSERT_TRUE(attributes);
  EXPECT_TRUE(attributes->read_only);
  EXPECT_FALSE(attributes->directory);
  // Emptying and appending are both refused. 13 is EACCES, the same code RemoveFile has to give
  // below.
  for (const char* mode : {"wb", "ab+"}) {
    errno = 0;
    EXPECT_EQ(platform::files::Open(path.c_str(), mode), nullptr) << mode;
    EXPECT_EQ(errno, 13) << mode;
  }
  errno = 0;
  EXPECT_FALSE(platform::files::RemoveFile(path.c_str()));
  EXPECT_EQ(errno, 13);
  EXPECT_EQ(ReadText(file), "kept");

  EXPECT_TRUE(platform::files::ClearAttributes(path.c_str()));
  // Hidden was set along with read-only to show that ClearAttributes takes away more than the flag
  // that blocks writing.
  EXPECT_EQ(GetFileAttributesW(file.c_str()) & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN), 0u);
  EXPECT_FALSE(platform::files::GetAttributes(path.c_str())->read_only);
  EXPECT_TRUE(platform::files::ClearAttributes(path.c_str()));  // nothing left to clear
  EXPECT_TRUE(platform::files::RemoveFile(path.c_str()));
  errno = 0;
  EXPECT_FALSE(platform::files::GetAttributes(path.c_str()));
  EXPECT_EQ(errno, 2);
}

TEST(FilesTest, ReadingRefusesAnythingButAFile) {
  Scratch scratch;
  CreateDirectoryW(scratch.At(L"folder").c_str(), nullptr);
  struct Case {
    std::string path;
    // 13 is EACCES, for something that exists but is no regular file; 2 is ENOENT. Windows has
    // separate errors for a missing file and a missing folder on the way, and both have to arrive
    // as ENOENT.
    int code;
  } cases[] = {
      {scratch.Path(L"folder"), 13},
      {"NUL", 13},  // a device
      {scratch.Path(L"missing"), 2},
      {scratch.Path(L"no such folder\\missing"), 2},
  };
  for (const Case& c : cases) {
    errno = 0;
    EXPECT_EQ(platform::files::Open(c.path.c_str(), "rb"), nullptr) << c.path;
    EXPECT_EQ(errno, c.code) << c.path;
  }
  EXPECT_EQ(platform::files::GetKind(scratch.Path(L"folder").c_str()), platform::files::Kind::kOther);
  EXPECT_EQ(platform::files::GetKind(scratch.Path(L"missing").c_str()), platform::files::Kind::kNothing);
  // A folder is never removed to make room for a file.
  errno = 0;
  // Opening for writing replaces what is at the path, so the refusal has to come before anything
  // is taken away.
  EXPECT_EQ(platform::files::Open(scratch.Path(L"folder").c_str(), "wb"), nullptr);
  EXPECT_EQ(errno, 13);
  EXPECT_TRUE(Exists(scratch.At(L"folder")));
}

TEST(FilesTest, StreamsWriteAFreshFileAppendSeekAndTellTheSize) {
  Scratch scratch;
  std::string path = scratch.Path(L"data.bin");
  ASSERT_TRUE(WriteText(scratch.At(L"data.bin"), "old content, longer"));
  EXPECT_EQ(platform::files::GetKind(path.c_str()), platform::files::Kind::kRegularFile);

  std::FILE* stream = platform::files::Open(path.c_str(), "wb");
  ASSERT_NE(stream, nullptr);
  // Shared with no one while it is written.
  EXPECT_EQ(_wfopen(scratch.At(L"data.bin").c_str(), L"rb"), nullptr);
  std::fputs("0123456789", stream);
  // The ten characters may still be in the stream's buffer, as nothing has flushed them yet. Size
  // has to count them all the same.
  EXPECT_EQ(platform::files::Size(stream), 10);
  std::fclose(stream);
  EXPECT_EQ(ReadText(scratch.At(L"data.bin")), "0123456789");

  stream = platform::files::Open(path.c_str(), "ab+");
  ASSERT_NE(stream, nullptr);
  std::fputs("ab", stream);
  EXPECT_EQ(platform::files::Size(stream), 12);
  // On a stream open for both, C requires a seek or flush between writing and reading. The file
  // now holds "0123456789ab", 12 bytes, so 4 before the end is offset 8, where "89ab" starts.
  EXPECT_EQ(platform::files::Seek(stream, -4, SEEK_END), 0);
  // The fifth byte stays zero and ends the string for the comparison.
  char read[5] = {};
  EXPECT_EQ(std::fread(read, 1, 4, stream), 4u);
  EXPECT_STREQ(read, "89ab");
  std::fclose(stream);

  stream = platform::files::Open(path.c_str(), "rb");
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(platform::files::Seek(stream, 3, SEEK_SET), 0);
  // Counts from the position reached before: 3 + 2 = 5, where the digit 5 stands.
  EXPECT_EQ(platform::files::Seek(stream, 2, SEEK_CUR), 0);
  EXPECT_EQ(std::fgetc(stream), '5');
  EXPECT_EQ(platform::files::Size(stream), 12);
  std::fclose(stream);
}

TEST(FilesTest, FoldersCopiesAndOwnerOnlyAccess) {
  Scratch scratch;
  std::string folder = scratch.Path(L"made");
  EXPECT_TRUE(platform::files::MakeFolder(folder.c_str()));
  errno = 0;
  EXPECT_FALSE(platform::files::MakeFolder(folder.c_str()));
  EXPECT_EQ(errno, 17);
  errno = 0;
  // Just the last folder of a path is made. With its parent missing the call fails with ENOENT
  // instead of creating both.
  EXPECT_FALSE(platform::files::MakeFolder(scratch.Path(L"no such\\made").c_str()));
  EXPECT_EQ(errno, 2);

  ASSERT_TRUE(WriteText(scratch.At(L"from"), "copied"));
  // Longer than the source, so that an overwrite which did not shorten the file would leave a
  // visible tail.
  ASSERT_TRUE(WriteText(scratch.At(L"to"), "replaced, and longer"));
  EXPECT_TRUE(platform::files::Copy(scratch.Path(L"from").c_str(), scratch.Path(L"to").c_str()));
  EXPECT_EQ(ReadText(scratch.At(L"to")), "copied");
  errno = 0;
  EXPECT_FALSE(platform::files::Copy(scratch.Path(L"missing").c_str(), scratch.Path(L"to").c_str()));
  EXPECT_EQ(errno, 2);

  // Opens the file to everyone first, so that RestrictToOwner has a grant to take away.
  ASSERT_TRUE(SetDacl(scratch.At(L"to"), L"D:P(A;;FA;;;ME)(A;;FA;;;WD)"));
  EXPECT_TRUE(platform::files::RestrictToOwner(scratch.Path(L"to").c_str()));
  ExpectOnlyUser(scratch.At(L"to"));
}

// ---------------------------------------------------------------------------
// The private copy.

bool IsRandomPart(const std::string& text) {
  if (text.size() != 6) return false;
  // The cast matters for bytes above 0x7F: isalnum is undefined for negative values, and char may
  // be signed.
  for (char c : text)
    if (!std::isalnum(static_cast<unsigned char>(c))) return false;
  return true;
}

TEST(PrivateCopyTest, MakesAnOwnerOnlyFolderWithTheCopyAndRemovesBoth) {
  Scratch scratch;
  std::string program = Narrow(BesideTests(L"echo_child.exe"));
  // Declared outside the block so that the names outlive both PrivateCopy objects, whose
  // destructors remove the folders at its end.
  std::wstring folder, path;
  {
    // The folder is given with a closing backslash here and without one for the second copy. The
    // prefix below expects a single separator, so the joined path must not have two.
    platform::PrivateCopy copy = platform::PrivateCopy::Make(
        program.c_str(), (scratch.Folder() + "\\").c_str(), "uninstaller-4242", "uninstaller-4242.exe");
    ASSERT_FALSE(copy.IsEmpty());
    folder = Wide(copy.GetFolder());
    path = Wide(copy.GetPath());
    std::string prefix = scratch.Folder() + "\\uninstaller-4242-";
    ASSERT_EQ(copy.GetFolder().rfind(prefix, 0), 0u) << copy.GetFolder();
    EXPECT_TRUE(IsRandomPart(copy.GetFolder().substr(prefix.size()))) << copy.GetFolder();
    EXPECT_EQ(copy.GetPath(), copy.GetFolder() + "\\uninstaller-4242.exe");
    EXPECT_EQ(ReadText(path), ReadText(BesideTests(L"echo_child.exe")));
    ExpectOnlyUser(folder);
    // Another run names another folder.
    platform::PrivateCopy other = platform::PrivateCopy::Make(program.c_str(), scratch.Folder().c_str(),
                                                              "uninstaller-4242", "uninstaller-4242.exe");
    ASSERT_FALSE(other.IsEmpty());
    // Both copies use the same prefix and the same target folder, so the random part alone sets
    // them apart.
    EXPECT_NE(other.GetFolder(), copy.GetFolder());
  }
  EXPECT_FALSE(Exists(path));
  EXPECT_FALSE(Exists(folder));
}

TEST(PrivateCopyTest, AFailedCopyLeavesNothingBehind) {
  Scratch scratch;
  std::string program = Narrow(BesideTests(L"echo_child.exe"));
  // The first case fails at the source. In the second the source is good but the copy's name leads
  // into a folder that does not exist, so a private folder already made by then has to be removed
  // again.
  struct Case {
    std::string program;
    const char* copy_name;
  } cases[] = {
      {scratch.Path(L"missing.exe"), "copy.exe"},
      {program, "no such folder\\copy.exe"},
  };
  for (const Case& c : cases) {
    platform::PrivateCopy copy =
        platform::PrivateCopy::Make(c.program.c_str(), scratch.Folder().c_str(), "run-1", c.copy_name);
    EXPECT_TRUE(copy.IsEmpty()) << c.copy_name;
    WIN32_FIND_DATAW entry{};
    // The random part is not known here, so the search is for any folder that starts with the
    // prefix.
    HANDLE find = FindFirstFileW(scratch.At(L"run-1-*").c_str(), &entry);
    EXPECT_EQ(find, INVALID_HANDLE_VALUE) << "left behind: " << Narrow(entry.cFileName);
    if (find != INVALID_HANDLE_VALUE) FindClose(find);
  }
}

TEST(PrivateCopyTest, RemovePrivateCopyTakesOnlyAPrivateFolderAndItsProgram) {
  Scratch scratch;
  std::string program = Narrow(BesideTests(L"echo_child.exe"));
  auto kept_copy = [&](const char* prefix) {
    platform::PrivateCopy copy =
        platform::PrivateCopy::Make(program.c_str(), scratch.Folder().c_str(), prefix, "run.exe");
    EXPECT_FALSE(copy.IsEmpty()) << prefix;
    // The names are taken before the object goes out of scope. Keep() then makes the destructor
    // leave folder and copy on disk, as if the process that made them had ended.
    std::pair<std::string, std::string> made(copy.GetPath(), copy.GetFolder());
    copy.Keep();
    return made;
  };
  auto [path, folder] = kept_copy("run-7");
  // Not directly in the folder: nothing goes.
  EXPECT_FALSE(platform::RemovePrivateCopy(path.c_str(), scratch.Folder().c_str()));
  EXPECT_FALSE(platform::RemovePrivateCopy(program.c_str(), folder.c_str()));
  // A folder others may enter: nothing goes.
  auto [shared_path, shared_folder] = kept_copy("run-8");
  // Reading by others is already enough for a refusal, although they could not change anything in
  // the folder.
  ASSERT_TRUE(SetDacl(Wide(shared_folder), L"D:P(A;OICI;FA;;;ME)(A;OICI;FR;;;WD)"));
  EXPECT_FALSE(platform::RemovePrivateCopy(shared_path.c_str(), shared_folder.c_str()));
  EXPECT_TRUE(Exists(Wide(shared_path)));

  // The tests do not run from a private copy, so there is no folder to name.
  EXPECT_EQ(platform::GetPrivateCopyFolder(), "");
  EXPECT_TRUE(Exists(Wide(path)));
  // The closing slash, and a forward one at that, must not make the file look as if it were
  // outside the folder.
  EXPECT_TRUE(platform::RemovePrivateCopy(path.c_str(), (folder + "/").c_str()));
  EXPECT_FALSE(Exists(Wide(path)));
  EXPECT_FALSE(Exists(Wide(folder)));
  // The same call again finds nothing to remove and reports that as false.
  EXPECT_FALSE(platform::RemovePrivateCopy(path.c_str(), folder.c_str()));
}

TEST(PrivateCopyTest, LeftoversOfEarlierRunsGoAndEverythingElseStays) {
  Scratch scratch;
  std::string program = Narrow(BesideTests(L"echo_child.exe"));
  auto kept_copy = [&](const char* prefix) {
    platform::PrivateCopy copy =
        platform::PrivateCopy::Make(program.c_str(), scratch.Folder().c_str(), prefix, "uninstaller.exe");
    EXPECT_FALSE(copy.IsEmpty()) << prefix;
    std::wstring folder = Wide(copy.GetFolder());
    copy.Keep();
    return folder;
  };
  std::wstring earlier = kept_copy("Uninstaller-1234");
  // Has the right form but another base name, so a clean-up for "Uninstaller" must pass it by.
  std::wstring other_program = kept_copy("Updater-1234");
  // Named like a leftover, but others may enter it.
  std::wstring shared = kept_copy("Uninstaller-99");
  ASSERT_TRUE(SetDacl(shared, L"D:P(A;OICI;FA;;;ME)(A;OICI;FA;;;WD)"));
  // Not of the form base-pid-random.
  std::vector<std::wstring> foreign = {scratch.At(L"Uninstaller-notes"), scratch.At(L"Uninstaller-1234-abc"),
                                       scratch.At(L"Uninstaller-x-AbCdEf")};
  for (const std::wstring& folder : foreign) {
    CreateDirectoryW(folder.c_str(), nullptr);
    // These folders get the same owner-only access as real copies, so that nothing but their names
    // can save them: one has no random part, one has 3 characters instead of 6, and one has "x"
    // where the process id belongs.
    ASSERT_TRUE(SetDacl(folder, L"D:P(A;OICI;FA;;;ME)"));
    ASSERT_TRUE(WriteText(folder + L"\\keep.txt", "mine"));
  }

  // The result is the number of folders removed: of the six that exist just "Uninstaller-1234"
  // qualifies, and the second call below finds none.
  EXPECT_EQ(platform::RemoveLeftoverPrivateCopies((scratch.Folder() + "\\").c_str(), "Uninstaller"), 1);
  EXPECT_FALSE(Exists(earlier));
  for (const std::wstring& folder : {other_program, shared}) EXPECT_TRUE(Exists(folder)) << Narrow(folder);
  for (const std::wstring& folder : foreign)
    EXPECT_EQ(ReadText(folder + L"\\keep.txt"), "mine") << Narrow(folder);
  EXPECT_EQ(platform::RemoveLeftoverPrivateCopies(scratch.Folder().c_str(), "Uninstaller"), 0);
}

// The running copy: its own folder is skipped, and it cannot remove its own
// file, which a later run then takes.
TEST(PrivateCopyTest, ARunningCopyKeepsItsOwnFolderAndALaterRunRemovesIt) {
  Scratch scratch;
  std::string program = Narrow(BesideTests(L"echo_child.exe"));
  auto kept_copy = [&](const char* prefix) {
    platform::PrivateCopy copy =
        platform::PrivateCopy::Make(program.c_str(), scratch.Folder().c_str(), prefix, "echo_child.exe");
    EXPECT_FALSE(copy.IsEmpty()) << prefix;
    std::string path = copy.GetPath();
    copy.Keep();
    return path;
  };
  std::string earlier = kept_copy("echo_child-11");
  std::string running = kept_copy("echo_child-22");
  std::wstring out = scratch.At(L"out.txt");
  // The program handed over is one of the two kept copies itself; it gets the file for its report
  // and the folder to clean up.
  std::string line = "\"" + running + "\" --leftovers \"" + Narrow(out) + "\" \"" + scratch.Folder() + "\"";
  ASSERT_TRUE(platform::CurrentProcessLauncher().HandOver(running.c_str(), line.c_str(),
                                                          scratch.Folder().c_str(), ""));
  // The 1 fits the earlier copy, whose folder is checked next; the second line fits the running
  // one, whose file still exists below.
  EXPECT_EQ(WaitForFile(out), "1\nstill here\n");
  EXPECT_FALSE(Exists(FolderOf(Wide(earlier))));
  std::wstring running_folder = FolderOf(Wide(running));
  EXPECT_TRUE(Exists(Wide(running)));

  // Once it has ended, the next run takes it.
  for (int waited = 0; waited < 30000; waited += 20) {
    if (platform::RemoveLeftoverPrivateCopies(scratch.Folder().c_str(), "echo_child") == 1) break;
    Sleep(20);
  }
  EXPECT_FALSE(Exists(running_folder));
}

// ---------------------------------------------------------------------------
// Text, clocks, the lock, calendar times, the system's version.

std::u16string ToUtf16(const std::string& in) {
  // The first call has no buffer and returns the number of units needed, the second fills them in.
  // With the size given instead of -1, no terminator is counted.
  int n = platform::Utf8ToUtf16(in.data(), static_cast<int>(in.size()), nullptr, 0);
  std::u16string out(static_cast<size_t>(n), u'\0');
  // For an empty text n is 0 and there is nothing to convert.
  if (n) platform::Utf8ToUtf16(in.data(), static_cast<int>(in.size()), out.data(), n);
  return out;
}

TEST(TextTest, MalformedInputBecomesReplacementCharacters) {
  // A sequence cut short gives one replacement for all its bytes, as in E2 82. C0 can never begin
  // a character, so in C0 AF each of the two bytes gets its own.
  struct Case {
    std::string in;
    std::u16string out;
  } cases[] = {
      {"abc", u"abc"},
      {"\xC3\xA9", u"\u00E9"},
      {"\xF0\x9F\x8E\xAE", u"\U0001F3AE"},
      {"\xFF", u"\uFFFD"},
      {"\xC3", u"\uFFFD"},
      {"\xE2\x82", u"\uFFFD"},
      {"\xC0\xAF", u"\uFFFD\uFFFD"},
      {"a\x80z", u"a\uFFFDz"},
      // An encoded surrogate (ED A0 80) is left out: Windows reads it as
      // three replacements, Wine 8 as two.
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ToUtf16(c.in), c.out) << c.in;
    EXPECT_EQ(platform::Utf8ToUtf16(std::string_view(c.in)), c.out) << c.in;
  }
  // A high surrogate not followed by a low one, and a low one on its own. Each turns into U+FFFD,
  // in UTF-8 EF BF BD. The expected text is split before "a" because that letter is also a hex
  // digit and would be read into the escape.
  const char16_t lone[] = {0xD800, u'a', 0xDC00};
  EXPECT_EQ(platform::Utf16ToUtf8(std::u16string_view(lone, 3)),
            "\xEF\xBF\xBD"
            "a\xEF\xBF\xBD");
  EXPECT_EQ(platform::Utf16ToUtf8(u"\U0001F3AE\u00E9"), "\xF0\x9F\x8E\xAE\xC3\xA9");
}

TEST(TextTest, LengthsFollowTheWindowsShape) {
  EXPECT_EQ(platform::Utf8ToUtf16("ab", -1, nullptr, 0), 3);  // terminator counted
  char16_t small[1];
  // A buffer that is too small gives 0 and not a partial count. With a size of 0 and a buffer
  // present it is the same: that is no question for the length, which takes a null buffer.
  EXPECT_EQ(platform::Utf8ToUtf16("ab", -1, small, 1), 0);  // does not fit
  EXPECT_EQ(platform::Utf8ToUtf16("ab", -1, small, 0), 0);
  // The letter takes two bytes in UTF-8, and -1 adds the terminator: 3.
  EXPECT_EQ(platform::Utf16ToUtf8(u"\u00E9", -1, nullptr, 0), 3);
  char out[3];
  EXPECT_EQ(platform::Utf16ToUtf8(u"\u00E9", -1, out, 3), 3);
  EXPECT_EQ(std::string(out), "\xC3\xA9");
  EXPECT_EQ(platform::Utf16ToUtf8(nullptr, -1, nullptr, 0), 0);
  EXPECT_EQ(platform::Utf8ToUtf16("", 0, nullptr, 0), 0);
}

TEST(ClockTest, TheSystemTimeAndAMonotonicClock) {
  platform::Clock& clock = platform::Service<platform::Clock>::Default();
  int64_t now = clock.NowMilliseconds();
  int64_t seconds = static_cast<int64_t>(std::time(nullptr));
  // time() counts whole seconds and is read a moment after the clock, so the two may differ a
  // little without being wrong.
  EXPECT_LE(std::llabs(now / 1000 - seconds), 2) << now;
  int64_t previous = clock.MonotonicMilliseconds();
  for (int i = 0; i < 1000; ++i) {
    int64_t next = clock.MonotonicMilliseconds();
    // Equal readings are allowed, as the loop can run faster than the clock advances; going back
    // is not.
    ASSERT_GE(next, previous);
    previous = next;
  }
  clock.Sleep(30);
  // previous is the last reading before the sleep. The 5 ms of slack are for a wait that ends
  // slightly early against this clock.
  EXPECT_GE(clock.MonotonicMilliseconds() - previous, 25);
}

TEST(LockTest, TheHolderMayLockAgainAndOthersWait) {
  platform::RecursiveLock lock;
  lock.Lock();
  EXPECT_TRUE(lock.TryLock());  // recursive
  bool other_got_it = true;
  // The attempt has to come from another thread, since the holder itself would succeed. The
  // variable starts as true so that false can only come from the thread, and join() makes its
  // value readable here.
  std::thread([&] { other_got_it = lock.TryLock(); }).join();
  EXPECT_FALSE(other_got_it);
  // One unlock for each of the two locks taken; after just one the other thread would still be
  // shut out.
  lock.Unlock();
  lock.Unlock();
  std::thread([&] {
    other_got_it = lock.TryLock();
    // The lock belongs to the thread that took it, so it is given back there, before that thread
    // ends.
    if (other_got_it) lock.Unlock();
  }).join();
  EXPECT_TRUE(other_got_it);
}

// In winter: Wine's C runtime takes the daylight-saving rules for a TZ text
// from the system's own zone once it has read that, where Windows always
// applies the US rules; standard time is the same in both.
TEST(TimeTest, CalendarTimesInTheRuntimesZoneForms) {
  const int64_t instant = 1704164400;  // 2024-01-02 03:00:00 UTC, a Tuesday
  platform::CalendarTime utc;
  ASSERT_TRUE(platform::BreakDownUniversal(instant, utc));
  // The fields count like those of struct tm: years from 1900, months and days of the year from 0,
  // weekdays from Sunday as 0. So 2024 is 124, January 0, Tuesday 2, and 2 January is day 1 of the
  // year.
  EXPECT_EQ(utc.year, 124);
  EXPECT_EQ(utc.month, 0);
  EXPECT_EQ(utc.day, 2);
  EXPECT_EQ(utc.hour, 3);
  EXPECT_EQ(utc.minute, 0);
  EXPECT_EQ(utc.weekday, 2);
  EXPECT_EQ(utc.yearday, 1);

  struct Case {
    // The number in a TZ text is the hours to add to local time to get UTC. From 03:00 on the 2nd,
    // EST5EDT goes back 5 hours to 22:00 on the 1st, and JST-9 goes forward to 12:00.
    const char* zone;
    int day, hour;
  } cases[] = {{"UTC0", 2, 3}, {"EST5EDT", 1, 22}, {"PST8PDT", 1, 19}, {"JST-9", 2, 12}};
  for (const Case& c : cases) {
    platform::SetLocalTimeZone(c.zone);
    platform::CalendarTime local;
    ASSERT_TRUE(platform::BreakDownLocal(instant, local)) << c.zone;
    EXPECT_EQ(local.day, c.day) << c.zone;
    EXPECT_EQ(local.hour, c.hour) << c.zone;
    EXPECT_EQ(local.daylight, 0) << c.zone;
    int64_t made = 0;
    // As with mktime, -1 leaves it to the conversion to find out whether daylight-saving time
    // applies. The way back has to arrive at the same instant.
    local.daylight = -1;
    ASSERT_TRUE(platform::MakeLocalTime(local, made)) << c.zone;
    EXPECT_EQ(made, instant) << c.zone;
  }
  // Without this call the last zone of the loop, JST-9, would stay set for whatever runs
  // afterwards.
  platform::SetLocalTimeZone(nullptr);
  // The UTC calendar reaches before 1970 and past 3000, where the C
  // runtime's stops.
  const struct {
    // Times before 1970 need days rounded down: -1 is second 86399 of day -1, hour 23. Plain
    // integer division would give day 0. The years again count from 1900, so 1601 is -299 and
    // 12344 is 10444; the last day is 364, or 365 in a leap year.
    int64_t time;
    int year, month, day, hour, weekday, yearday;
  } universal[] = {
      {-1, 69, 11, 31, 23, 3, 364},              // Wed 31 Dec 1969 23:59:59
      {-11644473600, -299, 0, 1, 0, 1, 0},       // Mon 1 Jan 1601
      {951782400, 100, 1, 29, 0, 2, 59},         // Tue 29 Feb 2000
      {253402300799, 8099, 11, 31, 23, 5, 364},  // Fri 31 Dec 9999 23:59:59
      {327403296000, 10444, 11, 31, 0, 0, 365},  // Sun 31 Dec 12344 (a leap year)
  };
  for (const auto& row : universal) {
    ASSERT_TRUE(platform::BreakDownUniversal(row.time, utc)) << row.time;
    EXPECT_EQ(utc.year, row.year) << row.time;
    EXPECT_EQ(utc.month, row.month) << row.time;
    EXPECT_EQ(utc.day, row.day) << row.time;
    EXPECT_EQ(utc.hour, row.hour) << row.time;
    EXPECT_EQ(utc.weekday, row.weekday) << row.time;
    EXPECT_EQ(utc.yearday, row.yearday) << row.time;
  }
}

TEST(SystemVersionTest, TheSystemReportsTheNewerFamily) {
  int major = platform::Service<platform::SystemVersion>::Default().GetMajorVersion();
  // Major version 6 covers Windows Vista to 8.1, while Windows 10 and 11 both report 10.
  EXPECT_GE(major, 6);
  EXPECT_LE(major, 10);
}

}  // namespace
