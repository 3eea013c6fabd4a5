#pragma once
// Points the registry of the platform layer at a private file (missing: an
// empty registry, so no proxy) and hides the environment's proxy and its
// bypass list, so that a client goes straight to the test servers unless
// the test sets a proxy.

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace testing_support {

class PrivateRegistry {
 public:
  PrivateRegistry()
      : env_({{"VELTRANE_REGISTRY", dir_.Join("registry.reg")},
              {"http_proxy", std::nullopt},
              {"HTTP_PROXY", std::nullopt},
              {"no_proxy", std::nullopt},
              {"NO_PROXY", std::nullopt}}) {}

  // Internet settings with ProxyEnable and, when given, ProxyServer.
  void SetProxy(uint32_t enable, const std::optional<std::string>& server) {
    char dword[16];
    std::snprintf(dword, sizeof(dword), "%08x", enable);
    std::string text =
        "Windows Registry Editor Version 5.00\r\n\r\n"
        "[HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings]\r\n"
        "\"ProxyEnable\"=dword:" +
        std::string(dword) + "\r\n";
    if (server) text += "\"ProxyServer\"=\"" + *server + "\"\r\n";
    WriteFile(dir_.Join("registry.reg"), text);
  }

 private:
  TempDir dir_;
  ScopedEnv env_;
};

}  // namespace testing_support
