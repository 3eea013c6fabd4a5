// The response-head parsers: each a table of texts and what they give.

#include "net/http/http_parse.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/cc_text.h"

namespace {

using cc::ParseError;
using testing_support::Str;

// A line is taken apart into protocol, code and reason at blanks or tabs. The protocol matches in
// any letter case, and the reason is trimmed at its ends but keeps the blanks inside it, as in
// "Busy  now".
TEST(HttpParseTest, StatusLines) {
  struct Case {
    const char* line;
    ParseError error;
    int32_t code;
    const char* reason;
    const char* message;
  };
  // Codes from 100 to 599 pass. A refused code still leaves what was read in the value: 99 and 600
  // are kept with their reasons, and "abc" reads as 0. The eleven-digit 00000000200 is refused
  // although it reads as 200, so the length of the digits counts as well as their value. After an
  // unknown protocol nothing more is read.
  const Case cases[] = {
      {"HTTP/1.1 200 OK", ParseError::kNone, 200, "OK", ""},
      {"http/1.0 404 Not Found", ParseError::kNone, 404, "Not Found", ""},
      {"HTTP/1.1\t503\t Busy  now ", ParseError::kNone, 503, "Busy  now", ""},
      {"HTTP/1.1 204", ParseError::kNone, 204, "", ""},
      {"HTTP/1.1 100 Continue", ParseError::kNone, 100, "Continue", ""},
      {"HTTP/1.1 599 Edge", ParseError::kNone, 599, "Edge", ""},
      {"ICY 200 OK", ParseError::kUnknownProtocol, 0, "", "Unknown protocol in response: ICY"},
      {"", ParseError::kUnknownProtocol, 0, "", "Unknown protocol in response: "},
      {"HTTP/1.1 99 Low", ParseError::kUnknownResponseCode, 99, "Low", "Unknown response code: 99"},
      {"HTTP/1.1 600 High", ParseError::kUnknownResponseCode, 600, "High", "Unknown response code: 600"},
      {"HTTP/1.1 abc What", ParseError::kUnknownResponseCode, 0, "What", "Unknown response code: abc"},
      {"HTTP/1.1 00000000200 OK", ParseError::kUnknownResponseCode, 200, "OK",
       "Unknown response code: 00000000200"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // The error and the value are checked apart because both can be set; a caller has to look at
    // the error before it uses the value.
    const cc::Parsed<cc::StatusLine> status = cc::ParseStatusLine(c.line);
    EXPECT_EQ(status.error, c.error);
    EXPECT_EQ(status.value.code, c.code);
    EXPECT_EQ(Str(status.value.reason), c.reason);
    // The message quotes the refused word as it was received and is empty when there is no error.
    EXPECT_EQ(Str(cc::ParseErrorMessage(status)), c.message);
  }
}

TEST(HttpParseTest, HeaderLines) {
  struct Case {
    const char* line;
    const char* name;
    const char* value;
  };
  // The split is at the first colon, so "Odd: a: b" keeps the second one in its value. Without a
  // colon the whole line is the name, and a line that starts with one has an empty name; neither
  // counts as an error.
  const Case cases[] = {
      {"Content-Length: 5", "Content-Length", "5"},
      {"X:  spaced \t", "X", "spaced"},
      {"Odd: a: b", "Odd", "a: b"},
      {"NoColon", "NoColon", ""},
      {": empty name", "", "empty name"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const cc::HeaderLine header = cc::SplitHeaderLine(c.line);
    EXPECT_EQ(Str(header.name), c.name);
    EXPECT_EQ(Str(header.value), c.value);
  }
  // The table above shows that the name keeps its spelling; the returned string nevertheless
  // compares equal across letter case.
  EXPECT_EQ(cc::SplitHeaderLine("content-length: 1").name.Compare("Content-Length"), 0);  // any case
}

TEST(HttpParseTest, ContentLengths) {
  struct Case {
    const char* value;
    ParseError error;
    int32_t length;
    const char* message;
  };
  // Reading stops at the first character that is not a digit, so "12abc" gives 12 and an empty
  // value gives 0. The limit is the largest int32_t: 2147483647 passes and one more is too large.
  // The twenty-digit row is beyond 64 bits as well and must be reported, not wrapped to a small
  // number. A refused length comes back as 0.
  const Case cases[] = {
      {"0", ParseError::kNone, 0, ""},
      {"5", ParseError::kNone, 5, ""},
      {"12abc", ParseError::kNone, 12, ""},
      {"2147483647", ParseError::kNone, 2147483647, ""},
      {"-0", ParseError::kNone, 0, ""},
      {"", ParseError::kNone, 0, ""},
      {"-1", ParseError::kNegativeContentLength, 0, "Content-Length is negative"},
      {"2147483648", ParseError::kContentLengthTooLarge, 0, "Content-Length too large: 2147483648"},
      {"99999999999999999999", ParseError::kContentLengthTooLarge, 0,
       "Content-Length too large: 99999999999999999999"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    const cc::Parsed<int32_t> length = cc::ParseContentLength(c.value);
    EXPECT_EQ(length.error, c.error);
    EXPECT_EQ(length.value, c.length);
    EXPECT_EQ(Str(cc::ParseErrorMessage(length)), c.message);
  }
}

TEST(HttpParseTest, ContentRanges) {
  struct Case {
    const char* value;
    ParseError error;
    bool bytes;
    int32_t start, end, total;
    const char* message;
  };
  // The end is inclusive, so 10-10/11 is a range of one byte. A missing total reads as 0. A unit
  // other than bytes is no error: the flag stays false and the numbers 0, so callers must test the
  // flag before they use them. The reversed range 9-5 keeps its numbers beside the error, while a
  // number above the int32_t limit clears everything, even when it is the total alone.
  const Case cases[] = {
      {"bytes 0-99/200", ParseError::kNone, true, 0, 99, 200, ""},
      {"BYTES  10-10/11", ParseError::kNone, true, 10, 10, 11, ""},
      {"bytes 5-9", ParseError::kNone, true, 5, 9, 0, ""},
      {"items 0-1/2", ParseError::kNone, false, 0, 0, 0, ""},
      {"bytes 9-5/10", ParseError::kRangeEndBeforeStart, true, 9, 5, 10, "Range end >= range start"},
      {"bytes 2147483648-2147483649/2147483650", ParseError::kContentRangeTooLarge, false, 0, 0, 0,
       "Content-Range too large: bytes 2147483648-2147483649/2147483650"},
      {"bytes 0-1/99999999999", ParseError::kContentRangeTooLarge, false, 0, 0, 0,
       "Content-Range too large: bytes 0-1/99999999999"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    const cc::Parsed<cc::ContentRange> range = cc::ParseContentRange(c.value);
    EXPECT_EQ(range.error, c.error);
    EXPECT_EQ(range.value.bytes, c.bytes);
    EXPECT_EQ(range.value.start, c.start);
    EXPECT_EQ(range.value.end, c.end);
    EXPECT_EQ(range.value.total, c.total);
    EXPECT_EQ(Str(cc::ParseErrorMessage(range)), c.message);
  }
}

TEST(HttpParseTest, ChunkSizeLines) {
  struct Case {
    const char* line;
    ParseError error;
    int32_t size;
    const char* message;
  };
  // Sizes are hexadecimal, with or without 0x: "1A" is 1 * 16 + 10 = 26. The part from the
  // semicolon on is dropped together with the blank before it, and the messages quote the size
  // without it. Eight digits up to 7FFFFFFF pass; 80000000 is one above the int32_t limit. Nine
  // digits are refused whatever their value, as 000000001 shows.
  const Case cases[] = {
      {"0", ParseError::kNone, 0, ""},
      {"1A", ParseError::kNone, 26, ""},
      {"1a;name=value", ParseError::kNone, 26, ""},
      {"ff ; ext", ParseError::kNone, 255, ""},
      {"0x10", ParseError::kNone, 16, ""},
      {"7FFFFFFF", ParseError::kNone, 2147483647, ""},
      {"", ParseError::kNone, 0, ""},
      {"-1", ParseError::kNegativeChunkSize, 0, "Chunk size is negative: -1"},
      {"-5;x", ParseError::kNegativeChunkSize, 0, "Chunk size is negative: -5"},
      {"80000000", ParseError::kChunkSizeTooLarge, 0, "Chunk size too large: 80000000"},
      {"000000001", ParseError::kChunkSizeTooLarge, 0, "Chunk size too large: 000000001"},
      {"0x100000000;e", ParseError::kChunkSizeTooLarge, 0, "Chunk size too large: 0x100000000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const cc::Parsed<int32_t> size = cc::ParseChunkSize(c.line);
    EXPECT_EQ(size.error, c.error);
    EXPECT_EQ(size.value, c.size);
    EXPECT_EQ(Str(cc::ParseErrorMessage(size)), c.message);
  }
}

// The whole value has to be the one word, in any letter case; a list that merely ends in chunked
// does not match.
TEST(HttpParseTest, ChunkedCoding) {
  EXPECT_TRUE(cc::IsChunkedCoding("chunked"));
  EXPECT_TRUE(cc::IsChunkedCoding("Chunked"));
  EXPECT_FALSE(cc::IsChunkedCoding("gzip, chunked"));
  EXPECT_FALSE(cc::IsChunkedCoding(""));
}

}  // namespace
