// The system's registry, the user's proxy bypass list, the known folders and
// the run's log on Windows: keys written with the registry's own calls and
// read back through the platform layer, real folders, the real log file.

#include "platform/registry.h"

#include <windows.h>

#include <aclapi.h>
#include <objbase.h>
#include <sddl.h>
#include <shlobj.h>
// The interface's GetTempPath is not the system's A/W macro.
#undef GetTempPath

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>
#include <cwchar>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/known_folders.h"
#include "platform/log_file.h"
#include "platform/win32/wide_text.h"

namespace {

namespace registry = platform::registry;
namespace known_folders = platform::known_folders;
namespace log_file = platform::log_file;
using platform::win32::Narrow;
using platform::win32::Wide;
using ::testing::ContainsRegex;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;

// Ignored on Windows; the program names its file this way elsewhere.
constexpr registry::FileLocation kLocation{"VELTRANE_REGISTRY", "Veltrane"};

constexpr wchar_t kInternetSettings[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";

struct Opened {
  registry::Key key;
  ~Opened() { registry::CloseKey(key); }
};

// A name no other run uses at the same time.
std::wstring UniqueName() {
  return std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(GetTickCount64());
}

// A key created for the test and deleted with everything below it.
class ScopedTestKey {
 public:
  ScopedTestKey(HKEY root, std::wstring path) : root_(root), path_(std::move(path)) {
    EXPECT_EQ(RegCreateKeyExW(root_, path_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key_, nullptr),
              ERROR_SUCCESS);
  }
  ~ScopedTestKey() {
    RegCloseKey(key_);
    RegDeleteTreeW(root_, path_.c_str());
    RegDeleteKeyW(root_, path_.c_str());
  }
  ScopedTestKey(const ScopedTestKey&) = delete;
  ScopedTestKey& operator=(const ScopedTestKey&) = delete;

  HKEY get() const { return key_; }
  std::string path() const { return Narrow(path_); }

  void SetString(const wchar_t* name, DWORD type, const std::wstring& text) {
    ASSERT_EQ(RegSetValueExW(key_, name, 0, type, reinterpret_cast<const BYTE*>(text.c_str()),
                             static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
  }
  void SetBytes(const wchar_t* name, DWORD type, const std::string& bytes) {
    ASSERT_EQ(RegSetValueExW(key_, name, 0, type, reinterpret_cast<const BYTE*>(bytes.data()),
                             static_cast<DWORD>(bytes.size())),
              ERROR_SUCCESS);
  }

 private:
  HKEY root_;
  std::wstring path_;
  HKEY key_ = nullptr;
};

// UTF-16LE bytes of `text` with the NUL, as the registry stores string data.
std::string StoredText(const std::wstring& text) {
  std::string bytes;
  for (wchar_t c : text) {
    bytes += static_cast<char>(c & 0xFF);
    bytes += static_cast<char>(c >> 8);
  }
  return bytes + std::string(2, '\0');
}

TEST(RegistryWin32Test, ValuesWrittenByTheSystemReadBack) {
  ScopedTestKey key(HKEY_CURRENT_USER, L"Software\\VeltraneTest\\" + UniqueName());
  key.SetString(nullptr, REG_SZ, L"the default");
  key.SetString(L"Name", REG_SZ, L"Skyreach Demo \u00e9");
  key.SetString(L"Path", REG_EXPAND_SZ, L"%TEMP%\\x");
  key.SetBytes(L"Count", REG_DWORD, std::string("\x0a\0\0\0", 4));
  key.SetBytes(L"Bin", REG_BINARY, std::string("\x01\x00\xff", 3));
  HKEY child = nullptr;
  ASSERT_EQ(RegCreateKeyExW(key.get(), L"Child", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &child, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(child);

  Opened opened{registry::OpenKey(kLocation, registry::Root::kCurrentUser, key.path().c_str(),
                                  registry::Access::kRead)};
  ASSERT_NE(opened.key, nullptr);
  uint32_t sub_keys = 0, values = 0;
  ASSERT_TRUE(registry::QueryInfo(opened.key, sub_keys, values));
  EXPECT_EQ(sub_keys, 1u);
  EXPECT_EQ(values, 5u);

  struct Row {
    const char* name;
    uint32_t type;
    std::string data;
  } rows[] = {
      {"", registry::kString, StoredText(L"the default")},
      {"Name", registry::kString, StoredText(L"Skyreach Demo \u00e9")},
      {"name", registry::kString, StoredText(L"Skyreach Demo \u00e9")},  // no letter case
      {"Path", registry::kExpandString, StoredText(L"%TEMP%\\x")},       // not expanded
      {"Count", registry::kDword, std::string("\x0a\0\0\0", 4)},
      {"Bin", registry::kBinary, std::string("\x01\x00\xff", 3)},
  };
  for (const Row& row : rows) {
    uint32_t type = 0;
    std::string data;
    ASSERT_TRUE(registry::QueryValue(opened.key, row.name, type, data)) << row.name;
    EXPECT_EQ(type, row.type) << row.name;
    EXPECT_EQ(data, row.data) << row.name;
  }
  uint32_t type = 0;
  std::string data;
  EXPECT_FALSE(registry::QueryValue(opened.key, "Missing", type, data));
  EXPECT_FALSE(registry::QueryValue(nullptr, "Name", type, data));
  EXPECT_FALSE(registry::QueryInfo(nullptr, sub_keys, values));

  // Another letter case and doubled separators name the same key; the user
  // may change keys of his own.
  std::string loose = key.path();
  for (char& c : loose) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  loose = "\\" + loose.replace(loose.find('\\'), 1, "\\\\") + "\\";
  for (registry::Access access : {registry::Access::kRead, registry::Access::kAll}) {
    Opened again{registry::OpenKey(kLocation, registry::Root::kCurrentUser, loose.c_str(), access)};
    ASSERT_NE(again.key, nullptr) << loose;
    ASSERT_TRUE(registry::QueryValue(again.key, "Count", type, data));
    EXPECT_EQ(data, std::string("\x0a\0\0\0", 4));
  }
  EXPECT_EQ(registry::OpenKey(kLocation, registry::Root::kCurrentUser, (key.path() + "\\Nope").c_str(),
                              registry::Access::kRead),
            nullptr);
  EXPECT_EQ(registry::OpenKey(kLocation, registry::Root::kLocalMachine, key.path().c_str(),
                              registry::Access::kRead),
            nullptr);
}

// The plug-in's COM registration, where its folder is found.
TEST(RegistryWin32Test, AClassRegistrationReadsBackUnderTheClassesRoot) {
  GUID id;
  ASSERT_EQ(CoCreateGuid(&id), S_OK);
  wchar_t text[40];
  ASSERT_GT(StringFromGUID2(id, text, 40), 0);
  const std::wstring clsid = std::wstring(L"CLSID\\") + text;
  ScopedTestKey registration(HKEY_CLASSES_ROOT, clsid);
  HKEY icon = nullptr;
  ASSERT_EQ(RegCreateKeyExW(registration.get(), L"DefaultIcon", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &icon,
                            nullptr),
            ERROR_SUCCESS);
  const std::wstring value = L"C:\\Program Files\\Skyreach\\npvtxact.dll,0";
  ASSERT_EQ(RegSetValueExW(icon, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                           static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))),
            ERROR_SUCCESS);
  RegCloseKey(icon);

  Opened opened{registry::OpenKey(kLocation, registry::Root::kClassesRoot,
                                  (Narrow(clsid) + "\\DefaultIcon").c_str(), registry::Access::kRead)};
  ASSERT_NE(opened.key, nullptr);
  uint32_t type = 0;
  std::string data;
  ASSERT_TRUE(registry::QueryValue(opened.key, "", type, data));
  EXPECT_EQ(type, registry::kString);
  EXPECT_EQ(data, StoredText(value));
}

// ".reg" text is read the same way on Windows, without the registry.
TEST(RegistryWin32Test, TextKeysNeverTouchTheRegistry) {
  const std::string text =
      "Windows Registry Editor Version 5.00\r\n\r\n"
      "[HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings]\r\n"
      "\"ProxyEnable\"=dword:00000001\r\n"
      "\"ProxyServer\"=\"proxy.example:3128\"\r\n";
  Opened opened{registry::OpenKeyInText(text, registry::Root::kCurrentUser,
                                        "software\\microsoft\\windows\\currentversion\\internet settings")};
  ASSERT_NE(opened.key, nullptr);
  uint32_t sub_keys = 9, values = 0;
  ASSERT_TRUE(registry::QueryInfo(opened.key, sub_keys, values));
  EXPECT_EQ(sub_keys, 0u);
  EXPECT_EQ(values, 2u);
  uint32_t type = 0;
  std::string data;
  ASSERT_TRUE(registry::QueryValue(opened.key, "ProxyServer", type, data));
  EXPECT_EQ(data, StoredText(L"proxy.example:3128"));
  EXPECT_EQ(registry::OpenKeyInText(text, registry::Root::kCurrentUser, "Software\\Veltrane"), nullptr);
  registry::ForgetRegistryFileForTesting();  // nothing to forget
}

// The user's "ProxyOverride" value set for the test, and put back after.
class ProxyOverrideTest : public ::testing::Test {
 protected:
  ProxyOverrideTest() {
    EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kInternetSettings, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              &key_, nullptr),
              ERROR_SUCCESS);
    DWORD size = sizeof saved_;
    had_value_ = RegQueryValueExW(key_, L"ProxyOverride", nullptr, &saved_type_,
                                  reinterpret_cast<BYTE*>(saved_), &size) == ERROR_SUCCESS;
    saved_size_ = size;
  }
  ~ProxyOverrideTest() override {
    if (had_value_)
      RegSetValueExW(key_, L"ProxyOverride", 0, saved_type_, reinterpret_cast<const BYTE*>(saved_),
                     saved_size_);
    else
      RegDeleteValueW(key_, L"ProxyOverride");
    RegCloseKey(key_);
  }
  void Set(const char* list) {
    const std::wstring text = Wide(list);
    ASSERT_EQ(RegSetValueExW(key_, L"ProxyOverride", 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                             static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
  }

  HKEY key_ = nullptr;
  bool had_value_ = false;
  DWORD saved_type_ = 0;
  DWORD saved_size_ = 0;
  wchar_t saved_[4096] = {};
};

TEST_F(ProxyOverrideTest, TheBypassListAgainstTheHost) {
  struct Row {
    const char* list;
    const char* host;
    bool bypass;
  } rows[] = {
      {"", "example.com", false},
      {"example.com", "example.com", true},
      {"example.com", "www.example.com", false},  // the whole host, no suffixes
      {"*.example.com", "www.example.com", true},
      {"*.example.com", "a.b.example.com", true},
      {"*.example.com", "example.com", false},
      {"*.EXAMPLE.com", "www.Example.COM", true},  // no letter case
      {"ex*le.com", "example.com", true},
      {"ex*le.com", "exle.com", true},  // a star may stand for nothing
      {"ex*le.com", "example.org", false},
      {"*", "anything.example", true},
      {"<local>", "intranet", true},
      {"<local>", "intranet.example", false},
      {"<local>", "127.0.0.1", false},  // no implicit loopback
      {"<LOCAL>", "intranet", false},   // the token is exact
      {"10.*", "10.1.2.3", true},
      {"10.*", "110.1.2.3", false},
      {"127.0.0.1", "127.0.0.1", true},
      {"localhost", "127.0.0.1", false},  // no name lookup
      {"other.org;*.example.com", "www.example.com", true},
      {" other.org ;  example.com ;", "example.com", true},
      {";;", "example.com", false},
      {"other.org;<local>", "", false},
  };
  for (const Row& row : rows) {
    Set(row.list);
    EXPECT_EQ(registry::BypassesProxy(kLocation, row.host, 80), row.bypass)
        << "\"" << row.list << "\" for \"" << row.host << "\"";
  }
  RegDeleteValueW(key_, L"ProxyOverride");
  EXPECT_FALSE(registry::BypassesProxy(kLocation, "intranet", 80));
  const DWORD number = 1;
  ASSERT_EQ(RegSetValueExW(key_, L"ProxyOverride", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), 4),
            ERROR_SUCCESS);
  EXPECT_FALSE(registry::BypassesProxy(kLocation, "intranet", 80));  // not text
}

std::wstring Environment(const wchar_t* name) {
  wchar_t value[MAX_PATH * 2];
  const DWORD length = GetEnvironmentVariableW(name, value, MAX_PATH * 2);
  return length > 0 && length < MAX_PATH * 2 ? std::wstring(value, length) : std::wstring();
}

bool StartsWithNoCase(const std::wstring& text, const std::wstring& prefix) {
  return text.size() >= prefix.size() && _wcsnicmp(text.c_str(), prefix.c_str(), prefix.size()) == 0;
}

bool IsFolder(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

std::wstring LocalAppDataLow() {
  char16_t* path = nullptr;
  EXPECT_EQ(known_folders::GetKnownFolderPath(&known_folders::kLocalAppDataLow, known_folders::kFlagNoAlias,
                                              nullptr, &path),
            0);
  if (!path) return std::wstring();
  std::wstring folder(reinterpret_cast<const wchar_t*>(path));
  CoTaskMemFree(path);
  return folder;
}

TEST(KnownFoldersWin32Test, LocalAppDataLowIsAFolderOfTheUser) {
  const std::wstring profile = Environment(L"USERPROFILE");
  ASSERT_FALSE(profile.empty());
  const std::wstring low = LocalAppDataLow();
  EXPECT_TRUE(StartsWithNoCase(low, profile + L"\\")) << Narrow(low) << " under " << Narrow(profile);
  EXPECT_TRUE(IsFolder(low)) << Narrow(low);

  // {00000000-0000-0000-0000-000000000001}: no folder has that id.
  const known_folders::FolderId unknown = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}};
  char16_t* path = reinterpret_cast<char16_t*>(&path);
  EXPECT_NE(known_folders::GetKnownFolderPath(&unknown, 0, nullptr, &path), 0);
  EXPECT_EQ(path, nullptr);
}

TEST(KnownFoldersWin32Test, TheRoamingAppDataFolderIsTheUsersAppData) {
  char16_t buffer[known_folders::kFolderPathCapacity];
  ASSERT_EQ(known_folders::GetFolderPath(known_folders::kFolderAppData, buffer), 0);
  const std::wstring folder(reinterpret_cast<const wchar_t*>(buffer));
  EXPECT_EQ(_wcsicmp(folder.c_str(), Environment(L"APPDATA").c_str()), 0) << Narrow(folder);
  EXPECT_TRUE(IsFolder(folder));
}

TEST(KnownFoldersWin32Test, TheTemporaryFolderEndsInASeparatorAndIsWritable) {
  const std::string temp = known_folders::GetTempPath();
  ASSERT_THAT(temp, EndsWith("\\"));
  EXPECT_TRUE(IsFolder(Wide(temp)));
  const std::wstring probe = Wide(temp) + L"veltrane-probe-" + UniqueName() + L".tmp";
  HANDLE file =
      CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_TEMPORARY, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE) << GetLastError();
  DWORD written = 0;
  EXPECT_TRUE(WriteFile(file, "x", 1, &written, nullptr));
  CloseHandle(file);
  EXPECT_TRUE(DeleteFileW(probe.c_str()));
}

std::string ReadWhole(const std::wstring& path) {
  std::ifstream in(path.c_str(), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteWhole(const std::wstring& path, const std::string& bytes) {
  std::ofstream out(path.c_str(), std::ios::binary | std::ios::trunc);
  out << bytes;
}

// The log in the user's LocalAppDataLow\Veltrane, emptied before each test.
class LogFileWin32Test : public ::testing::Test {
 protected:
  LogFileWin32Test() : folder_(LocalAppDataLow() + L"\\Veltrane"), path_(folder_ + L"\\log.txt") {
    DeleteFileW(path_.c_str());
    DeleteFileW((path_ + L".old").c_str());
  }
  ~LogFileWin32Test() override {
    DeleteFileW(path_.c_str());
    DeleteFileW((path_ + L".old").c_str());
  }
  std::wstring folder_;
  std::wstring path_;
};

TEST_F(LogFileWin32Test, LinesGoToLocalAppDataLow) {
  EXPECT_EQ(log_file::Path(), Narrow(path_));
  log_file::Append("first");
  log_file::Append("second\nline");
  const std::string text = ReadWhole(path_);
  EXPECT_THAT(text, ContainsRegex("^\\d+-\\d+-\\d+ \\d+:\\d+:\\d+ \\[\\d+\\] first\n"));
  EXPECT_THAT(text, HasSubstr("[" + std::to_string(GetCurrentProcessId()) + "] first\n"));
  EXPECT_THAT(text, EndsWith("] second line\n"));  // one entry, one line
}

// The running user's SID, as a text.
std::string UserSid() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return std::string();
  std::vector<char> user(512);
  DWORD size = 0;
  const BOOL got = GetTokenInformation(token, TokenUser, user.data(), static_cast<DWORD>(user.size()), &size);
  CloseHandle(token);
  wchar_t* text = nullptr;
  if (!got || !ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid, &text))
    return std::string();
  const std::string sid = Narrow(text);
  LocalFree(text);
  return sid;
}

// A new log lets its user in and nobody else. (Wine does not keep the
// descriptor as it was set: it reports one made from the file's Unix mode,
// with SYSTEM beside the owner; a file made without one also lets Everyone
// read.)
TEST_F(LogFileWin32Test, ANewLogIsTheUsersAlone) {
  log_file::Append("mine");
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  ASSERT_EQ(GetNamedSecurityInfoW(path_.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                  &dacl, nullptr, &descriptor),
            static_cast<DWORD>(ERROR_SUCCESS));
  ASSERT_NE(dacl, nullptr);
  const std::string user = UserSid();
  ASSERT_FALSE(user.empty());
  bool user_allowed = false;
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    ACCESS_ALLOWED_ACE* ace = nullptr;
    ASSERT_TRUE(GetAce(dacl, i, reinterpret_cast<void**>(&ace)));
    wchar_t* text = nullptr;
    ASSERT_TRUE(ConvertSidToStringSidW(&ace->SidStart, &text));
    const std::string sid = Narrow(text);
    LocalFree(text);
    if (ace->Header.AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
    EXPECT_TRUE(sid == user || sid == "S-1-5-18") << "also allowed: " << sid;
    if (sid == user) user_allowed = (ace->Mask & FILE_GENERIC_WRITE) == FILE_GENERIC_WRITE;
  }
  EXPECT_TRUE(user_allowed);
  LocalFree(descriptor);
}

TEST_F(LogFileWin32Test, AFullLogBecomesTheOldOneReplacingTheOlder) {
  CreateDirectoryW(folder_.c_str(), nullptr);
  WriteWhole(path_ + L".old", "oldest\n");
  WriteWhole(path_, std::string(log_file::kLogLimit - 10, 'x') + "\n");
  log_file::Append("past the limit");
  EXPECT_EQ(ReadWhole(path_ + L".old").size(), static_cast<size_t>(log_file::kLogLimit - 9));
  const std::string text = ReadWhole(path_);
  EXPECT_THAT(text, EndsWith("] past the limit\n"));
  EXPECT_LT(text.size(), 100u);
}

// Wine's name of a file on the Unix side (its own export), "" elsewhere.
std::string UnixFileName(const std::wstring& path) {
  using Function = char*(CDECL*)(const wchar_t*);
  const auto function = reinterpret_cast<Function>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  char* name = function ? function(path.c_str()) : nullptr;
  const std::string unix_name = name ? name : "";
  HeapFree(GetProcessHeap(), 0, name);
  return unix_name;
}

// Runs a Unix program under Wine and waits, at most 10 s, until `done`
// answers true (Wine may signal the process before the program has run).
template <class Done>
bool RunUnix(const wchar_t* program, std::wstring command, Done done) {
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(program, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &process))
    return false;
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  for (int i = 0; i < 1000 && !done(); ++i) Sleep(10);
  return done();
}

// A symbolic link planted at a path for the test's lifetime. Wine answers
// CreateSymbolicLinkW without making a link; there a Unix link made with
// ln is what a planted link is, and rm takes it away (Wine would delete
// what it leads to).
class PlantedLink {
 public:
  PlantedLink(const std::wstring& link, const std::wstring& target) : link_(link) {
    if (CreateSymbolicLinkW(link.c_str(), target.c_str(), SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) ||
        CreateSymbolicLinkW(link.c_str(), target.c_str(), 0)) {
      const DWORD attributes = GetFileAttributesW(link.c_str());
      made_ = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
      if (made_) return;
    }
    unix_link_ = UnixFileName(link);
    const std::string unix_target = UnixFileName(target);
    if (unix_link_.empty() || unix_target.empty()) return;
    made_ = RunUnix(L"Z:\\bin\\ln", L"ln -s -- \"" + Wide(unix_target) + L"\" \"" + Wide(unix_link_) + L"\"",
                    [&] { return Exists(); });
  }
  ~PlantedLink() {
    if (unix_link_.empty()) {
      DeleteFileW(link_.c_str());
    } else if (made_) {
      RunUnix(L"Z:\\bin\\rm", L"rm -f -- \"" + Wide(unix_link_) + L"\"", [&] { return !Exists(); });
    }
  }
  PlantedLink(const PlantedLink&) = delete;
  PlantedLink& operator=(const PlantedLink&) = delete;
  bool made() const { return made_; }

 private:
  bool Exists() const { return GetFileAttributesW(link_.c_str()) != INVALID_FILE_ATTRIBUTES; }
  std::wstring link_;
  std::string unix_link_;
  bool made_ = false;
};

// A link planted at the log's path is neither followed nor replaced.
TEST_F(LogFileWin32Test, ALinkAtThePathIsNotWrittenThrough) {
  CreateDirectoryW(folder_.c_str(), nullptr);
  const std::wstring target = folder_ + L"\\target-" + UniqueName() + L".txt";
  WriteWhole(target, "theirs\n");
  {
    PlantedLink link(path_, target);
    if (!link.made()) {
      DeleteFileW(target.c_str());
      GTEST_SKIP() << "no symbolic link can be made here";
    }
    log_file::Append("mine");
    EXPECT_EQ(ReadWhole(target), "theirs\n");
    EXPECT_EQ(ReadWhole(path_), "theirs\n");  // still the link
  }
  EXPECT_EQ(ReadWhole(target), "theirs\n");
  DeleteFileW(target.c_str());
}

// Credentials never reach the file; VELTRANE_LOG=stderr copies each line
// to standard error.
TEST_F(LogFileWin32Test, NoCredentialsAreWrittenAndStderrGetsACopyWhenAsked) {
  const std::wstring echo_path =
      Wide(known_folders::GetTempPath()) + L"veltrane-echo-" + UniqueName() + L".txt";
  HANDLE echo =
      CreateFileW(echo_path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW, 0, nullptr);
  ASSERT_NE(echo, INVALID_HANDLE_VALUE);
  const HANDLE saved = GetStdHandle(STD_ERROR_HANDLE);
  SetStdHandle(STD_ERROR_HANDLE, echo);
  _putenv("VELTRANE_LOG=stderr");
  log_file::Append("GET http://ann:secret@h.example/ via bob:pw@proxy:3128");
  _putenv("VELTRANE_LOG=");
  log_file::Append("not echoed");
  SetStdHandle(STD_ERROR_HANDLE, saved);
  CloseHandle(echo);

  const std::string text = ReadWhole(path_);
  EXPECT_THAT(text, HasSubstr("] GET http://h.example/ via proxy:3128\n"));
  EXPECT_THAT(text, Not(HasSubstr("secret")));
  EXPECT_THAT(text, Not(HasSubstr("pw@")));
  const std::string echoed = ReadWhole(echo_path);
  EXPECT_THAT(echoed, EndsWith("] GET http://h.example/ via proxy:3128\n"));
  EXPECT_THAT(echoed, Not(HasSubstr("not echoed")));
  DeleteFileW(echo_path.c_str());
}

}  // namespace
