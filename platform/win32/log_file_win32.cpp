#include "platform/log_file.h"

#include <windows.h>

#include <objbase.h>

#include <algorithm>
#include <ctime>
#include <string>

#include "platform/known_folders.h"
#include "platform/shared/log_text.h"
#include "platform/win32/file_security.h"
#include "platform/win32/path_queries.h"
#include "platform/win32/unique_handle.h"
#include "platform/win32/wide_text.h"

namespace platform::log_file {
namespace {

constexpr wchar_t kLogName[] = L"log.txt";

using win32::FinalPath;
using win32::UniqueHandle;

// LocalAppDataLow\Veltrane, "" when the shell does not know the folder.
std::wstring Folder() {
  char16_t* low = nullptr;
  if (known_folders::GetKnownFolderPath(&known_folders::kLocalAppDataLow, known_folders::kFlagNoAlias,
                                        nullptr, &low) != 0)
    return std::wstring();
  std::wstring folder(reinterpret_cast<const wchar_t*>(low));
  CoTaskMemFree(low);
  if (folder.empty()) return folder;
  if (folder.back() != L'\\') folder += L'\\';
  return folder + L"Veltrane";
}

bool SameName(const std::wstring& a, const std::wstring& b) {
  return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()),
                              TRUE) == CSTR_EQUAL;
}

// True when the open `file` is the entry `name` of `folder` itself, not
// something a link there leads to. Wine shows a Unix symbolic link as the
// file it points to (no reparse point to refuse), but the handle's final
// path gives it away there as well.
bool IsEntryOf(HANDLE file, const std::wstring& folder, const std::wstring& name) {
  UniqueHandle opened(CreateFileW(folder.c_str(), FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!opened.valid()) return false;
  const std::wstring folder_path = FinalPath(opened.get());
  return !folder_path.empty() && SameName(FinalPath(file), folder_path + L"\\" + name);
}

// Opens the log `name` in `folder` for appending, creating it owner-only;
// a link (any reparse point) at the path is opened as itself and refused,
// never followed, and so is anything that is not a plain file.
UniqueHandle OpenForAppend(const std::wstring& folder, const std::wstring& name) {
  // Used only when the file is made; without it no log is made at all.
  win32::OwnerOnlySecurity owner_only;
  if (!owner_only.valid()) return UniqueHandle();
  const std::wstring path = folder + L"\\" + name;
  UniqueHandle file(CreateFileW(path.c_str(), FILE_APPEND_DATA | FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                owner_only.Attributes(), OPEN_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!file.valid()) return UniqueHandle();
  BY_HANDLE_FILE_INFORMATION info{};
  if (GetFileType(file.get()) != FILE_TYPE_DISK || !GetFileInformationByHandle(file.get(), &info) ||
      (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0 ||
      !IsEntryOf(file.get(), folder, name))
    return UniqueHandle();
  return file;
}

// The log in `folder`, ready for `bytes` more, rotated first when it would
// pass the limit. Invalid when none can be had.
UniqueHandle OpenLog(const std::wstring& folder, size_t bytes) {
  UniqueHandle file = OpenForAppend(folder, kLogName);
  LARGE_INTEGER size{};
  if (!file.valid() || !GetFileSizeEx(file.get(), &size)) return UniqueHandle();
  if (log_text::RotatesBefore(size.QuadPart, bytes)) {
    file.Reset();
    const std::wstring path = folder + L"\\" + kLogName;
    const std::wstring old = path + L".old";
    if (!MoveFileExW(path.c_str(), old.c_str(), MOVEFILE_REPLACE_EXISTING)) return UniqueHandle();
    file = OpenForAppend(folder, kLogName);
  }
  return file;
}

void WriteAll(HANDLE handle, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const DWORD part = static_cast<DWORD>(std::min<size_t>(text.size() - done, 1 << 20));
    DWORD written = 0;
    if (!WriteFile(handle, text.data() + done, part, &written, nullptr) || written == 0) return;
    done += written;
  }
}

std::string Stamped(const std::string& line) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  const bool have_time = localtime_s(&local, &now) == 0;
  return log_text::LogLine(have_time ? &local : nullptr, GetCurrentProcessId(), line);
}

}  // namespace

std::string Path() {
  const std::wstring folder = Folder();
  return folder.empty() ? std::string() : win32::Narrow(folder + L"\\" + kLogName);
}

void Append(const std::string& line, bool show) {
  const std::string text = Stamped(line);
  if (show || log_text::EchoRequested()) {
    const HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
    if (error != nullptr && error != INVALID_HANDLE_VALUE)
      WriteAll(error, show ? WithoutCredentials(line) + "\n" : text);
  }
  const std::wstring folder = Folder();
  if (folder.empty()) return;
  // LocalAppDataLow itself exists; only the company folder may be missing.
  (void)CreateDirectoryW(folder.c_str(), nullptr);
  UniqueHandle file = OpenLog(folder, text.size());
  if (file.valid()) WriteAll(file.get(), text);
}

}  // namespace platform::log_file
