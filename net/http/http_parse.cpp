/*
 * Cuts response lines into words with CCString and returns each result in a Parsed record, built
 * by Ok or Failed, so a bad value comes back as an error code plus the text to name in the
 * message. Numbers are read as 64 bits, and a range test, a length limit or a digit-by-digit check
 * decides whether the 32-bit result counts as good. The functions share no state and can be called
 * in any order.
 */
#include "net/http/http_parse.h"

#include <cstring>
#include <limits>

namespace cc {
namespace {

constexpr int32_t kMaxInt32 = std::numeric_limits<int32_t>::max();
// More hexadecimal digits than this cannot be a 31-bit chunk size.
constexpr int kMaxChunkSizeDigits = 8;
// A status word longer than this is no number of three digits with noise.
constexpr int kMaxStatusWord = 10;

// Works on a copy, so the caller's flags stay as they are; StartsWith and Compare on the result
// then ignore case.
CCString NoCase(const CCString& text) {
  CCString result(text);
  result.SetFlags(result.GetFlags() | CCString::kCaseInsensitive);
  return result;
}

CCString Trimmed(CCString text) {
  text.Trim();
  return text;
}

// Length of the run of characters of `digits` at `from`.
int RunOf(const CCString& text, int from, const char* digits) {
  int i = from;
  const char* bytes = text.GetText();
  while (i < text.GetLength() && bytes[i] != '\0' && std::strchr(digits, bytes[i])) ++i;
  return i - from;
}

// Whether the decimal number at `from` (after an optional "-") fits in 31
// bits.
bool FitsInt32(const CCString& text, int from) {
  if (text.GetAt(from) == '-') ++from;
  int64_t value = 0;
  for (int i = from; i < text.GetLength() && text.GetAt(i) >= '0' && text.GetAt(i) <= '9'; ++i) {
    value = value * 10 + (text.GetAt(i) - '0');
    // Leaving at the first excess keeps `value` itself from overflowing on a long run:
    // "2147483648" fails at its last digit. Text without digits passes and counts as fitting.
    if (value > kMaxInt32) return false;
  }
  return true;
}

// Without a `value` the result holds a default T; the status line and the content range pass what
// they read, so a caller can still look at it.
template <class T>
Parsed<T> Failed(ParseError error, const CCString& subject, T value = T()) {
  Parsed<T> parsed;
  parsed.value = value;
  parsed.error = error;
  parsed.subject = subject;
  return parsed;
}

template <class T>
Parsed<T> Ok(T value) {
  Parsed<T> parsed;
  parsed.value = value;
  return parsed;
}

}  // namespace

CCString ParseErrorMessage(ParseError error, const CCString& subject) {
  switch (error) {
    case ParseError::kNone:
      return CCString();
    case ParseError::kUnknownProtocol:
      return CCString("Unknown protocol in response: ") + subject.GetText();
    case ParseError::kUnknownResponseCode:
      return CCString("Unknown response code: ") + subject.GetText();
    case ParseError::kNegativeContentLength:
      return CCString("Content-Length is negative");
    case ParseError::kContentLengthTooLarge:
      return CCString("Content-Length too large: ") + subject.GetText();
    case ParseError::kContentRangeTooLarge:
      return CCString("Content-Range too large: ") + subject.GetText();
    case ParseError::kRangeEndBeforeStart:
      return CCString("Range end >= range start");
    case ParseError::kNegativeChunkSize:
      return CCString("Chunk size is negative: ") + subject.GetText();
    case ParseError::kChunkSizeTooLarge:
      return CCString("Chunk size too large: ") + subject.GetText();
  }
  // Reached only with a value that is none of the enumerators.
  return CCString();
}

Parsed<StatusLine> ParseStatusLine(const CCString& line) {
  // Taken apart word by word: protocol, code, reason.
  CCString rest = line;
  CCString protocol = NoCase(Trimmed(rest.TakeToken(" \t")));
  if (!protocol.StartsWith("HTTP/")) return Failed<StatusLine>(ParseError::kUnknownProtocol, protocol);
  rest.Trim();
  StatusLine status;
  // The second word is cut from a copy of the rest: "404 Not Found" gives the word "404" and
  // leaves "Not Found" as the reason.
  status.reason = rest;
  CCString word = Trimmed(status.reason.TakeToken(" \t\r\n"));
  status.reason.Trim();
  const int64_t code = word.ToInt64(10);
  status.code = static_cast<int32_t>(code);
  // The test uses the 64-bit number, because the 32-bit copy can wrap: "4294967496" would become
  // 200 there. The length limit refuses words so long that the 64-bit reader could wrap as well.
  if (word.GetLength() > kMaxStatusWord || code < 100 || code > 599) {
    return Failed(ParseError::kUnknownResponseCode, word, status);
  }
  return Ok(status);
}

HeaderLine SplitHeaderLine(const CCString& line) {
  const int colon = line.Find(":");
  HeaderLine header;
  header.name = NoCase(colon < 0 ? line : line.Mid(0, colon));
  // Only the first colon splits, so "Host: a:80" keeps "a:80" as its value.
  if (colon >= 0) header.value = Trimmed(line.Mid(colon + 1));
  return header;
}

Parsed<int32_t> ParseContentLength(const CCString& value) {
  const int64_t length = value.ToInt64(10);
  // "-0" is let through and gives 0; "-5" is refused as negative.
  if (value.GetAt(0) == '-' && length != 0) return Failed<int32_t>(ParseError::kNegativeContentLength, value);
  if (!FitsInt32(value, 0)) return Failed<int32_t>(ParseError::kContentLengthTooLarge, value);
  return Ok(static_cast<int32_t>(length));
}

Parsed<ContentRange> ParseContentRange(const CCString& value) {
  CCString rest = NoCase(value);
  CCString unit = rest.TakeToken(" \t");
  ContentRange range;
  // Another unit is no error: the result is good, with `bytes` false and the numbers 0.
  if (unit.Compare("bytes") != 0) return Ok(range);
  rest.Trim();
  const int dash = rest.Find("-");
  const int slash = rest.Find("/");
  // All three numbers are checked before any is narrowed. For "0-99/200" the dash is at 1 and the
  // slash at 4, so the checks start at 0, 2 and 5.
  if (!FitsInt32(rest, 0) || (dash >= 0 && !FitsInt32(rest, dash + 1)) ||
      (slash >= 0 && !FitsInt32(rest, slash + 1))) {
    return Failed<ContentRange>(ParseError::kContentRangeTooLarge, value);
  }
  range.bytes = true;
  range.start = static_cast<int32_t>(rest.ToInt64(10));
  range.end = dash < 0 ? 0 : static_cast<int32_t>(rest.Mid(dash + 1).ToInt64(10));
  // A missing total and a "*" both give 0.
  range.total = slash < 0 ? 0 : static_cast<int32_t>(rest.Mid(slash + 1).ToInt64(10));
  if (range.end < range.start) return Failed(ParseError::kRangeEndBeforeStart, value, range);
  return Ok(range);
}

bool IsChunkedCoding(const CCString& value) { return NoCase(value).Compare("chunked") == 0; }

Parsed<int32_t> ParseChunkSize(const CCString& line) {
  CCString size = line;
  const int semicolon = size.Find(";");
  if (semicolon >= 0) size = Trimmed(size.Mid(0, semicolon));  // chunk extensions are dropped
  if (size.GetAt(0) == '-') return Failed<int32_t>(ParseError::kNegativeChunkSize, size);
  int start = 0;
  // The prefix is left out of the digit count; otherwise the run would end at the "x" after one
  // digit and the limit would not hold for prefixed sizes.
  if (size.GetLength() > 2 && size.GetAt(0) == '0' && (size.GetAt(1) == 'x' || size.GetAt(1) == 'X'))
    start = 2;
  const int digits = RunOf(size, start, "0123456789abcdefABCDEF");
  const int64_t value = size.ToInt64(16);
  // Both tests are needed: a long run could wrap in the 64-bit reader, while eight digits can
  // still exceed 31 bits, as "80000000" (2147483648) does.
  if (digits > kMaxChunkSizeDigits || value > kMaxInt32) {
    return Failed<int32_t>(ParseError::kChunkSizeTooLarge, size);
  }
  return Ok(static_cast<int32_t>(value));
}

}  // namespace cc
