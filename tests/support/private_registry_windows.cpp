// The Windows form of private_registry.cpp: the user's Internet Settings in
// the system's registry, their proxy values put back at the end.
#include "tests/support/private_registry.h"

#include <windows.h>

#include "platform/win32/wide_text.h"
#include "tests/support/saved_registry_values_windows.h"

namespace testing_support {
namespace {

const wchar_t kSettings[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";

}  // namespace

// The order matters: saved_ reads the user's values while it is constructed, and only then does
// the body remove them. ProxyOverride, the bypass list, goes too.
PrivateRegistry::PrivateRegistry()
    : env_({{"http_proxy", std::nullopt},
            {"HTTP_PROXY", std::nullopt},
            {"no_proxy", std::nullopt},
            {"NO_PROXY", std::nullopt}}),
      saved_(std::make_shared<SavedRegistryValues>(
          kSettings, std::initializer_list{"ProxyEnable", "ProxyServer", "ProxyOverride"})) {
  saved_->Remove();
}

// Destroying saved_ puts the user's values back.
PrivateRegistry::~PrivateRegistry() = default;

void PrivateRegistry::SetProxy(uint32_t enable, const std::optional<std::string>& server) {
  UserKey key(kSettings);
  DWORD value = enable;
  RegSetValueExW(key.get(), L"ProxyEnable", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                 sizeof value);
  if (server) {
    std::wstring text = platform::win32::Wide(*server);
    RegSetValueExW(key.get(), L"ProxyServer", 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                   static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
  } else {
    // Without this, the server of an earlier SetProxy call would stay in force.
    RegDeleteValueW(key.get(), L"ProxyServer");
  }
}

}  // namespace testing_support
