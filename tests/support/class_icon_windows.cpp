// The Windows form of class_icon.cpp. The key is written through
// HKEY_CLASSES_ROOT, where it is looked up: the system keeps a new class
// there under HKEY_LOCAL_MACHINE, which wants an administrator (Wine's
// HKEY_CLASSES_ROOT does not show the user's own classes, so the per-user
// key would not be seen under Wine).
#include "tests/support/class_icon.h"

#include <windows.h>

#include <stdexcept>

#include "platform/win32/wide_text.h"

namespace testing_support {
namespace {

std::wstring ClassKey(const std::string& class_id) {
  return platform::win32::Wide("CLSID\\{" + class_id + "}");
}

}  // namespace

ScopedClassIcon::ScopedClassIcon(const std::string& class_id, const std::string& icon) : class_id_(class_id) {
  HKEY key = nullptr;
  std::wstring name = ClassKey(class_id) + L"\\DefaultIcon";
  if (RegCreateKeyExW(HKEY_CLASSES_ROOT, name.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) !=
      ERROR_SUCCESS)
    throw std::runtime_error("cannot register the class's icon");
  std::wstring value = platform::win32::Wide(icon);
  LONG result = RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                               static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(key);
  if (result != ERROR_SUCCESS) throw std::runtime_error("cannot register the class's icon");
}

ScopedClassIcon::~ScopedClassIcon() { RegDeleteTreeW(HKEY_CLASSES_ROOT, ClassKey(class_id_).c_str()); }

}  // namespace testing_support
