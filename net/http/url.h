#pragma once
// cc::URL: a URL split into scheme, host, port and path, and cc::EscapeURL.
//
//   Parse("http://server/a/b?x=1")   => http, "server", 80, "/a/b?x=1"
//   Parse("HTTPS://Server:8443/")    => https, "Server", 8443, "/"
//   Parse("server:8080")             => http, "server", 8080, "/"
//   Parse("http://10.0.0.1:81/")     => http, "10.0.0.1", 81, "/"
//   Parse("ftp://x/"), Parse("/x"), Parse("http://"),
//   Parse("http://s:0/"), Parse("http://s:70000/")  => false
//
// The host is letters, digits, "-" and "." with no empty label; when its
// last label is all digits or begins with "0x" it is an IPv4 address and
// must be a strict dotted quad (four decimal parts 0-255, no leading zero):
//   Parse("http://server?x=1"), Parse("http://a\t.b/"), Parse("http://a..b/"),
//   Parse("http://127.1/"), Parse("http://0x7f.0.0.1/"),
//   Parse("http://0177.0.0.1/"), Parse("http://256.0.0.1/")  => false
//
//   EscapeURL("a b")        => "a%20b"
//   EscapeURL("x?a=1&b=2")  => "x?a=1%26b=2"
//   EscapeURL("100%")       => "100%"

#include <cstdint>

#include "common/cc_string.h"

namespace cc {

struct URL {
  // The two scheme texts. A parsed URL points at one of them, and callers
  // test the scheme by comparing the pointer, never the text.
  static const char kHTTP[];
  static const char kHTTPS[];

  const char* scheme = nullptr;  // kHTTP, kHTTPS, or null until parsed
  CCString host;                 // as written, case kept
  CCString path;                 // from the first "/" after the host; "/" if none
  int32_t port = 0;              // 0: no valid URL parsed into the record

  // Fills `url` from `text`. On failure port is 0 and scheme null; host and
  // path keep what they held.
  static bool Parse(const char* text, URL& url);

  // scheme "://" host [":" port when not the default] path; empty when port 0.
  CCString ToString() const;
};

// Replaces each of "$&+,;@ \"<>#{}|^~[]`" by "%" and two upper-case hex
// digits. Everything else passes unchanged. Keeps the input's flags.
CCString EscapeURL(CCString text);

}  // namespace cc
