#pragma once
// The terminal form of a Yes/No question: reading one answer line and
// deciding whether it is a Yes.
//
//   IsYesAnswer("y")        => true      IsYesAnswer("  YES\r") => true
//   IsYesAnswer("Yes ")     => true      IsYesAnswer("yep")     => false
//   IsYesAnswer("")         => false     IsYesAnswer("no")      => false

#include <optional>
#include <string>
#include <string_view>

namespace platform {

// Only "y" or "yes", in any letter case, with spaces, tabs and line-end
// characters around it ignored.
bool IsYesAnswer(std::string_view line);

struct AnswerLine {
  std::string text;  // without the line feed
  bool ended_by_newline = false;
};

// Reads one line from `fd`, one byte at a time so that nothing after the line
// is consumed. Empty when the input ended before any byte or could not be
// read. Bytes beyond the first 4096 of a long line are read and dropped.
std::optional<AnswerLine> ReadAnswerLine(int fd);

}  // namespace platform
