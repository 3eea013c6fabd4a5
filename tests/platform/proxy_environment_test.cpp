// The proxy from the environment and its bypass list (no_proxy), as the
// platform layer answers the HTTP client for one host and port.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/registry.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace {

using testing_support::ScopedEnv;

constexpr platform::registry::FileLocation kLocation{"VELTRANE_REGISTRY", "Veltrane"};

TEST(ProxyEnvironmentTest, NoProxyListAgainstHostAndPort) {
  struct Case {
    const char* no_proxy;
    const char* host;
    int port;
    bool bypass;
  } cases[] = {
      {"example.com", "example.com", 80, true},
      {"example.com", "www.example.com", 80, true},  // a suffix at a dot
      {"example.com", "nonexample.com", 80, false},  // not at a dot
      {".example.com", "example.com", 80, true},     // the leading dot is optional
      {".example.com", "a.b.example.com", 8080, true},
      {"example.com.", "example.com", 80, true},
      {"example.com", "example.com.", 80, true},
      {"EXAMPLE.Com", "www.example.COM", 80, true},   // no letter case
      {"www.example.com", "example.com", 80, false},  // the list's host is narrower
      {"other.org,example.com", "example.com", 80, true},
      {" other.org ,\texample.com ", "example.com", 80, true},
      {"other.org", "example.com", 80, false},
      {"", "example.com", 80, false},
      {" , ,", "example.com", 80, false},
      {"*", "example.com", 80, true},
      {" * ", "127.0.0.1", 8642, true},
      {"other.org, *", "example.com", 80, true},
      {"*.example.com", "www.example.com", 80, false},  // no wildcards but "*" alone
      {"example.com:8080", "example.com", 8080, true},
      {"example.com:8080", "example.com", 80, false},  // a port narrows the entry
      {"example.com:80", "www.example.com", 80, true},
      {"example.com:x", "example.com", 80, false},  // a bad port: the entry is skipped
      {"example.com:", "example.com", 80, false},
      {"127.0.0.1", "127.0.0.1", 8642, true},
      {"127.0.0.1:8642", "127.0.0.1", 8642, true},
      {"127.0.0.1:8643", "127.0.0.1", 8642, false},
      {"0.0.1", "127.0.0.1", 80, false},  // addresses as text, no suffix
      {".0.0.1", "127.0.0.1", 80, false},
      {"127.0.0.0/8", "127.0.0.1", 80, false},  // no ranges
      {"localhost", "127.0.0.1", 80, false},    // no name lookup
      {"127.0.0.1", "localhost", 80, false},
      {"[::1]:8080, ::2", "::1", 8080, true},
      {"::2", "::2", 80, true},
  };
  testing_support::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("no_proxy=\"") + c.no_proxy + "\" " + c.host + ":" + std::to_string(c.port));
    ScopedEnv env({{"VELTRANE_REGISTRY", dir.Join("missing.reg")},
                   {"http_proxy", "http://127.0.0.1:3128/"},
                   {"HTTP_PROXY", std::nullopt},
                   {"no_proxy", c.no_proxy},
                   {"NO_PROXY", std::nullopt}});
    EXPECT_EQ(platform::registry::BypassesProxy(kLocation, c.host, c.port), c.bypass);
  }
}

// Which variables count, and that the bypass belongs to the environment's
// proxy only: the registry's own settings are used for every host.
TEST(ProxyEnvironmentTest, BypassOnlyForTheEnvironmentsProxy) {
  testing_support::TempDir dir;
  const std::string settings = dir.Join("settings.reg");
  testing_support::WriteFile(
      settings,
      "Windows Registry Editor Version 5.00\r\n\r\n"
      "[HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings]\r\n"
      "\"ProxyEnable\"=dword:00000001\r\n\"ProxyServer\"=\"127.0.0.1:3128\"\r\n");
  using Value = std::optional<std::string>;
  struct Case {
    const char* name;
    std::string registry;
    Value http_proxy, upper_http_proxy, no_proxy, upper_no_proxy;
    bool bypass;
  } cases[] = {
      {"lower-case no_proxy", dir.Join("missing.reg"), "p:1", {}, "sky.example", {}, true},
      {"upper-case NO_PROXY", dir.Join("missing.reg"), "p:1", {}, {}, "sky.example", true},
      {"HTTP_PROXY counts too", dir.Join("missing.reg"), {}, "p:1", "sky.example", {}, true},
      {"the lower-case form wins", dir.Join("missing.reg"), "p:1", {}, "other.example", "sky.example", false},
      {"an empty no_proxy gives way", dir.Join("missing.reg"), "p:1", {}, "", "sky.example", true},
      {"no proxy to bypass", dir.Join("missing.reg"), {}, {}, "*", {}, false},
      {"an empty http_proxy is none", dir.Join("missing.reg"), "", {}, "*", {}, false},
      {"the registry's proxy has no bypass list", settings, "p:1", {}, "*", {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedEnv env({{"VELTRANE_REGISTRY", c.registry},
                   {"http_proxy", c.http_proxy},
                   {"HTTP_PROXY", c.upper_http_proxy},
                   {"no_proxy", c.no_proxy},
                   {"NO_PROXY", c.upper_no_proxy}});
    EXPECT_EQ(platform::registry::BypassesProxy(kLocation, "www.sky.example", 80), c.bypass);
  }
}

}  // namespace
