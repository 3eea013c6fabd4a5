// Fuzz target: cc::URL::Parse, cc::URL::ToString and cc::EscapeURL.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "net/http/url.h"

namespace {

// Letters, digits, "-" and "." with no empty label; when the last label is
// all digits or begins with "0x", exactly four decimal parts 0-255 without
// leading zeros.
void CheckStrictHost(const CCString& host) {
  // Built with the length rather than as a C string, so a NUL inside the host would stay in the
  // text and fail the character check below.
  std::string text(host.GetText(), static_cast<size_t>(host.GetLength()));
  if (text.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-.") !=
      std::string::npos)
    std::abort();
  std::vector<std::string> labels;
  // Cuts the host at each dot. "a..b" and a trailing dot as in "a." both give an empty label,
  // which aborts; the last label is taken up to the end of the text.
  for (size_t start = 0;;) {
    size_t dot = text.find('.', start);
    labels.push_back(text.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
    if (labels.back().empty()) std::abort();
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  const std::string& last = labels.back();
  // A last label of "1", "0x" or "0x1f" marks the host as an address, so "h.1" must not have
  // parsed: it has two labels, not four.
  bool numeric = last.find_first_not_of("0123456789") == std::string::npos ||
                 (last.size() > 1 && last[0] == '0' && (last[1] == 'x' || last[1] == 'X'));
  if (!numeric) return;
  if (labels.size() != 4) std::abort();
  for (const std::string& part : labels) {
    if (part.size() > 3 || part.find_first_not_of("0123456789") != std::string::npos) std::abort();
    // The check above leaves at most three digits, so stoi can neither throw nor overflow. "0" and
    // "255" pass; "00", "01" and "256" abort.
    if ((part.size() > 1 && part[0] == '0') || std::stoi(part) > 255) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);  // NUL-terminated copy

  cc::URL url;
  if (cc::URL::Parse(text.c_str(), url)) {
    if (url.port < 1 || url.port > 65535 || url.host.IsEmpty() || url.path.GetAt(0) != '/') std::abort();
    if (url.scheme != cc::URL::kHTTP && url.scheme != cc::URL::kHTTPS) std::abort();
    CheckStrictHost(url.host);
    // What ToString writes parses back to the same record.
    CCString printed = url.ToString();
    cc::URL again;
    // A failure here means that Parse accepted a URL whose printed form it refuses.
    if (!cc::URL::Parse(printed.GetText(), again)) std::abort();
    if (again.scheme != url.scheme || again.port != url.port || !(again.host == url.host) ||
        !(again.path == url.path))
      std::abort();
  } else if (url.port != 0 || url.scheme != nullptr) {
    // A refused URL must leave the record without a port or scheme, so that a caller can't mistake
    // it for a parsed one.
    std::abort();
  }

  CCString raw;
  // Assigned by length, so bytes after a NUL are escaped too, unlike in the Parse half, which is
  // handed a C string.
  raw.Assign(reinterpret_cast<const char*>(data), static_cast<int>(size));
  CCString escaped = cc::EscapeURL(raw);
  int escapes = 0;
  // strchr also finds the terminating NUL of its list, so a zero byte is excluded first or it
  // would be counted as an escape.
  for (size_t i = 0; i < size; ++i)
    if (data[i] != 0 && std::strchr("$&+,;@ \"<>#{}|^~[]`", data[i])) ++escapes;
  // Each escaped character takes three characters instead of one. The input "a b" has size 3 and
  // one escape, so 5 is expected.
  if (escaped.GetLength() != static_cast<int>(size) + 2 * escapes) std::abort();
  if (escaped.FindOneOf("$&+,;@ \"<>#{}|^~[]`") >= 0) std::abort();
  return 0;
}
