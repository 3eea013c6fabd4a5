/*
 * Reads registry values through a counted handle. Open stores the handle in an implementation
 * object that copies of the key share, and the member functions answer empty or null without one.
 * GetString and ReadRegistryDword fetch raw bytes and decode them as little-endian themselves,
 * independent of the machine's byte order.
 */
#include "common/registry_key.h"

#include <string>

#include "common/known_folders.h"

const platform::registry::FileLocation kProgramRegistryFile{"VELTRANE_REGISTRY", kCompanyFolderName};

RegistryKey::RegistryKey_Impl::RegistryKey_Impl(Root root_key, Handle handle, const CCString& sub_key)
    : root(root_key), key(handle), path(sub_key) {}

RegistryKey::RegistryKey_Impl::~RegistryKey_Impl() {
  // The key is closed before its parent is released.
  platform::registry::CloseKey(key);
  parent.Reset();
}

bool RegistryKey::Open(const CCString& path, Root root) {
  // Closing first means a failed open leaves no earlier key behind.
  Close();
  Handle handle = platform::registry::OpenKey(kProgramRegistryFile, root, path.GetText(),
                                              platform::registry::Access::kRead);
  if (!handle) return false;
  impl_ = CCSharedPtr<RegistryKey_Impl>(new RegistryKey_Impl(root, handle, path));
  return true;
}

void RegistryKey::Close() { impl_.Reset(); }

bool RegistryKey::IsEmpty() {
  if (!impl_) return true;
  uint32_t sub_keys = 0, values = 0;
  // A key that cannot be queried counts as empty.
  if (!platform::registry::QueryInfo(impl_->key, sub_keys, values)) return true;
  return sub_keys == 0 && values == 0;
}

// The handle is only lent: it becomes invalid once the last sharing object lets go.
RegistryKey::Handle RegistryKey::GetHandle() { return impl_ ? impl_->key : nullptr; }

CCString RegistryKey::GetString(const CCString& name) {
  if (!impl_) return CCString();
  uint32_t type = 0;
  std::string data;
  if (!platform::registry::QueryValue(impl_->key, name.GetText(), type, data)) return CCString();
  if (data.empty()) return CCString();
  if (type != platform::registry::kString && type != platform::registry::kExpandString) return CCString();
  // UTF-16 text up to its first NUL or the end of the data.
  std::u16string text;
  // An odd last byte is ignored: five bytes give at most two units.
  for (size_t i = 0; i + 1 < data.size(); i += 2) {
    char16_t unit = static_cast<char16_t>(static_cast<unsigned char>(data[i]) |
                                          (static_cast<unsigned char>(data[i + 1]) << 8));
    if (unit == 0) break;
    text += unit;
  }
  if (text.empty()) return CCString();
  return CCWideString(text.c_str()).ToUTF8();
}

bool ReadRegistryDword(RegistryKey::Handle key, const char* name, uint32_t& value) {
  uint32_t type = 0;
  std::string data;
  if (!platform::registry::QueryValue(key, name, type, data) || data.size() > 4) return false;
  uint32_t number = 0;
  // The bytes 01 02 give 0x0201, or 513; an empty value gives 0 and still succeeds. On failure the
  // caller's value is untouched.
  for (size_t i = 0; i < data.size(); ++i)
    number |= static_cast<uint32_t>(static_cast<unsigned char>(data[i])) << (8 * i);
  value = number;
  return true;
}
