/*
 * Loads a plug-in into the current process just long enough to ask for its version. The kind of
 * file is checked before loading, so a missing path and a folder get their own messages, and
 * LoadedLibrary then holds the module until the function returns or throws.
 */
#include "tools/plugin_version.h"

#include "platform/files.h"
#include "platform/library.h"
#include "tools/publisher.h"

namespace publisher {
namespace {

// A loaded library, freed at scope end.
class LoadedLibrary {
 public:
  explicit LoadedLibrary(const std::string& path) : module_(platform::library::LoadNarrow(path.c_str())) {}
  ~LoadedLibrary() { platform::library::Free(module_); }
  // A copy would free the same module a second time.
  LoadedLibrary(const LoadedLibrary&) = delete;
  LoadedLibrary& operator=(const LoadedLibrary&) = delete;

  bool Loaded() const { return module_ != nullptr; }
  void* Find(const char* name) const { return platform::library::FindFunction(module_, name); }

 private:
  platform::library::Module module_;
};

}  // namespace

int ReadPluginVersion(const std::string& path) {
  const platform::files::Kind kind = platform::files::GetKind(path.c_str());
  if (kind == platform::files::Kind::kNothing) throw Failure("there is no plug-in at '" + path + "'");
  if (kind != platform::files::Kind::kRegularFile)
    throw Failure("the plug-in '" + path + "' is no regular file");
  LoadedLibrary library(path);
  if (!library.Loaded())
    throw Failure("the plug-in '" + path +
                  "' cannot be loaded here (a plug-in built for another system, such as a Windows DLL, never "
                  "loads here), so its PLG_Version cannot be read: give the version explicitly, as in "
                  "'publisher ver 153 OUTPUT'");
  // The lookup gives an untyped address; the export must take no arguments and return int.
  auto* version = reinterpret_cast<int (*)()>(library.Find("PLG_Version"));
  if (!version) throw Failure("the plug-in '" + path + "' loads but has no PLG_Version export");
  // The call finishes before `library` is destroyed, so the plug-in's code is still loaded while
  // it runs.
  return version();
}

}  // namespace publisher
