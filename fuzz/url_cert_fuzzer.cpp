// Fuzz target: the "url.cert" line handling (ForEachCertLine into the
// trusted host suffixes) and IsTrustedURL on fuzzed URLs, under
// TrustedHostsMutex as CheckTrustedURL holds it. The input is the
// certificate's payload, then after a NUL byte the first URL, then after
// another NUL byte the second URL. The suffix set starts empty for every
// input, so IsTrustedURL fills in the built-in entries as in a fresh
// process.

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "net/socket/mutex.h"
#include "trust/trusted_hosts.h"

namespace {

void Collect(const CCString& line, void* context) {
  static_cast<std::vector<CCString>*>(context)->push_back(line);
  TrustedHostSuffixes.insert(line);
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

CCString Text(const std::string& bytes) {
  CCString text;
  text.Assign(bytes.data(), static_cast<int>(bytes.size()));
  return text;
}

// A URL whose host ends in `line` is trusted, when the line can be a host
// suffix at all: no "/" (it would end the host) and a port, if any, of
// digits only. Lines with a NUL byte are left out: no host holds one.
void CheckLineTrusts(const CCString& line) {
  std::string text(line.GetText(), static_cast<size_t>(line.GetLength()));
  if (text.find('/') != std::string::npos || text.find('\0') != std::string::npos) return;
  size_t colon = text.find(':');
  if (colon != std::string::npos) {
    std::string port = text.substr(colon + 1);
    if (port.empty() || port.find_first_not_of("0123456789") != std::string::npos) return;
  }
  if (!IsTrustedURL(Text("http://h" + text + "/x/"), CCString())) std::abort();
  if (!IsTrustedURL(CCString(), Text("h" + text))) std::abort();
}

// A host that none of the suffixes ends is never trusted: a line that
// matched more than its own bytes would trust every host.
void CheckUnlistedHostIsRefused() {
  const std::string host = "unlisted-host.invalid";
  for (const CCString& suffix : TrustedHostSuffixes) {
    std::string text(suffix.GetText(), static_cast<size_t>(suffix.GetLength()));
    if (text.empty() || text.size() > host.size()) continue;
    bool ends = true;
    for (size_t i = 0; i < text.size() && ends; ++i)
      ends = std::tolower(static_cast<unsigned char>(text[i])) ==
             static_cast<unsigned char>(host[host.size() - text.size() + i]);
    if (ends) return;
  }
  if (IsTrustedURL(Text("http://" + host + "/x/"), CCString())) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  size_t end_of_payload = input.find('\0');
  std::string payload = input.substr(0, end_of_payload);
  std::string first, second;
  if (end_of_payload != std::string::npos) {
    std::string urls = input.substr(end_of_payload + 1);
    size_t split = urls.find('\0');
    first = urls.substr(0, split);
    if (split != std::string::npos) second = urls.substr(split + 1);
  }

  cc::MutexGuard guard(TrustedHostsMutex);
  TrustedHostSuffixes.clear();
  IsTrustedURL(CCString(), CCString());  // the built-in entries
  const size_t built_in = TrustedHostSuffixes.size();

  std::vector<CCString> lines;
  ForEachCertLine(Text(payload), Collect, &lines);
  size_t breaks = 0;
  for (char c : payload)
    if (c == '\n' || c == '\r') ++breaks;
  if (lines.size() > breaks + 1) std::abort();
  for (const CCString& line : lines) {
    if (line.IsEmpty() || IsSpace(line.GetAt(0)) || IsSpace(line.GetAt(line.GetLength() - 1))) std::abort();
    if (line.FindOneOf("\r\n") != -1) std::abort();
  }
  if (TrustedHostSuffixes.size() < built_in) std::abort();

  const CCString a = Text(first), b = Text(second);
  const bool both = IsTrustedURL(a, b);
  if (both != IsTrustedURL(b, a)) std::abort();
  if (both != (IsTrustedURL(a, CCString()) || IsTrustedURL(CCString(), b))) std::abort();
  for (const CCString& line : lines) CheckLineTrusts(line);
  CheckUnlistedHostIsRefused();

  TrustedHostSuffixes.clear();
  return 0;
}
