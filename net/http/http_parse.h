#pragma once
// The parsers of a response head: text in, a value or an error out, no I/O.
// cc::HTTP and cc::HTTPClient read the lines from the socket and turn an
// error into the exception, with the socket's state (the peer address):
//
//   Parsed<int32_t> length = ParseContentLength(value);
//   if (!length) throw Exception::UnexpectedResponse(PeerState(), ParseErrorMessage(length));
//
// Counters are 32-bit: every number is checked before it is read into 32
// bits, where it would wrap.

#include <cstdint>

#include "common/cc_string.h"

namespace cc {

enum class ParseError {
  kNone,
  kUnknownProtocol,        // "Unknown protocol in response: " + the protocol word
  kUnknownResponseCode,    // "Unknown response code: " + the status word
  kNegativeContentLength,  // "Content-Length is negative"
  kContentLengthTooLarge,  // "Content-Length too large: " + the value
  kContentRangeTooLarge,   // "Content-Range too large: " + the value
  kRangeEndBeforeStart,    // "Range end >= range start"
  kNegativeChunkSize,      // "Chunk size is negative: " + the size text
  kChunkSizeTooLarge,      // "Chunk size too large: " + the size text
};

template <class T>
struct Parsed {
  T value{};
  ParseError error = ParseError::kNone;
  CCString subject;  // the text the error message names
  explicit operator bool() const { return error == ParseError::kNone; }
};

// The message an exception carries for a parse error.
CCString ParseErrorMessage(ParseError error, const CCString& subject);
template <class T>
CCString ParseErrorMessage(const Parsed<T>& parsed) {
  return ParseErrorMessage(parsed.error, parsed.subject);
}

struct StatusLine {
  int32_t code = 0;
  CCString reason;
};

// "HTTP/1.1 404 Not Found" => 404, "Not Found". The protocol word must begin
// with "HTTP/" (any case); the code must be 100 to 599. With an unknown
// code the value still holds the code and reason as read.
Parsed<StatusLine> ParseStatusLine(const CCString& line);

struct HeaderLine {
  CCString name;  // compares ignoring case
  CCString value;
};

// "Name: value" => the text before the first ":" and the trimmed rest; a
// line without ":" is all name.
HeaderLine SplitHeaderLine(const CCString& line);

// A decimal Content-Length; as CCString reads numbers, the leading digits
// count and the rest is ignored.
Parsed<int32_t> ParseContentLength(const CCString& value);

struct ContentRange {
  bool bytes = false;  // the unit is "bytes"; any other unit is ignored
  int32_t start = 0;
  int32_t end = 0;
  int32_t total = 0;
};

// "bytes 0-99/200". With an end before the start the value still holds the
// numbers as read.
Parsed<ContentRange> ParseContentRange(const CCString& value);

// Whether a Transfer-Encoding value is "chunked" (any case).
bool IsChunkedCoding(const CCString& value);

// A chunk-size line: hexadecimal with an optional "0x", chunk extensions
// after ";" dropped. At most 8 digits and 2,147,483,647.
Parsed<int32_t> ParseChunkSize(const CCString& line);

}  // namespace cc
