#pragma once
// Registers the DefaultIcon of a class (the key "DefaultIcon" of
// "HKEY_CLASSES_ROOT\CLSID\{id}") for the scope, as an installer does. On POSIX the registry
// is the file at $VELTRANE_REGISTRY, written whole (read again afterwards);
// on Windows it is the system's, and the key goes again at the end.
//
//   testing_support::ScopedClassIcon icon(build_config::kPluginClassId, "C:/games/npvtxact.dll,0");

#include <string>

namespace testing_support {

class ScopedClassIcon {
 public:
  ScopedClassIcon(const std::string& class_id, const std::string& icon);
  ~ScopedClassIcon();
  ScopedClassIcon(const ScopedClassIcon&) = delete;
  ScopedClassIcon& operator=(const ScopedClassIcon&) = delete;

 private:
  std::string class_id_;
};

}  // namespace testing_support
