#include "platform/private_copy.h"

#include <windows.h>
// Needs the Windows types first.
#include <bcrypt.h>

#include <cwctype>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/win32/file_security.h"
#include "platform/win32/path_queries.h"
#include "platform/win32/unique_handle.h"
#include "platform/win32/wide_text.h"

namespace platform {
namespace {

using win32::UniqueHandle;

constexpr int kRandomLength = 6;
// Bounds on what an earlier run could have left in the shared temporary
// folder: its folders looked at, and the files in one.
constexpr int kMostLeftoverFolders = 256;
constexpr int kMostLeftoverFiles = 16;

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

std::wstring WithoutTrailingSeparators(std::wstring path) {
  while (path.size() > 1 && IsSeparator(path.back())) path.pop_back();
  return path;
}

// Folder and name joined; a parent that is only a separator is the root.
std::wstring Join(const std::wstring& folder, const std::wstring& name) {
  return (folder == L"\\" ? std::wstring() : folder) + L"\\" + name;
}

bool SameText(const std::wstring& a, const std::wstring& b) {
  return ::CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()),
                                /*bIgnoreCase=*/TRUE) == CSTR_EQUAL;
}

// Six letters and digits from the system's random source; "" when it fails.
std::wstring RandomText() {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  constexpr unsigned kAlphabetSize = sizeof kAlphabet - 1;
  // Bytes from 248 on are dropped, so that every character is as likely.
  constexpr unsigned kLimit = 256 - 256 % kAlphabetSize;
  std::wstring text;
  while (text.size() < kRandomLength) {
    unsigned char bytes[16];
    if (::BCryptGenRandom(nullptr, bytes, sizeof bytes, BCRYPT_USE_SYSTEM_PREFERRED_RNG) < 0)
      return std::wstring();
    for (unsigned char byte : bytes)
      if (byte < kLimit && text.size() < kRandomLength)
        text.push_back(static_cast<wchar_t>(kAlphabet[byte % kAlphabetSize]));
  }
  return text;
}

// A folder itself, never through a link, held so that it cannot be renamed
// while it is looked at.
UniqueHandle OpenFolder(const std::wstring& path) {
  return UniqueHandle(::CreateFileW(path.c_str(), READ_CONTROL | FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
}

// What a folder is, whatever the path that names it (a short name, another
// letter case).
struct FolderIdentity {
  DWORD volume = 0, high = 0, low = 0;
  bool operator==(const FolderIdentity&) const = default;
};

FolderIdentity IdentityOf(const BY_HANDLE_FILE_INFORMATION& information) {
  return {information.dwVolumeSerialNumber, information.nFileIndexHigh, information.nFileIndexLow};
}

// A real folder (not a link) that only the running user may enter.
bool IsPrivateFolder(HANDLE folder, BY_HANDLE_FILE_INFORMATION& information) {
  if (!::GetFileInformationByHandle(folder, &information)) return false;
  DWORD attributes = information.dwFileAttributes;
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
    return false;
  return win32::IsPrivateToUser(win32::SecurityInfo(folder));
}

bool IsPlainFile(DWORD attributes) {
  return attributes != INVALID_FILE_ATTRIBUTES &&
         (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) ==
             0;
}

// A file of ours that a copied read-only program would otherwise keep.
bool DeleteOwnFile(const std::wstring& path) {
  ::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
  return ::DeleteFileW(path.c_str()) != 0;
}

// base + "-" + a process id + "-" + six letters and digits: the folders that
// PrivateCopy::Make names for a program of that base name.
bool IsPrivateCopyName(const std::wstring& name, const std::wstring& base) {
  std::wstring prefix = base + L"-";
  if (name.size() <= prefix.size() || !SameText(name.substr(0, prefix.size()), prefix)) return false;
  size_t i = prefix.size(), digits = 0;
  while (i < name.size() && std::iswdigit(name[i]) && digits < 10) ++i, ++digits;
  if (digits == 0 || i >= name.size() || name[i] != L'-') return false;
  std::wstring random = name.substr(i + 1);
  if (random.size() != kRandomLength) return false;
  for (wchar_t c : random)
    if (c > 0x7F || !std::iswalnum(c)) return false;
  return true;
}

// The plain files of a folder (at most `limit`); false when it holds
// anything else, or more.
bool ListPlainFiles(const std::wstring& folder, size_t limit, std::vector<std::wstring>& files) {
  WIN32_FIND_DATAW entry{};
  HANDLE find = ::FindFirstFileExW((folder + L"\\*").c_str(), FindExInfoBasic, &entry, FindExSearchNameMatch,
                                   nullptr, 0);
  if (find == INVALID_HANDLE_VALUE) return false;
  bool plain = true;
  do {
    std::wstring name = entry.cFileName;
    if (name == L"." || name == L"..") continue;
    if (!IsPlainFile(entry.dwFileAttributes) || files.size() >= limit) {
      plain = false;
      break;
    }
    files.push_back(folder + L"\\" + name);
  } while (::FindNextFileW(find, &entry));
  ::FindClose(find);
  return plain;
}

// The folder of the running program; none when it cannot be told.
std::optional<FolderIdentity> RunningProgramFolder() {
  std::wstring program = win32::ModulePath(nullptr);
  size_t slash = program.rfind(L'\\');
  if (slash == std::wstring::npos) return std::nullopt;
  UniqueHandle folder(::CreateFileW(program.substr(0, slash).c_str(), FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  BY_HANDLE_FILE_INFORMATION information{};
  if (!folder.valid() || !::GetFileInformationByHandle(folder.get(), &information)) return std::nullopt;
  return IdentityOf(information);
}

// An earlier run's private folder with its files; it stays when it is not
// private, holds anything but plain files, or a file cannot be removed (its
// copy still runs).
bool RemoveLeftoverFolder(const std::wstring& folder, const FolderIdentity& running) {
  UniqueHandle held = OpenFolder(folder);
  BY_HANDLE_FILE_INFORMATION information{};
  if (!held.valid() || !IsPrivateFolder(held.get(), information) || IdentityOf(information) == running)
    return false;
  std::vector<std::wstring> files;
  if (!ListPlainFiles(folder, kMostLeftoverFiles, files)) return false;
  for (const std::wstring& file : files)
    if (!DeleteOwnFile(file)) return false;
  held.Reset();  // held without sharing deletion, it would keep the folder
  return ::RemoveDirectoryW(folder.c_str()) != 0;
}

}  // namespace

PrivateCopy PrivateCopy::Make(const char* program, const char* parent, const char* folder_prefix,
                              const char* copy_name) {
  std::wstring base = WithoutTrailingSeparators(win32::WidePath(parent ? parent : ""));
  if (base.empty() || !program || !copy_name || !*copy_name) return PrivateCopy();
  win32::OwnerOnlySecurity security;
  if (!security.valid()) return PrivateCopy();
  std::wstring prefix = Join(base, win32::Wide(folder_prefix ? folder_prefix : "") + L"-");
  // A new name each run, created exclusively, owner-only from the start.
  std::wstring folder;
  for (int attempt = 0; attempt < 100 && folder.empty(); ++attempt) {
    std::wstring random = RandomText();
    if (random.empty()) return PrivateCopy();
    std::wstring candidate = prefix + random;
    if (::CreateDirectoryW(candidate.c_str(), security.Attributes()))
      folder = candidate;
    else if (::GetLastError() != ERROR_ALREADY_EXISTS)
      return PrivateCopy();
  }
  if (folder.empty()) return PrivateCopy();
  PrivateCopy copy;  // from here on its destructor removes what was made
  copy.folder_ = win32::Narrow(folder);
  std::wstring target = folder + L"\\" + win32::WidePath(copy_name);
  copy.path_ = win32::Narrow(target);
  // Fails when anything stands there already; the copy takes the program's
  // attributes and the folder's owner-only access.
  if (!::CopyFileW(win32::WidePath(program).c_str(), target.c_str(), /*bFailIfExists=*/TRUE))
    return PrivateCopy();
  return copy;
}

PrivateCopy::PrivateCopy(PrivateCopy&& other) noexcept
    : path_(std::exchange(other.path_, std::string())),
      folder_(std::exchange(other.folder_, std::string())) {}

PrivateCopy& PrivateCopy::operator=(PrivateCopy&& other) noexcept {
  if (this != &other) {
    PrivateCopy old(std::move(*this));
    path_ = std::exchange(other.path_, std::string());
    folder_ = std::exchange(other.folder_, std::string());
  }
  return *this;
}

PrivateCopy::~PrivateCopy() {
  if (!path_.empty()) DeleteOwnFile(win32::WidePath(path_));
  if (!folder_.empty()) ::RemoveDirectoryW(win32::WidePath(folder_).c_str());
}

void PrivateCopy::Keep() {
  path_.clear();
  folder_.clear();
}

std::string GetPrivateCopyFolder() {
  std::wstring name = win32::Wide(kPrivateCopyFolderVariable);
  std::wstring value = win32::QueryPath([&](wchar_t* buffer, DWORD capacity) {
    return ::GetEnvironmentVariableW(name.c_str(), buffer, capacity);
  });
  return win32::Narrow(value);
}

bool RemovePrivateCopy(const char* program, const char* folder) {
  std::wstring path = win32::WidePath(program ? program : "");
  std::wstring named = WithoutTrailingSeparators(win32::WidePath(folder ? folder : ""));
  size_t slash = path.rfind(L'\\');
  if (named.empty() || slash == std::wstring::npos || !SameText(path.substr(0, slash), named)) return false;
  if (slash + 1 >= path.size()) return false;

  UniqueHandle held = OpenFolder(named);
  BY_HANDLE_FILE_INFORMATION information{};
  if (!held.valid() || !IsPrivateFolder(held.get(), information)) return false;
  if (!IsPlainFile(::GetFileAttributesW(path.c_str()))) return false;
  // The running program's own file cannot be removed on Windows: the call
  // then fails and the next run's RemoveLeftoverPrivateCopies takes it.
  if (!::DeleteFileW(path.c_str())) return false;
  held.Reset();
  ::RemoveDirectoryW(named.c_str());  // stays when it holds anything else
  return true;
}

int RemoveLeftoverPrivateCopies(const char* parent, const char* base_name) {
  std::wstring folder = WithoutTrailingSeparators(win32::WidePath(parent ? parent : ""));
  std::wstring base = win32::Wide(base_name ? base_name : "");
  if (folder.empty() || base.empty() || base.find_first_of(L"\\/*?") != std::wstring::npos) return 0;
  // Without knowing its own folder, nothing is removed: it could be that one.
  std::optional<FolderIdentity> running = RunningProgramFolder();
  if (!running) return 0;

  // The names first, then the removals: the listing does not change under
  // its own search.
  std::vector<std::wstring> candidates;
  WIN32_FIND_DATAW entry{};
  HANDLE find = ::FindFirstFileExW(Join(folder, base + L"-*").c_str(), FindExInfoBasic, &entry,
                                   FindExSearchLimitToDirectories, nullptr, 0);
  if (find == INVALID_HANDLE_VALUE) return 0;
  int looked_at = 0;
  do {
    if (++looked_at > kMostLeftoverFolders) break;
    // The pattern also matches short names: the long one decides.
    if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
        (entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ||
        !IsPrivateCopyName(entry.cFileName, base))
      continue;
    candidates.push_back(Join(folder, entry.cFileName));
  } while (::FindNextFileW(find, &entry));
  ::FindClose(find);

  int removed = 0;
  for (const std::wstring& candidate : candidates)
    if (RemoveLeftoverFolder(candidate, *running)) ++removed;
  return removed;
}

}  // namespace platform
