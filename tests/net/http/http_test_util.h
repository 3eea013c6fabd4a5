#pragma once
// Shared pieces of the HTTP tests: the servers of tests/support started as
// fixtures (skipping clearly when a program is missing), a private registry
// file for the proxy settings, and the pattern bytes of the scripted server.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/cc_string.h"
#include "tests/support/nginx_server.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace http_test {

inline const std::string kScriptedServer = std::string(CC_SOURCE_DIR) + "/tests/support/scripted_server.py";

// The bytes the scripted server sends for {"bytes": count, "offset": offset}.
inline std::string Pattern(int count, int offset = 0) {
  std::string bytes;
  bytes.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) bytes.push_back(static_cast<char>((offset + i) % 251));
  return bytes;
}

inline std::string Str(const CCString& text) { return std::string(text.GetText(), static_cast<size_t>(text.GetLength())); }

// Escapes a text for a JSON string literal of a script.
inline std::string Json(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7F) {
      char buffer[8];
      std::snprintf(buffer, sizeof(buffer), "\\u%04x", c);
      out += buffer;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// Points the registry of the platform layer at a private file (missing:
// an empty registry, so no proxy) and hides the environment's proxy.
class PrivateRegistry {
 public:
  PrivateRegistry()
      : env_({{"VELTRANE_REGISTRY", dir_.Join("registry.reg")}, {"http_proxy", std::nullopt},
              {"HTTP_PROXY", std::nullopt}}) {}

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
    testing_support::WriteFile(dir_.Join("registry.reg"), text);
  }

 private:
  testing_support::TempDir dir_;
  testing_support::ScopedEnv env_;
};

// Collects the client's failure reports.
struct Reports {
  std::vector<std::string> texts;
  static void Callback(const CCString& text, void* user) {
    static_cast<Reports*>(user)->texts.emplace_back(text.GetText());
  }
};

template <class Server, class... Args>
std::unique_ptr<Server> StartOrNull(std::string& why, Args&&... args) {
  try {
    return std::make_unique<Server>(std::forward<Args>(args)...);
  } catch (const std::exception& e) {
    why = e.what();
    return nullptr;
  }
}

}  // namespace http_test

// Skips when the program is not installed; fails when it is and does not
// start.
#define START_SERVER_OR_SKIP(var, Type, ...)                                      \
  std::string var##_why;                                                          \
  auto var = http_test::StartOrNull<Type>(var##_why __VA_OPT__(, ) __VA_ARGS__);   \
  if (!var && var##_why.find("not installed") != std::string::npos)               \
    GTEST_SKIP() << var##_why;                                                    \
  if (!var) FAIL() << #Type " did not start: " << var##_why

namespace http_test {

// Steps of a scripted answer (see tests/support/scripted_server.py).
inline std::string Text(const std::string& bytes) { return "{\"text\": " + Json(bytes) + "}"; }
inline std::string Bytes(int count, int offset = 0) {
  return "{\"bytes\": " + std::to_string(count) + ", \"offset\": " + std::to_string(offset) + "}";
}
inline std::string CloseStep() { return "{\"close\": true}"; }
inline std::string Stall(int seconds) { return "{\"stall\": " + std::to_string(seconds) + "}"; }
inline std::string Split(const std::string& mode) { return "{\"split\": " + Json(mode) + "}"; }

using Answer = std::vector<std::string>;

// {"/path": [answer, answer, ...], ...}
inline std::string Script(const std::vector<std::pair<std::string, std::vector<Answer>>>& paths) {
  std::string out = "{";
  for (size_t i = 0; i < paths.size(); ++i) {
    if (i) out += ", ";
    out += Json(paths[i].first) + ": [";
    for (size_t a = 0; a < paths[i].second.size(); ++a) {
      if (a) out += ", ";
      out += "[";
      for (size_t s = 0; s < paths[i].second[a].size(); ++s) {
        if (s) out += ", ";
        out += paths[i].second[a][s];
      }
      out += "]";
    }
    out += "]";
  }
  return out + "}";
}

}  // namespace http_test
