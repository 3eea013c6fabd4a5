#pragma once
// Loading libraries and finding their functions by name.
//
// A library file is loaded only when no other user could have written it
// (platform/file_trust.h); one that is refused is reported and does not load.
// On POSIX the file is opened without following a link, checked on that
// descriptor and loaded through it (/proc/self/fd/N), so what was checked is
// what runs: dlopen (RTLD_NOW | RTLD_LOCAL), dlsym, dlclose; the narrow and
// the wide load both end there. The system library "shell32.dll" (the bare
// name, any letter case) loads a module built into this layer that exports
// "SHGetKnownFolderPath" (see platform/known_folders.h), so code written for
// it runs unchanged.
// On Windows the file and its folders stay held from the check to the end of
// LoadLibraryExA or LoadLibraryExW (LOAD_WITH_ALTERED_SEARCH_PATH), which is
// given the path that was checked; a name without a folder ("shell32.dll") is
// one of the system's own libraries and loads from the system folder alone.

#include <string>

namespace platform::library {

using Module = void*;

// Loads with the library's own folder searched first for what it needs.
// Null on failure, and for a file that is missing or refused.
Module LoadNarrow(const char* path);
Module LoadWide(const char16_t* path);
// Null when the module has no such export.
void* FindFunction(Module module, const char* name);
void Free(Module module);

// The file a module was loaded from, UTF-8, as it was given to the load;
// null names the program itself (platform::GetProgramPath). "" when it
// cannot be found.
std::string GetModulePath(Module module);

// Frees memory that a built-in function handed out (the known-folder path).
void FreeTaskMemory(void* memory);

}  // namespace platform::library
