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

#include "net/http/url.h"
#include "net/socket/mutex.h"
#include "trust/trusted_hosts.h"

namespace {

// As CheckTrustedURL takes the lines in: only those of a host suffix's form.
void Collect(const CCString& line, void* context) {
  static_cast<std::vector<CCString>*>(context)->push_back(line);
  if (IsHostSuffix(line)) TrustedHostSuffixes.insert(line);
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

CCString Text(const std::string& bytes) {
  CCString text;
  text.Assign(bytes.data(), static_cast<int>(bytes.size()));
  return text;
}

// A URL whose host ends in a suffix line is trusted, whenever the client
// would take that URL at all; a line of any other form is not taken in.
void CheckLineTrusts(const CCString& line) {
  if (!IsHostSuffix(line)) {
    if (TrustedHostSuffixes.count(line) != 0) std::abort();
    return;
  }
  std::string text(line.GetText(), static_cast<size_t>(line.GetLength()));
  const CCString url = Text("http://h" + text + "/x/");
  cc::URL parsed;
  if (!cc::URL::Parse(url.GetText(), parsed)) return;  // e.g. "h.0.0.1": no strict dotted quad
  if (!IsTrustedURL(url, CCString())) std::abort();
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
  for (const CCString& suffix : TrustedHostSuffixes)
    if (!IsHostSuffix(suffix)) std::abort();

  const CCString a = Text(first), b = Text(second);
  const bool both = IsTrustedURL(a, b);
  if (both != IsTrustedURL(b, a)) std::abort();
  if (both != (IsTrustedURL(a, CCString()) || IsTrustedURL(CCString(), b))) std::abort();
  for (const CCString& line : lines) CheckLineTrusts(line);
  CheckUnlistedHostIsRefused();

  TrustedHostSuffixes.clear();
  return 0;
}
