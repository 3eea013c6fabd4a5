#pragma once
// The system calls that answer a path into a caller's buffer, each asked
// with a buffer that grows to the longest path the system has (32767
// characters) and no further.
//
//   FullPath(L"npvtxact.dll")   => L"C:\\games\\sky\\npvtxact.dll" (from the current folder)
//   FinalPath(handle)           => L"C:\\Users\\ann\\AppData\\LocalLow\\Veltrane" (links resolved)
//   ModulePath(nullptr)         => the running program's file

#include <windows.h>

#include <string>

namespace platform::win32 {

inline constexpr DWORD kLongestPath = 32768;

// Calls `query(buffer, capacity)`, which answers the length written (no
// terminator), or the capacity it needs when that is larger, or 0 on
// failure. "" on failure.
template <class Query>
std::wstring QueryPath(Query query, DWORD first_capacity = MAX_PATH) {
  std::wstring buffer(first_capacity, L'\0');
  for (;;) {
    DWORD length = query(buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return std::wstring();
    if (length < buffer.size()) {
      buffer.resize(length);
      return buffer;
    }
    if (buffer.size() >= kLongestPath) return std::wstring();
    buffer.assign(length + 1 > buffer.size() * 2 ? length + 1 : buffer.size() * 2, L'\0');
    if (buffer.size() > kLongestPath) buffer.resize(kLongestPath);
  }
}

inline std::wstring FullPath(const std::wstring& path) {
  if (path.empty()) return std::wstring();
  return QueryPath([&](wchar_t* buffer, DWORD capacity) {
    return ::GetFullPathNameW(path.c_str(), capacity, buffer, nullptr);
  });
}

// The path of an open file or folder with every link on the way resolved,
// in its usual form ("C:\\..." or "\\\\server\\share\\...", without the
// "\\\\?\\" prefix the call puts in front).
inline std::wstring FinalPath(HANDLE handle) {
  std::wstring path = QueryPath([&](wchar_t* buffer, DWORD capacity) {
    return ::GetFinalPathNameByHandleW(handle, buffer, capacity, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  });
  if (path.rfind(L"\\\\?\\UNC\\", 0) == 0) return L"\\" + path.substr(7);
  if (path.rfind(L"\\\\?\\", 0) == 0) return path.substr(4);
  return path;
}

// The file a loaded module (null: the program) was loaded from. The call
// answers the capacity itself, not a larger need, when the path is cut.
inline std::wstring ModulePath(HMODULE module) {
  return QueryPath([&](wchar_t* buffer, DWORD capacity) {
    DWORD length = ::GetModuleFileNameW(module, buffer, capacity);
    return length == capacity ? capacity : length;
  });
}

}  // namespace platform::win32
