/*
 * Gives a test its proxy settings through registry.reg in the object's own temporary folder; the
 * constructor only names the file, and SetProxy writes it.
 */
#include "tests/support/private_registry.h"

#include <cstdio>

namespace testing_support {

// env_ can use dir_ here because the header declares dir_ first.
PrivateRegistry::PrivateRegistry()
    : env_({{"VELTRANE_REGISTRY", dir_.Join("registry.reg")},
            {"http_proxy", std::nullopt},
            {"HTTP_PROXY", std::nullopt},
            {"no_proxy", std::nullopt},
            {"NO_PROXY", std::nullopt}}) {}

PrivateRegistry::~PrivateRegistry() = default;

void PrivateRegistry::SetProxy(uint32_t enable, const std::optional<std::string>& server) {
  char dword[16];
  // A dword is written as eight hex digits: 1 becomes 00000001.
  std::snprintf(dword, sizeof(dword), "%08x", enable);
  std::string text =
      "Windows Registry Editor Version 5.00\r\n\r\n"
      "[HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings]\r\n"
      "\"ProxyEnable\"=dword:" +
      std::string(dword) + "\r\n";
  if (server) text += "\"ProxyServer\"=\"" + *server + "\"\r\n";
  WriteFile(dir_.Join("registry.reg"), text);
}

}  // namespace testing_support
