#include "platform/library.h"

#include <dlfcn.h>
#include <link.h>
#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/known_folders.h"
#include "platform/posix/native_path.h"
#include "platform/program.h"
#include "platform/text.h"

namespace platform::library {
namespace {

// The layer's stand-in for the shell library: one export, the known-folder
// query.
struct BuiltInModule {
  const char* name;
};
BuiltInModule shell32{"shell32.dll"};

bool IsShell32(const char* path) { return path && ::strcasecmp(path, shell32.name) == 0; }

Module Open(const char* path) {
  if (!path || !*path) return nullptr;
  if (IsShell32(path)) return &shell32;
  // The plug-in's own dependencies are found through its run path; RTLD_LOCAL
  // keeps its symbols out of the program's and of the next copy's way.
  return ::dlopen(NativePath(path).c_str(), RTLD_NOW | RTLD_LOCAL);
}

}  // namespace

Module LoadNarrow(const char* path) { return Open(path); }

Module LoadWide(const char16_t* path) {
  if (!path) return nullptr;
  return Open(Utf16ToUtf8(path).c_str());
}

void* FindFunction(Module module, const char* name) {
  if (!module || !name) return nullptr;
  if (module == &shell32) {
    if (std::strcmp(name, "SHGetKnownFolderPath") == 0)
      return reinterpret_cast<void*>(&known_folders::GetKnownFolderPath);
    return nullptr;
  }
  return ::dlsym(module, name);
}

void Free(Module module) {
  if (!module || module == &shell32) return;
  ::dlclose(module);
}

std::string GetModulePath(Module module) {
  if (!module) return GetProgramPath();
  if (module == &shell32) return shell32.name;
  link_map* map = nullptr;
  if (::dlinfo(module, RTLD_DI_LINKMAP, &map) != 0 || !map || !map->l_name) return std::string();
  return map->l_name;
}

void FreeTaskMemory(void* memory) { std::free(memory); }

}  // namespace platform::library
