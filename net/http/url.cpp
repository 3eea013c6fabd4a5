#include "net/http/url.h"

#include <string_view>
#include <vector>

namespace cc {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool AllDigits(std::string_view text) {
  for (char c : text)
    if (!IsDigit(c)) return false;
  return true;
}

// "0", or one to three digits without a leading zero, at most 255. A
// leading zero would read as octal to a lenient address parser.
bool IsQuadPart(std::string_view part) {
  if (part.empty() || part.size() > 3 || (part.size() > 1 && part[0] == '0') || !AllDigits(part))
    return false;
  int value = 0;
  for (char c : part) value = value * 10 + (c - '0');
  return value <= 255;
}

// A host that every reader takes the same way: a strict dotted quad when
// the last label looks numeric (all digits, or "0x..."), otherwise labels
// of letters, digits and "-" joined by ".". Nothing else, so an address
// parser cannot stop early where the trust check reads on.
bool IsStrictHost(std::string_view host) {
  std::vector<std::string_view> labels;
  for (size_t start = 0;;) {
    size_t dot = host.find('.', start);
    std::string_view label =
        host.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (label.empty()) return false;
    for (char c : label)
      if (!IsLetter(c) && !IsDigit(c) && c != '-') return false;
    labels.push_back(label);
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  std::string_view last = labels.back();
  bool numeric =
      AllDigits(last) || (last.size() >= 2 && last[0] == '0' && (last[1] == 'x' || last[1] == 'X'));
  if (!numeric) return true;
  if (labels.size() != 4) return false;
  for (std::string_view part : labels)
    if (!IsQuadPart(part)) return false;
  return true;
}

}  // namespace

const char URL::kHTTP[] = "http";
const char URL::kHTTPS[] = "https";

bool URL::Parse(const char* text, URL& url) {
  url.port = 0;
  url.scheme = nullptr;

  CCString work(text);
  work.SetFlags(work.GetFlags() | CCString::kCaseInsensitive);

  const char* scheme = kHTTP;
  int32_t default_port = 80;
  int separator = work.Find("://");
  if (separator >= 0) {
    CCString scheme_text = work.Mid(0, separator);
    if (separator + 3 >= work.GetLength()) {
      work.Clear();
    } else {
      work.Erase(0, separator + 3);
    }
    if (scheme_text.Compare("https") == 0) {
      scheme = kHTTPS;
      default_port = 443;
    } else if (scheme_text.Compare("http") != 0) {
      return false;
    }
  }

  CCString authority;
  CCString path;
  int slash = work.Find("/");
  if (slash == 0) return false;
  if (slash < 0) {
    path = "/";
    authority = work;
  } else {
    path = work.Mid(slash);
    authority = work.Mid(0, slash);
  }

  CCString host = authority;
  int32_t port = default_port;
  int colon = authority.Find(":");
  if (colon >= 0) {
    host = authority.Mid(0, colon);
    CCString digits = authority.Mid(colon + 1);
    int64_t value = digits.ToInt64(10);
    // The reader wraps silently; a run of more than ten digits cannot be a
    // port even when its wrapped value looks like one.
    int run = 0;
    while (run < digits.GetLength() && digits.GetAt(run) >= '0' && digits.GetAt(run) <= '9') ++run;
    if (run > 10) return false;
    // Ports outside 1..65535 (and the 0 of "no digits") cannot be connected
    // to, so they are refused here rather than at connect time.
    if (value < 1 || value > 65535) return false;
    port = static_cast<int32_t>(value);
  }
  // "http://" and "http://:80/" leave no host to connect to; anything but a
  // plain name or a strict dotted quad could be read one way by the trust
  // check and another by the address parser.
  if (!IsStrictHost(std::string_view(host.GetText(), static_cast<size_t>(host.GetLength())))) return false;

  host.SetFlags(0);
  path.SetFlags(0);
  url.scheme = scheme;
  url.host = host;
  url.path = path;
  url.port = port;
  return true;
}

CCString URL::ToString() const {
  CCString result;
  if (port == 0 || scheme == nullptr) return result;
  result.Append(scheme);
  result.Append("://");
  result.Append(host);
  bool default_port = (scheme == kHTTP && port == 80) || (scheme == kHTTPS && port == 443);
  if (!default_port) {
    result.Append(':');
    result.AppendInt(port);
  }
  result.Append(path);
  return result;
}

CCString EscapeURL(CCString text) {
  static const char kEscaped[] = "$&+,;@ \"<>#{}|^~[]`";
  static const char kHex[] = "0123456789ABCDEF";
  int position = 0;
  while (position < text.GetLength()) {
    int found = text.FindOneOf(kEscaped, position);
    if (found < 0) break;
    unsigned char c = static_cast<unsigned char>(text.GetAt(found));
    char replacement[4] = {'%', kHex[c >> 4], kHex[c & 15], '\0'};
    text.Replace(found, 1, replacement);
    position = found + 3;
  }
  return text;
}

}  // namespace cc
