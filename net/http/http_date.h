#pragma once
// HTTP dates: the RFC 1123 form for request headers, and a free-form date
// parser for the dates servers send (and many human phrases).
//
//   FormatHttpDate(784111777, out, "If-Modified-Since: ")
//       appends "If-Modified-Since: Sun, 06 Nov 1994 08:49:37 GMT\r\n"
//
//   ParseDate("Sun, 06 Nov 1994 08:49:37 GMT")      => 784111777
//   ParseDate("Sunday, 06-Nov-94 08:49:37 GMT")     => 784111777
//   ParseDate("06 Nov 1994 08:49:37 +0100")         => 784111777 - 3600
//   ParseDate("Sun Nov  6 08:49:37 1994")           => -1 ("Nov 6 08" is a date)
//   ParseDate("1994-11-06"), ParseDate("19941106")  => that day, 00:00 local
//   ParseDate("12:00 am") => today's midnight; "12:00 pm" => noon; "13:00 pm" => -1
//   ParseDate("2 days ago"), ParseDate("tomorrow"), ParseDate("next tuesday 10am EST")
//   ParseDate("Sun, 06 Nov 1994 foo")               => -1 (unknown word)
//   ParseDate("... GMT EST")                        => -1 (two zones)
//   "(comments)" are ignored anywhere.
//
// A text with a date and a zone names the same instant under every local
// zone; the other texts are read in the local zone, and relative phrases
// count from the current local time.

#include <cstdint>

#include "common/cc_string.h"

// Appends prefix, the date of `time` (seconds since 1970 UTC) and "\r\n".
void FormatHttpDate(int64_t time, CCString& out, const char* prefix);

// Seconds since 1970-01-01 UTC, or -1 when `text` is not a date or the
// result cannot be represented. Never throws.
int64_t ParseDate(const char* text);
