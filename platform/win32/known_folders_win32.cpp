#include "platform/known_folders.h"

#include <windows.h>

#include <shlobj.h>
// The interface's GetTempPath is not the system's A/W macro.
#undef GetTempPath

#include <cstring>
#include <string>

#include "platform/win32/wide_text.h"

namespace platform::known_folders {
namespace {

static_assert(sizeof(FolderId) == sizeof(GUID));

constexpr int32_t kNotFound = static_cast<int32_t>(0x80070002u);  // HRESULT of ERROR_FILE_NOT_FOUND
constexpr int32_t kInvalidArgument = static_cast<int32_t>(0x80070057u);

// GetTempPathW's own limit is 32767 units; the first try fits almost every
// system.
constexpr DWORD kTempPathFirstTry = 1024;
constexpr DWORD kTempPathMost = 32767;

using SystemGetKnownFolderPath = HRESULT(WINAPI*)(const GUID& id, DWORD flags, HANDLE token, PWSTR* path);

// The shell's export, looked up by name once: from the system folder's
// shell32.dll only, never from one beside the program. Null when it is
// missing (systems before the known folders).
SystemGetKnownFolderPath ShellFunction() {
  static const SystemGetKnownFolderPath function = []() -> SystemGetKnownFolderPath {
    wchar_t system[MAX_PATH];
    const UINT length = GetSystemDirectoryW(system, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return nullptr;
    const std::wstring path = std::wstring(system, length) + L"\\shell32.dll";
    HMODULE shell = LoadLibraryW(path.c_str());  // kept for the process, like any system library
    if (!shell) return nullptr;
    return reinterpret_cast<SystemGetKnownFolderPath>(
        reinterpret_cast<void*>(GetProcAddress(shell, "SHGetKnownFolderPath")));
  }();
  return function;
}

}  // namespace

int32_t GetKnownFolderPath(const FolderId* id, uint32_t flags, void* token, char16_t** path) {
  if (!id || !path) return kInvalidArgument;
  *path = nullptr;
  const SystemGetKnownFolderPath function = ShellFunction();
  if (!function) return kNotFound;
  GUID guid;
  std::memcpy(&guid, id, sizeof guid);
  PWSTR wide = nullptr;
  const HRESULT result = function(guid, flags, static_cast<HANDLE>(token), &wide);
  if (result != S_OK) {
    CoTaskMemFree(wide);  // the shell may hand out a buffer even then
    return result;
  }
  *path = reinterpret_cast<char16_t*>(wide);  // freed by platform::library::FreeTaskMemory
  return 0;
}

int32_t GetFolderPath(int folder, char16_t* buffer) {
  if (!buffer) return kInvalidArgument;
  static_assert(kFolderPathCapacity == MAX_PATH);
  buffer[0] = u'\0';
  return SHGetFolderPathW(nullptr, folder, nullptr, SHGFP_TYPE_CURRENT, reinterpret_cast<wchar_t*>(buffer));
}

std::string GetTempPath() {
  std::wstring buffer(kTempPathFirstTry, L'\0');
  DWORD length = ::GetTempPathW(static_cast<DWORD>(buffer.size()), buffer.data());
  if (length > buffer.size() && length <= kTempPathMost + 1) {
    // Too small: the answer is the size it needs, the NUL included.
    buffer.assign(length, L'\0');
    length = ::GetTempPathW(static_cast<DWORD>(buffer.size()), buffer.data());
  }
  if (length == 0 || length >= buffer.size()) return std::string();
  buffer.resize(length);
  return win32::Narrow(buffer);
}

}  // namespace platform::known_folders
