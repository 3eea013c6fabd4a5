// Fuzz target: cc::URL::Parse, cc::URL::ToString and cc::EscapeURL.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "net/http/url.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);  // NUL-terminated copy

  cc::URL url;
  if (cc::URL::Parse(text.c_str(), url)) {
    if (url.port < 1 || url.port > 65535 || url.host.IsEmpty() || url.path.GetAt(0) != '/') std::abort();
    if (url.scheme != cc::URL::kHTTP && url.scheme != cc::URL::kHTTPS) std::abort();
    // What ToString writes parses back to the same record.
    CCString printed = url.ToString();
    cc::URL again;
    if (!cc::URL::Parse(printed.GetText(), again)) std::abort();
    if (again.scheme != url.scheme || again.port != url.port || !(again.host == url.host) || !(again.path == url.path))
      std::abort();
  } else if (url.port != 0 || url.scheme != nullptr) {
    std::abort();
  }

  CCString raw;
  raw.Assign(reinterpret_cast<const char*>(data), static_cast<int>(size));
  CCString escaped = cc::EscapeURL(raw);
  int escapes = 0;
  for (size_t i = 0; i < size; ++i)
    if (data[i] != 0 && std::strchr("$&+,;@ \"<>#{}|^~[]`", data[i])) ++escapes;
  if (escaped.GetLength() != static_cast<int>(size) + 2 * escapes) std::abort();
  if (escaped.FindOneOf("$&+,;@ \"<>#{}|^~[]`") >= 0) std::abort();
  return 0;
}
