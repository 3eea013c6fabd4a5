#include "platform/file_trust.h"

#include <windows.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/log_file.h"
#include "platform/win32/file_security.h"
#include "platform/win32/path_queries.h"
#include "platform/win32/trusted_open.h"
#include "platform/win32/unique_handle.h"
#include "platform/win32/wide_text.h"

namespace platform::win32 {
namespace {

using file_trust::Verdict;

// Where an entry stands decides which of its rights let someone else change
// what gets loaded.
enum class Place {
  kFile,           // the library itself: writing it, or replacing its DACL or owner
  kHoldingFolder,  // its folder: also adding an entry, since the library's own
                   // folder is searched first for what it needs
  kFolderAbove,    // further up: removing or renaming an entry; adding one
                   // cannot replace what stands (as the sticky bit on POSIX)
};

constexpr ACCESS_MASK kReplaceRights = WRITE_DAC | WRITE_OWNER | DELETE | GENERIC_WRITE | GENERIC_ALL;

ACCESS_MASK WriteRights(Place place) {
  switch (place) {
    case Place::kFile:
      return kReplaceRights | FILE_WRITE_DATA | FILE_APPEND_DATA;
    case Place::kHoldingFolder:
      return kReplaceRights | FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY | FILE_DELETE_CHILD;
    case Place::kFolderAbove:
      break;
  }
  return kReplaceRights | FILE_DELETE_CHILD;
}

bool MayWrite(PSID sid) {
  return SameSid(sid, CurrentUserSid()) || IsSystemAccount(sid) || IsOwnerStandIn(sid);
}

// What lets someone else change the entry; "" when nothing does.
std::string Problem(HANDLE handle, const std::string& shown, Place place) {
  std::string what = (place == Place::kFile ? "" : "the folder ") + shown;
  SecurityInfo info(handle);
  if (!info.valid()) return what + " cannot be checked";
  if (!SameSid(info.owner(), CurrentUserSid()) && !IsSystemAccount(info.owner()))
    return what + " belongs to another user";
  if (!info.dacl()) return what + " may be written by other users";  // a null DACL lets everyone
  std::vector<Grant> grants;
  if (!ReadGrants(info.dacl(), grants)) return what + " cannot be checked";
  for (const Grant& grant : grants)
    if ((grant.mask & WriteRights(place)) != 0 && !MayWrite(grant.sid))
      return what + " may be written by other users";
  return std::string();
}

// Opens a folder itself, never through a link; others may go on reading and
// adding entries but not remove or rename it while it is held.
UniqueHandle OpenFolder(const std::wstring& path) {
  return UniqueHandle(::CreateFileW(path.c_str(), READ_CONTROL | FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
}

bool ReadInformation(HANDLE handle, BY_HANDLE_FILE_INFORMATION& information) {
  return ::GetFileInformationByHandle(handle, &information) != 0;
}

bool IsLink(const BY_HANDLE_FILE_INFORMATION& information) {
  return (information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// The root of a resolved path ("C:\\" or "\\\\server\\share\\"), "" for a
// form without one.
std::wstring RootOf(const std::wstring& path) {
  if (path.size() >= 2 && path[1] == L':') return path.substr(0, 2) + L"\\";
  if (path.rfind(L"\\\\", 0) != 0) return std::wstring();
  size_t server_end = path.find(L'\\', 2);
  if (server_end == std::wstring::npos) return std::wstring();
  size_t share_end = path.find(L'\\', server_end + 1);
  return share_end == std::wstring::npos ? path + L"\\" : path.substr(0, share_end + 1);
}

// The folder part of a full path, in a form that opens: "C:" stays "C:\\".
std::wstring FolderOf(const std::wstring& full, size_t slash) {
  std::wstring folder = full.substr(0, slash);
  if (folder.size() == 2 && folder[1] == L':') folder += L'\\';
  return folder;
}

}  // namespace

TrustedFile OpenTrusted(const char* path, Verdict& verdict) {
  verdict = Verdict{};
  std::wstring given = WidePath(path ? path : "");
  std::string shown = Narrow(given);
  std::wstring full = FullPath(given);
  size_t slash = full.rfind(L'\\');
  std::wstring name = slash == std::wstring::npos ? std::wstring() : full.substr(slash + 1);
  if (name.empty() || name == L"." || name == L"..") {
    verdict.exists = !full.empty() && ::GetFileAttributesW(full.c_str()) != INVALID_FILE_ATTRIBUTES;
    verdict.problem = shown + " is not a regular file";
    return TrustedFile();
  }

  // Links in the folders are resolved once; the walk below then opens each
  // folder without following anything, so the folders checked are the ones
  // the file is opened in.
  std::wstring real;
  {
    UniqueHandle folder(::CreateFileW(FolderOf(full, slash).c_str(), FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!folder.valid()) return TrustedFile();
    real = FinalPath(folder.get());
  }
  std::wstring root = RootOf(real);
  if (root.empty()) return TrustedFile();

  std::vector<std::wstring> parts;
  for (size_t start = root.size(); start < real.size();) {
    size_t end = real.find(L'\\', start);
    if (end == std::wstring::npos) end = real.size();
    if (end > start) parts.push_back(real.substr(start, end - start));
    start = end + 1;
  }

  TrustedFile trusted;
  std::string folder_problem;
  std::wstring walked = root;
  for (size_t i = 0; i <= parts.size(); ++i) {
    if (i > 0) {
      if (walked.back() != L'\\') walked += L'\\';
      walked += parts[i - 1];
    }
    UniqueHandle folder = OpenFolder(walked);
    BY_HANDLE_FILE_INFORMATION information{};
    // A link where the resolved path had a folder: changed under the walk,
    // as if missing.
    if (!folder.valid() || !ReadInformation(folder.get(), information) || (i > 0 && IsLink(information)))
      return TrustedFile();
    Place place = i == parts.size() ? Place::kHoldingFolder : Place::kFolderAbove;
    if (folder_problem.empty()) folder_problem = Problem(folder.get(), Narrow(walked), place);
    trusted.folders.push_back(std::move(folder));
  }

  trusted.path = (walked.back() == L'\\' ? walked : walked + L"\\") + name;
  // Read and run by others, as a library is; not written, removed or
  // renamed while it is held.
  trusted.file.Reset(::CreateFileW(trusted.path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                   OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS,
                                   nullptr));
  if (!trusted.file.valid()) {
    DWORD error = ::GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return TrustedFile();
    verdict.exists = true;  // there, but others hold it open for writing, or it cannot be read
    verdict.problem = shown + " cannot be checked";
    return TrustedFile();
  }
  verdict.exists = true;
  BY_HANDLE_FILE_INFORMATION information{};
  if (!ReadInformation(trusted.file.get(), information))
    verdict.problem = shown + " cannot be checked";
  else if (IsLink(information))
    verdict.problem = shown + " is a link (reparse point)";
  else if ((information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ||
           ::GetFileType(trusted.file.get()) != FILE_TYPE_DISK)
    verdict.problem = shown + " is not a regular file";
  else
    verdict.problem = Problem(trusted.file.get(), shown, Place::kFile);
  if (verdict.problem.empty()) verdict.problem = folder_problem;  // the file's own problem first
  if (!verdict.problem.empty()) return TrustedFile();
  return trusted;
}

void ReportRefused(const char* path, const std::string& problem) {
  static std::set<std::string> reported;
  if (!reported.insert(std::string(path ? path : "") + '\n' + problem).second) return;
  log_file::Append("Not loading " + std::string(path ? path : "") + ": " + problem, /*show=*/true);
}

}  // namespace platform::win32

namespace platform::file_trust {

Verdict Check(const char* path) {
  Verdict verdict;
  win32::OpenTrusted(path, verdict);
  return verdict;
}

bool IsSafeToLoad(const char* path) {
  Verdict verdict = Check(path);
  if (verdict.exists && !verdict.Trusted()) win32::ReportRefused(path, verdict.problem);
  return verdict.Trusted();
}

}  // namespace platform::file_trust
