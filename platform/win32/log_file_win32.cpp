#include "platform/log_file.h"

#include <windows.h>

#include <objbase.h>
#include <sddl.h>

#include <algorithm>
#include <ctime>
#include <memory>
#include <string>

#include "platform/known_folders.h"
#include "platform/shared/log_text.h"
#include "platform/win32/wide_text.h"

namespace platform::log_file {
namespace {

// Closes the handle when it leaves the scope.
class ScopedHandle {
 public:
  explicit ScopedHandle(HANDLE handle = INVALID_HANDLE_VALUE) : handle_(handle) {}
  ScopedHandle(const ScopedHandle&) = delete;
  ScopedHandle& operator=(const ScopedHandle&) = delete;
  ScopedHandle(ScopedHandle&& other) noexcept : handle_(other.handle_) {
    other.handle_ = INVALID_HANDLE_VALUE;
  }
  ScopedHandle& operator=(ScopedHandle&& other) noexcept {
    if (this != &other) {
      Reset();
      handle_ = other.handle_;
      other.handle_ = INVALID_HANDLE_VALUE;
    }
    return *this;
  }
  ~ScopedHandle() { Reset(); }

  bool valid() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }
  HANDLE get() const { return handle_; }
  void Reset() {
    if (valid()) CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
  }

 private:
  HANDLE handle_;
};

// The security descriptor from ConvertStringSecurityDescriptorToSecurityDescriptorW.
struct LocalFreeDeleter {
  void operator()(void* memory) const { LocalFree(memory); }
};
using LocalMemory = std::unique_ptr<void, LocalFreeDeleter>;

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

// A descriptor that lets only the running user in, none inherited from the
// folder: the owner-only mode of a new log. Empty when it cannot be built
// (the file then takes the folder's own rules).
LocalMemory OwnerOnlyDescriptor() {
  HANDLE raw_token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw_token)) return LocalMemory();
  ScopedHandle token(raw_token);
  DWORD size = 0;
  (void)GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
  if (size == 0 || size > 4096) return LocalMemory();
  std::string buffer(size, '\0');
  if (!GetTokenInformation(token.get(), TokenUser, buffer.data(), size, &size)) return LocalMemory();
  wchar_t* sid_text = nullptr;
  if (!ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &sid_text))
    return LocalMemory();
  const std::wstring sddl = std::wstring(L"D:P(A;;FA;;;") + sid_text + L")";
  LocalFree(sid_text);
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor,
                                                            nullptr))
    return LocalMemory();
  return LocalMemory(descriptor);
}

// Opens the log for appending, creating it owner-only; a link (any
// reparse point) at the path is opened as itself and refused, never
// followed, and so is anything that is not a plain file.
ScopedHandle OpenForAppend(const std::wstring& path) {
  LocalMemory descriptor = OwnerOnlyDescriptor();
  SECURITY_ATTRIBUTES attributes{};
  attributes.nLength = sizeof attributes;
  attributes.lpSecurityDescriptor = descriptor.get();  // used only when the file is made
  attributes.bInheritHandle = FALSE;
  ScopedHandle file(CreateFileW(path.c_str(), FILE_APPEND_DATA | FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &attributes,
                                OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!file.valid()) return ScopedHandle();
  BY_HANDLE_FILE_INFORMATION info{};
  if (GetFileType(file.get()) != FILE_TYPE_DISK || !GetFileInformationByHandle(file.get(), &info) ||
      (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0)
    return ScopedHandle();
  return file;
}

// The log, ready for `bytes` more, rotated first when it would pass the
// limit. Invalid when none can be had.
ScopedHandle OpenLog(const std::wstring& path, size_t bytes) {
  ScopedHandle file = OpenForAppend(path);
  LARGE_INTEGER size{};
  if (!file.valid() || !GetFileSizeEx(file.get(), &size)) return ScopedHandle();
  if (log_text::RotatesBefore(size.QuadPart, bytes)) {
    file.Reset();
    const std::wstring old = path + L".old";
    if (!MoveFileExW(path.c_str(), old.c_str(), MOVEFILE_REPLACE_EXISTING)) return ScopedHandle();
    file = OpenForAppend(path);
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
  return folder.empty() ? std::string() : win32::Narrow(folder + L"\\log.txt");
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
  ScopedHandle file = OpenLog(folder + L"\\log.txt", text.size());
  if (file.valid()) WriteAll(file.get(), text);
}

}  // namespace platform::log_file
