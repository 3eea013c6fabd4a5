#pragma once
// Shared pieces of the HTTP tests: the pattern bytes and the scripts of the
// scripted server, and the client's failure reports.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/cc_string.h"
#include "tests/support/cc_text.h"
#include "tests/support/nginx_server.h"
#include "tests/support/private_registry.h"
#include "tests/support/start_or_skip.h"

namespace http_test {

using testing_support::JsonText;
using testing_support::PrivateRegistry;
using testing_support::Str;
using testing_support::ToCC;

// The bytes the scripted server sends for {"bytes": count, "offset": offset}.
inline std::string Pattern(int count, int offset = 0) {
  std::string bytes;
  bytes.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) bytes.push_back(static_cast<char>((offset + i) % 251));
  return bytes;
}

// Collects the client's failure reports.
struct Reports {
  std::vector<std::string> texts;
  static void Callback(const CCString& text, void* user) {
    static_cast<Reports*>(user)->texts.emplace_back(text.GetText());
  }
};

// Steps of a scripted answer (see tests/support/scripted_server.py).
inline std::string Text(const std::string& bytes) { return "{\"text\": " + JsonText(bytes) + "}"; }
inline std::string Bytes(int count, int offset = 0) {
  return "{\"bytes\": " + std::to_string(count) + ", \"offset\": " + std::to_string(offset) + "}";
}
inline std::string CloseStep() { return "{\"close\": true}"; }
inline std::string Stall(int seconds) { return "{\"stall\": " + std::to_string(seconds) + "}"; }
inline std::string Split(const std::string& mode) { return "{\"split\": " + JsonText(mode) + "}"; }

using Answer = std::vector<std::string>;

// {"/path": [answer, answer, ...], ...}
inline std::string Script(const std::vector<std::pair<std::string, std::vector<Answer>>>& paths) {
  std::string out = "{";
  for (size_t i = 0; i < paths.size(); ++i) {
    if (i) out += ", ";
    out += JsonText(paths[i].first) + ": [";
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
