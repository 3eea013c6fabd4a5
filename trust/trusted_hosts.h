#pragma once
// Trusted hosts: a download folder is trusted when the host (and port) of its
// URL ends in one of the suffixes of TrustedHostSuffixes. The set starts with
// the ten built-in suffixes and grows by the lines of every signed
// "url.cert" read from a folder under check; nothing removes entries.
//
//   ".example.net"       matches "http://a.example.net/x/" (no port)
//   ".example.net:7000"  matches "http://A.EXAMPLE.NET:7000/x/"
//   neither matches "http://a.example.net:8080/", nor
//   "http://evil.test:80.example.net/" (a port followed by more text), nor
//   "http://127.0.0.1\t.example.net/" (no host that cc::URL::Parse takes)
//
// The host compared is the one the HTTP client connects to; a URL that
// does not parse is trusted by nothing.

#include <set>

#include "common/cc_string.h"
#include "net/socket/mutex.h"

extern std::set<CCString> TrustedHostSuffixes;

// The results of CheckTrustedURL.
enum TrustResult {
  kTrusted = 0,
  kCertUnavailable = 1,
  kCertForged = 2,
  kNotListed = 3,
};

// True when the host of either URL ends in a suffix of the set (filled with
// the built-in entries first when empty). The caller holds TrustedHostsMutex.
bool IsTrustedURL(const CCString& first, const CCString& second);

// Decides whether a download folder (ending in "/") is trusted, reading its
// "url.cert" when the set does not decide. Holds TrustedHostsMutex
// throughout. See TrustResult; the error text explains results 1 to 3.
int CheckTrustedURL(CCString folder, CCString first, CCString second, CCString* errorText);

// A suffix the set takes: "." then host labels of letters, digits and "-"
// joined by "." (no empty label; all-digit labels are fine, as in
// ".0.0.1:8642"), optionally ":" and a port of 1 to 65535. A "url.cert"
// line of any other form is ignored: ":7000" would trust every host on
// that port.
bool IsHostSuffix(const CCString& text);

// Splits a "url.cert" payload into its suffixes: one per line (LF, CR or
// CR LF), trimmed, empty lines skipped.
void ForEachCertLine(CCString payload, void (*take)(const CCString& line, void* context), void* context);
