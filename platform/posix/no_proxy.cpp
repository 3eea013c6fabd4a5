#include "platform/posix/no_proxy.h"

#include <charconv>

namespace platform {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

// An IPv6 address, or a name whose last label is all digits (the URL
// parser takes that for an IPv4 address).
bool IsAddress(std::string_view host) {
  if (host.find(':') != std::string_view::npos) return true;
  size_t dot = host.rfind('.');
  std::string_view last = dot == std::string_view::npos ? host : host.substr(dot + 1);
  if (last.empty()) return false;
  for (char c : last)
    if (c < '0' || c > '9') return false;
  return true;
}

struct Entry {
  std::string_view host;
  int port = 0;  // 0: any
  bool valid = true;
};

int ParsePort(std::string_view text) {
  int port = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
  if (error != std::errc() || end != text.data() + text.size() || port < 1 || port > 65535) return -1;
  return port;
}

// "[::1]:8080", "host:80", "host", "::1" (several colons: an address
// without a port).
Entry ParseEntry(std::string_view text) {
  Entry entry;
  std::string_view port;
  if (text.front() == '[') {
    size_t close = text.find(']');
    if (close == std::string_view::npos) return Entry{{}, 0, false};
    entry.host = text.substr(1, close - 1);
    std::string_view rest = text.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') return Entry{{}, 0, false};
      port = rest.substr(1);
      if (port.empty()) return Entry{{}, 0, false};
    }
  } else if (size_t colon = text.find(':'); colon != std::string_view::npos && text.rfind(':') == colon) {
    entry.host = text.substr(0, colon);
    port = text.substr(colon + 1);
    if (port.empty()) return Entry{{}, 0, false};
  } else {
    entry.host = text;
  }
  if (!port.empty()) {
    entry.port = ParsePort(port);
    if (entry.port < 0) entry.valid = false;
  }
  return entry;
}

bool Matches(std::string_view pattern, std::string_view host) {
  if (!pattern.empty() && pattern.front() == '.') pattern.remove_prefix(1);
  while (!pattern.empty() && pattern.back() == '.') pattern.remove_suffix(1);
  if (pattern.empty()) return false;
  if (IsAddress(host)) return SameText(pattern, host);
  if (pattern.size() == host.size()) return SameText(pattern, host);
  return pattern.size() < host.size() && host[host.size() - pattern.size() - 1] == '.' &&
         SameText(pattern, host.substr(host.size() - pattern.size()));
}

}  // namespace

bool NoProxyExcludes(std::string_view list, std::string_view host, int port) {
  while (!host.empty() && host.back() == '.') host.remove_suffix(1);  // "example.com." is example.com
  while (!list.empty()) {
    size_t comma = list.find(',');
    std::string_view text = Trim(list.substr(0, comma));
    list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
    if (text.empty()) continue;
    if (text == "*") return true;
    Entry entry = ParseEntry(text);
    if (!entry.valid || (entry.port != 0 && entry.port != port)) continue;
    if (!host.empty() && Matches(entry.host, host)) return true;
  }
  return false;
}

}  // namespace platform
