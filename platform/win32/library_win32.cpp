#include "platform/library.h"

#include <windows.h>
// Needs the Windows types first.
#include <objbase.h>

#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "platform/file_trust.h"
#include "platform/program.h"
#include "platform/win32/path_queries.h"
#include "platform/win32/trusted_open.h"
#include "platform/win32/wide_text.h"

namespace platform::library {
namespace {

// A name without a folder ("shell32.dll", "Shell32.dll") is one of the
// system's own libraries: it is loaded from the system folder alone, never
// from the program's folder or the current one, where anyone could have put
// a file of that name.
bool IsSystemName(const char* path) { return std::strpbrk(path, "\\/:") == nullptr; }

Module LoadSystemLibrary(const std::wstring& name) {
  HMODULE module = ::LoadLibraryExW(name.c_str(), nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (module || ::GetLastError() != ERROR_INVALID_PARAMETER) return module;
  // A Windows 7 without the update that brought the flag: the system folder
  // by its path.
  std::wstring folder = win32::QueryPath([](wchar_t* buffer, DWORD capacity) {
    return static_cast<DWORD>(::GetSystemDirectoryW(buffer, capacity));
  });
  if (folder.empty()) return nullptr;
  return ::LoadLibraryExW((folder + L"\\" + name).c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

bool IsAscii(const std::string& text) {
  for (char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

// A windowless program must not stop at a system box about a library that
// cannot be loaded: the failure is only the null result.
class QuietLoaderErrors {
 public:
  QuietLoaderErrors() { ::SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &previous_); }
  ~QuietLoaderErrors() { ::SetThreadErrorMode(previous_, nullptr); }
  QuietLoaderErrors(const QuietLoaderErrors&) = delete;
  QuietLoaderErrors& operator=(const QuietLoaderErrors&) = delete;

 private:
  DWORD previous_ = 0;
};

// The modules loaded from files, with the path each was given as: the
// system names a module by its final path with backslashes, which is not
// what the caller asked for.
struct LoadedFile {
  std::string path;
  int loads = 0;
};

struct LoadedFiles {
  std::mutex lock;
  std::map<Module, LoadedFile> files;
};

// Never destroyed: modules held by static objects are freed at exit, after
// this file's statics would be gone.
LoadedFiles& Loaded() {
  static auto* loaded = new LoadedFiles();
  return *loaded;
}

Module Remember(Module module, const char* path) {
  if (!module) return module;
  LoadedFiles& loaded = Loaded();
  std::lock_guard<std::mutex> hold(loaded.lock);
  LoadedFile& file = loaded.files[module];
  if (file.loads++ == 0) file.path = path;
  return module;
}

// The library's own folder is searched first for what it needs
// (LOAD_WITH_ALTERED_SEARCH_PATH). The file and its folders stay held from
// the check to the end of the load, and the loader is given the path that
// was checked.
Module Open(const char* path, bool narrow) {
  if (!path || !*path) return nullptr;
  QuietLoaderErrors quiet;
  if (IsSystemName(path)) return LoadSystemLibrary(win32::Wide(path));
  file_trust::Verdict verdict;
  win32::TrustedFile file = win32::OpenTrusted(path, verdict);
  if (!file.valid()) {
    if (verdict.exists) win32::ReportRefused(path, verdict.problem);
    return nullptr;
  }
  std::string checked = win32::Narrow(file.path);
  // The narrow call reads the system's code page: a checked path outside
  // ASCII (a link resolved to such a folder) goes through the wide call.
  if (narrow && IsAscii(checked))
    return Remember(::LoadLibraryExA(checked.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH), path);
  return Remember(::LoadLibraryExW(file.path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH), path);
}

}  // namespace

Module LoadNarrow(const char* path) { return Open(path, /*narrow=*/true); }

Module LoadWide(const char16_t* path) {
  if (!path) return nullptr;
  return Open(Utf16ToUtf8(path).c_str(), /*narrow=*/false);
}

void* FindFunction(Module module, const char* name) {
  if (!module || !name) return nullptr;
  return reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(module), name));
}

void Free(Module module) {
  if (!module) return;
  {
    LoadedFiles& loaded = Loaded();
    std::lock_guard<std::mutex> hold(loaded.lock);
    auto file = loaded.files.find(module);
    if (file != loaded.files.end() && --file->second.loads == 0) loaded.files.erase(file);
  }
  ::FreeLibrary(static_cast<HMODULE>(module));
}

std::string GetModulePath(Module module) {
  if (!module) return GetProgramPath();
  {
    LoadedFiles& loaded = Loaded();
    std::lock_guard<std::mutex> hold(loaded.lock);
    auto file = loaded.files.find(module);
    if (file != loaded.files.end()) return file->second.path;
  }
  return win32::Narrow(win32::ModulePath(static_cast<HMODULE>(module)));
}

void FreeTaskMemory(void* memory) { ::CoTaskMemFree(memory); }

}  // namespace platform::library
