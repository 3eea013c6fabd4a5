#include "platform/library.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <strings.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/known_folders.h"
#include "platform/posix/native_path.h"
#include "platform/posix/trusted_open.h"
#include "platform/posix/unique_fd.h"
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

// The modules loaded from files: the link map names them /proc/self/fd/N,
// so their real paths are kept here.
struct LoadedFile {
  std::string path;       // as given to the load
  std::string load_name;  // the /proc/self/fd/N name dlopen saw
  dev_t device = 0;
  ino_t inode = 0;
  int loads = 0;
};

// Never destroyed: modules held by static objects are freed at exit, after
// this file's statics would be gone.
std::map<Module, LoadedFile>& LoadedFiles() {
  static auto* files = new std::map<Module, LoadedFile>();
  return *files;
}

std::string DescriptorName(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// dlopen hands back a loaded module whose name matches before it looks at
// the file, and descriptor numbers are reused once closed.
bool NameHeldByAnotherFile(const std::string& name, const struct stat& file) {
  for (const auto& [module, loaded] : LoadedFiles())
    if (loaded.load_name == name && (loaded.device != file.st_dev || loaded.inode != file.st_ino))
      return true;
  return false;
}

Module Open(const char* path) {
  if (!path || !*path) return nullptr;
  if (IsShell32(path)) return &shell32;
  std::string native = NativePath(path);
  file_trust::Verdict verdict;
  UniqueFd file = file_trust::OpenTrusted(native, verdict);
  if (!file.valid()) {
    if (verdict.exists) file_trust::ReportRefused(path, verdict.problem);
    return nullptr;
  }
  struct stat info {};
  if (::fstat(file.get(), &info) != 0) return nullptr;
  // Spare descriptors stay open until the load, so each one has a new number.
  std::vector<UniqueFd> spares;
  int fd = file.get();
  while (NameHeldByAnotherFile(DescriptorName(fd), info)) {
    spares.emplace_back(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
    if (!spares.back().valid()) return nullptr;
    fd = spares.back().get();
  }
  // The plug-in's own dependencies are found through its run path; RTLD_LOCAL
  // keeps its symbols out of the program's and of the next copy's way.
  std::string name = DescriptorName(fd);
  Module module = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module) return nullptr;
  LoadedFile& loaded = LoadedFiles()[module];
  if (loaded.loads++ == 0) loaded = {native, name, info.st_dev, info.st_ino, 1};
  return module;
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
  auto loaded = LoadedFiles().find(module);
  if (loaded != LoadedFiles().end() && --loaded->second.loads == 0) LoadedFiles().erase(loaded);
  ::dlclose(module);
}

std::string GetModulePath(Module module) {
  if (!module) return GetProgramPath();
  if (module == &shell32) return shell32.name;
  auto loaded = LoadedFiles().find(module);
  if (loaded != LoadedFiles().end()) return loaded->second.path;
  link_map* map = nullptr;
  if (::dlinfo(module, RTLD_DI_LINKMAP, &map) != 0 || !map || !map->l_name) return std::string();
  return map->l_name;
}

void FreeTaskMemory(void* memory) { std::free(memory); }

}  // namespace platform::library
