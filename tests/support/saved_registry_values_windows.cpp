/*
 * Keeps registry values as raw bytes with their type, so that strings and numbers go back alike.
 * The constructor takes the copy, Remove deletes the originals, and the destructor writes back or
 * deletes each value by its present flag. The key is opened anew for each of these steps.
 */
#include "tests/support/saved_registry_values_windows.h"

#include <stdexcept>
#include <utility>

#include "platform/win32/wide_text.h"

namespace testing_support {

UserKey::UserKey(const std::wstring& subkey) {
  if (RegCreateKeyExW(HKEY_CURRENT_USER, subkey.c_str(), 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr, &key_,
                      nullptr) != ERROR_SUCCESS)
    throw std::runtime_error("cannot open the registry key " + platform::win32::Narrow(subkey));
}

UserKey::~UserKey() { RegCloseKey(key_); }

SavedRegistryValues::SavedRegistryValues(std::wstring subkey, std::initializer_list<const char*> names)
    : subkey_(std::move(subkey)) {
  UserKey key(subkey_);
  for (const char* name : names) {
    Value saved;
    saved.name = platform::win32::Wide(name);
    DWORD size = 0;
    // The first query, without a buffer, yields only the size; the second fetches the data.
    if (RegQueryValueExW(key.get(), saved.name.c_str(), nullptr, &saved.type, nullptr, &size) ==
        ERROR_SUCCESS) {
      saved.data.resize(size);
      saved.present = RegQueryValueExW(key.get(), saved.name.c_str(), nullptr, &saved.type,
                                       reinterpret_cast<BYTE*>(saved.data.data()), &size) == ERROR_SUCCESS;
      saved.data.resize(saved.present ? size : 0);
    }
    // Absent values are recorded too, so the destructor knows to delete any that were set
    // meanwhile.
    values_.push_back(std::move(saved));
  }
}

SavedRegistryValues::~SavedRegistryValues() {
  // UserKey can throw, and an exception leaving a destructor would end the process.
  try {
    UserKey key(subkey_);
    for (const Value& saved : values_) {
      if (saved.present)
        RegSetValueExW(key.get(), saved.name.c_str(), 0, saved.type,
                       reinterpret_cast<const BYTE*>(saved.data.data()),
                       static_cast<DWORD>(saved.data.size()));
      else
        RegDeleteValueW(key.get(), saved.name.c_str());
    }
  } catch (const std::runtime_error&) {
    // The key cannot be opened: there is nothing to put back.
  }
}

void SavedRegistryValues::Remove() {
  UserKey key(subkey_);
  for (const Value& saved : values_) RegDeleteValueW(key.get(), saved.name.c_str());
}

}  // namespace testing_support
