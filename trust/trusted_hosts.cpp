#include "trust/trusted_hosts.h"

#include "build_config.h"
#include "net/http/url.h"
#include "trust/fetch_url.h"
#include "trust/signing_keys.h"

std::set<CCString> TrustedHostSuffixes;

namespace {

// The url.cert fetch tries once and retries this many times.
constexpr int kCertRetries = 5;

// The host and optional port of a URL, as the HTTP client connects to
// them: the host that cc::URL::Parse gives (empty when the URL does not
// parse), then the port as written after the ":". Empty when a port is
// present but is not all digits.
CCString Authority(const CCString& url) {
  cc::URL parsed;
  if (!cc::URL::Parse(url.GetText(), parsed)) return CCString();
  CCString text(url.GetText());  // what the parse read: up to a NUL byte
  int start = text.Find("://");
  start = start == -1 ? 0 : start + 3;
  int end = text.Find("/", -1, start);
  CCString authority = text.Mid(start, end == -1 ? -1 : end - start);
  int colon = authority.Find(":");
  if (colon == -1) return parsed.host;
  CCString port = authority.Mid(colon + 1);
  if (port.IsEmpty()) return CCString();
  for (int i = 0; i < port.GetLength(); ++i) {
    char c = port.GetAt(i);
    if (c < '0' || c > '9') return CCString();
  }
  CCString result = parsed.host;
  result.Append(":");
  result.Append(port);
  return result;
}

bool IsLabelCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
}

char LowerASCII(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Compares every byte of the suffix, so that a "url.cert" line holding a NUL
// byte is compared whole and cannot shrink to a shorter text (the empty
// text would match every host).
bool Matches(const CCString& url, const CCString& suffix) {
  if (url.IsEmpty() || suffix.IsEmpty()) return false;
  CCString authority = Authority(url);
  int length = authority.GetLength();
  int n = suffix.GetLength();
  if (length < n) return false;
  for (int i = 0; i < n; ++i) {
    if (LowerASCII(authority.GetAt(length - n + i)) != LowerASCII(suffix.GetAt(i))) return false;
  }
  return true;
}

void InsertSuffix(const CCString& line, void*) {
  if (IsHostSuffix(line)) TrustedHostSuffixes.insert(line);
}

}  // namespace

bool IsHostSuffix(const CCString& text) {
  const int length = text.GetLength();
  int colon = text.Find(":");
  int host_end = colon == -1 ? length : colon;
  if (host_end < 2 || text.GetAt(0) != '.') return false;
  bool label_empty = true;
  for (int i = 1; i < host_end; ++i) {
    char c = text.GetAt(i);
    if (c == '.') {
      if (label_empty) return false;
      label_empty = true;
    } else if (IsLabelCharacter(c)) {
      label_empty = false;
    } else {
      return false;
    }
  }
  if (label_empty) return false;
  if (colon == -1) return true;
  const int digits = length - colon - 1;
  if (digits < 1 || digits > 5) return false;
  int port = 0;
  for (int i = colon + 1; i < length; ++i) {
    char c = text.GetAt(i);
    if (c < '0' || c > '9') return false;
    port = port * 10 + (c - '0');
  }
  return port >= 1 && port <= 65535;
}

void ForEachCertLine(CCString payload, void (*take)(const CCString& line, void* context), void* context) {
  payload.Trim();
  while (!payload.IsEmpty()) {
    CCString line = payload.TakeLine();
    line.Trim();
    payload.Trim();
    if (!line.IsEmpty()) take(line, context);
  }
}

bool IsTrustedURL(const CCString& first, const CCString& second) {
  if (TrustedHostSuffixes.empty()) {
    for (const char* suffix : build_config::kTrustedHostSuffixes)
      TrustedHostSuffixes.insert(CCString(suffix));
  }
  for (const CCString& suffix : TrustedHostSuffixes) {
    if (Matches(first, suffix) || Matches(second, suffix)) return true;
  }
  return false;
}

// By value: *errorText, cleared first, may be one of the caller's arguments.
// NOLINTNEXTLINE(performance-unnecessary-value-param): see above
int CheckTrustedURL(CCString folder, CCString first, CCString second, CCString* errorText) {
  CCString local_error;
  CCString& error = errorText ? *errorText : local_error;
  error.Clear();
  cc::MutexGuard guard(TrustedHostsMutex);
  if (IsTrustedURL(first, second)) return kTrusted;

  CCString cert_url = folder + "url.cert";
  CCString payload = FetchURL(cert_url, &error, &URLCertSigningKey, kCertRetries, /*reportCallback=*/nullptr,
                              /*reportContext=*/nullptr, /*lastModified=*/nullptr);
  if (payload.IsEmpty()) {
    if (error.Compare("Signature check failed") == 0) {
      error = CCString("Signature check failed on ");
      error.Append(cert_url);
      error.Append(". Download was probably corrupt");
      return kCertForged;
    }
    return kCertUnavailable;
  }
  ForEachCertLine(payload, InsertSuffix, /*context=*/nullptr);
  if (IsTrustedURL(first, second)) return kTrusted;

  if (!first.IsEmpty() && !second.IsEmpty() && first.Compare(second) != 0) {
    error = CCString("Neither ");
    error.Append(first);
    error.Append(" nor ");
    error.Append(second);
    error.Append(" was found in ");
  } else {
    error.Assign(first.IsEmpty() ? second.GetText() : first.GetText());
    error.Append(" was not found in ");
  }
  error.Append(cert_url);
  return kNotListed;
}
