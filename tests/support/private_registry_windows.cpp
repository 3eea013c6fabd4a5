// The Windows form of private_registry.cpp: the user's Internet Settings in
// the system's registry, their proxy values put back at the end.
#include "tests/support/private_registry.h"

#include <windows.h>

#include <stdexcept>

#include "platform/win32/wide_text.h"

namespace testing_support {
namespace {

const wchar_t kSettings[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
const char* const kProxyValues[] = {"ProxyEnable", "ProxyServer", "ProxyOverride"};

// The key open for writing, closed at scope end.
class SettingsKey {
 public:
  SettingsKey() {
    if (RegCreateKeyExW(HKEY_CURRENT_USER, kSettings, 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr, &key_,
                        nullptr) != ERROR_SUCCESS)
      throw std::runtime_error("cannot open the Internet Settings key");
  }
  ~SettingsKey() { RegCloseKey(key_); }
  SettingsKey(const SettingsKey&) = delete;
  SettingsKey& operator=(const SettingsKey&) = delete;
  HKEY get() const { return key_; }

 private:
  HKEY key_ = nullptr;
};

}  // namespace

PrivateRegistry::PrivateRegistry()
    : env_({{"http_proxy", std::nullopt},
            {"HTTP_PROXY", std::nullopt},
            {"no_proxy", std::nullopt},
            {"NO_PROXY", std::nullopt}}) {
  SettingsKey key;
  for (const char* name : kProxyValues) {
    std::wstring wide = platform::win32::Wide(name);
    SavedValue saved;
    saved.name = name;
    DWORD type = 0;
    DWORD size = 0;
    if (RegQueryValueExW(key.get(), wide.c_str(), nullptr, &type, nullptr, &size) == ERROR_SUCCESS) {
      saved.data.resize(size);
      if (RegQueryValueExW(key.get(), wide.c_str(), nullptr, &type,
                           reinterpret_cast<BYTE*>(saved.data.data()), &size) == ERROR_SUCCESS) {
        saved.present = true;
        saved.type = type;
        saved.data.resize(size);
      }
    }
    saved_.push_back(saved);
    RegDeleteValueW(key.get(), wide.c_str());
  }
}

PrivateRegistry::~PrivateRegistry() {
  try {
    SettingsKey key;
    for (const SavedValue& saved : saved_) {
      std::wstring wide = platform::win32::Wide(saved.name);
      if (saved.present)
        RegSetValueExW(key.get(), wide.c_str(), 0, saved.type,
                       reinterpret_cast<const BYTE*>(saved.data.data()),
                       static_cast<DWORD>(saved.data.size()));
      else
        RegDeleteValueW(key.get(), wide.c_str());
    }
  } catch (const std::runtime_error&) {
    // The key cannot be opened: there is nothing to put back.
  }
}

void PrivateRegistry::SetProxy(uint32_t enable, const std::optional<std::string>& server) {
  SettingsKey key;
  DWORD value = enable;
  RegSetValueExW(key.get(), L"ProxyEnable", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                 sizeof value);
  if (server) {
    std::wstring text = platform::win32::Wide(*server);
    RegSetValueExW(key.get(), L"ProxyServer", 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                   static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
  } else {
    RegDeleteValueW(key.get(), L"ProxyServer");
  }
}

}  // namespace testing_support
