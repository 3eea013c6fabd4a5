/*
 * Backs a fake class registration with a registry file that lives as long as the object, dropping
 * the cached registry at both ends so that later lookups see the change.
 */
#include "tests/support/class_icon.h"

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "platform/registry.h"
#include "tests/support/temp_dir.h"

namespace testing_support {

ScopedClassIcon::ScopedClassIcon(const std::string& class_id, const std::string& icon) : class_id_(class_id) {
  const char* file = std::getenv("VELTRANE_REGISTRY");
  if (!file || !*file) throw std::runtime_error("ScopedClassIcon needs VELTRANE_REGISTRY");
  // The braces are added here, so class_id comes without them; both strings go in unescaped.
  WriteFile(file, "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CLASSES_ROOT\\CLSID\\{" + class_id +
                      "}\\DefaultIcon]\r\n@=\"" + icon + "\"\r\n");
  platform::registry::ForgetRegistryFileForTesting();  // read once per run otherwise
}

ScopedClassIcon::~ScopedClassIcon() {
  // The variable is read again, so it must still name the file written at construction.
  if (const char* file = std::getenv("VELTRANE_REGISTRY"); file && *file) std::remove(file);
  platform::registry::ForgetRegistryFileForTesting();
}

}  // namespace testing_support
