/*
 * Turns calls into one-line JSON requests to a broker on the loopback address and its answers back
 * into C++ values. Each public operation builds its request as text and hands it to Ask, which
 * finds the port, exchanges one line, parses it and throws unless the broker reports success. A
 * tool's input and outputs travel as base64, since they may hold bytes that JSON text can't. No
 * connection or server list is kept here, so a caller has to keep the id of a started server to
 * stop it.
 */
#include "tests/support/peer_broker.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <stdexcept>

#include "tests/support/loopback_exchange.h"

namespace testing_support {
namespace {

// The broker's answers are small except for a tool's outputs (at most
// 64 MiB each there, base64-encoded).
constexpr size_t kMaxAnswer = 192u << 20;

// The broker's port; it listens on 127.0.0.1 only.
int BrokerPort() {
  const char* text = std::getenv("VELTRANE_TEST_BROKER");
  if (!text || !*text)
    throw std::runtime_error("the peer broker is not installed here (VELTRANE_TEST_BROKER is not set)");
  std::string value = text;
  const std::string host = "127.0.0.1:";
  int port = value.rfind(host, 0) == 0 ? std::atoi(value.c_str() + host.size()) : 0;
  if (port <= 0 || port > 65535)
    throw std::runtime_error("VELTRANE_TEST_BROKER is not 127.0.0.1:PORT: " + value);
  return port;
}

// A flat JSON object of texts, numbers and truth values, as the broker
// answers: every value as its text ("true", "12", the decoded string).
std::map<std::string, std::string> ParseAnswer(const std::string& text) {
  std::map<std::string, std::string> fields;
  size_t i = 0;
  auto fail = [&] { throw std::runtime_error("peer broker: unreadable answer " + text.substr(0, 200)); };
  auto skip = [&] {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  };
  auto string = [&] {
    if (i >= text.size() || text[i] != '"') fail();
    std::string out;
    for (++i; i < text.size() && text[i] != '"'; ++i) {
      if (text[i] != '\\') {
        out += text[i];
        continue;
      }
      if (++i >= text.size()) fail();
      switch (text[i]) {
        case 'n':
          out += '\n';
          break;
        case 't':
          out += '\t';
          break;
        case 'r':
          out += '\r';
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'u': {
          // `i` is on the 'u', so the fourth digit is at i + 4. After the jump `i` is on that
          // digit, and the loop's own step moves past it.
          if (i + 4 >= text.size()) fail();
          unsigned code = static_cast<unsigned>(std::strtoul(text.substr(i + 1, 4).c_str(), nullptr, 16));
          i += 4;
          // The broker's texts are its own messages and paths: the basic
          // plane is enough, as UTF-8.
          if (code < 0x80) {
            out += static_cast<char>(code);
          } else if (code < 0x800) {
            // Two bytes: 00e9 becomes C3 A9.
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
          } else {
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
          }
          break;
        }
        // Quote, backslash and slash stand for themselves.
        default:
          out += text[i];
      }
    }
    if (i >= text.size()) fail();
    ++i;
    return out;
  };
  skip();
  if (i >= text.size() || text[i++] != '{') fail();
  for (;;) {
    skip();
    // Parsing stops at the closing brace; text after it is not looked at. A repeated key keeps its
    // last value.
    if (i < text.size() && text[i] == '}') break;
    std::string key = string();
    skip();
    if (i >= text.size() || text[i++] != ':') fail();
    skip();
    if (i < text.size() && text[i] == '"') {
      fields[key] = string();
    } else {
      // A bare value runs up to the comma or brace, less trailing spaces: `8080 }` gives "8080".
      size_t end = text.find_first_of(",}", i);
      if (end == std::string::npos) fail();
      size_t last = end;
      while (last > i && text[last - 1] == ' ') --last;
      fields[key] = text.substr(i, last - i);
      i = end;
    }
    skip();
    if (i < text.size() && text[i] == ',') ++i;
  }
  return fields;
}

std::map<std::string, std::string> Ask(const std::string& request, int seconds) {
  // Two outputs of 64 MiB take about 171 MiB in base64, which fits under kMaxAnswer.
  std::string line = LoopbackExchange(BrokerPort(), request + "\n", "\n", seconds, kMaxAnswer);
  line.pop_back();
  auto answer = ParseAnswer(line);
  // A missing field reads as an empty text, so an answer without "ok" counts as a failure.
  if (answer["ok"] != "true") throw std::runtime_error("peer broker: " + answer["error"]);
  return answer;
}

int Number(const std::string& text) { return std::atoi(text.c_str()); }

}  // namespace

std::string JsonString(const std::string& utf8) {
  std::string out = "\"";
  for (unsigned char c : utf8) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      // Escaping control characters also keeps a request on one line: a raw line feed in a script
      // would end it early.
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
    } else {
      out += static_cast<char>(c);  // UTF-8 passes as it is
    }
  }
  return out + "\"";
}

std::string Base64Encode(const std::string& bytes) {
  static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (size_t i = 0; i < bytes.size(); i += 3) {
    // The casts keep bytes from 0x80 up from being sign-extended over the rest of the group. A
    // lone "M" (0x4D) gives the digits 19 and 16, then padding: "TQ==".
    uint32_t group = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) group |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) group |= static_cast<unsigned char>(bytes[i + 2]);
    out += kDigits[(group >> 18) & 63];
    out += kDigits[(group >> 12) & 63];
    out += i + 1 < bytes.size() ? kDigits[(group >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? kDigits[group & 63] : '=';
  }
  return out;
}

std::string Base64Decode(const std::string& text) {
  auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  std::string out;
  uint32_t group = 0;
  int bits = 0;
  for (char c : text) {
    int v = value(c);
    if (v < 0) {
      if (c == '=') break;
      throw std::runtime_error("peer broker: not base64");
    }
    group = (group << 6) | static_cast<uint32_t>(v);
    bits += 6;
    // `bits` counts the low bits of `group` not yet written; older ones are shifted out in time.
    // "TQ==" has 12 bits at the Q: 8 give "M", and the last 4 are dropped at the '='.
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((group >> bits) & 0xFF);
    }
  }
  return out;
}

PeerServer StartPeerServer(const PeerServerSpec& spec) {
  std::string request = "{\"op\": \"start\", \"server\": " + JsonString(spec.kind) +
                        ", \"folder\": " + JsonString(spec.folder) +
                        ", \"port\": " + std::to_string(spec.fixed_port);
  if (spec.kind == "scripted") {
    request += ", \"script\": " + JsonString(spec.script);
    if (!spec.server_script.empty()) request += ", \"server_script\": " + JsonString(spec.server_script);
  }
  // nginx and tinyproxy get five tries of 10 s each there.
  auto answer = Ask(request + "}", 90);
  return PeerServer{Number(answer["id"]), Number(answer["port"])};
}

// The server destructors call this, so an exception may not leave it.
void StopPeerServer(int id) noexcept {
  try {
    Ask("{\"op\": \"stop\", \"id\": " + std::to_string(id) + "}", 30);
  } catch (const std::exception&) {
    // Gone already, or the broker with it: nothing is left to stop.
  }
}

ToolRun RunPeerTool(const std::string& tool, const std::vector<std::string>& arguments,
                    const std::string& input, int timeout_seconds, const std::string& folder) {
  std::string request = "{\"op\": \"run\", \"tool\": " + JsonString(tool) + ", \"args\": [";
  for (size_t i = 0; i < arguments.size(); ++i) request += (i ? ", " : "") + JsonString(arguments[i]);
  // Base64 has no quotes or backslashes, so it needs no JsonString.
  request += "], \"stdin\": \"" + Base64Encode(input) + "\", \"timeout\": " + std::to_string(timeout_seconds);
  if (!folder.empty()) request += ", \"cwd\": " + JsonString(folder);
  // The extra 30 s let the broker end the tool and report `timed_out` before this exchange gives
  // up: a limit of 60 waits 90.
  auto answer = Ask(request + "}", timeout_seconds + 30);
  ToolRun run;
  run.exit_code = Number(answer["code"]);
  run.timed_out = answer["timed_out"] == "true";
  run.output = Base64Decode(answer["stdout"]);
  run.error = Base64Decode(answer["stderr"]);
  return run;
}

}  // namespace testing_support
