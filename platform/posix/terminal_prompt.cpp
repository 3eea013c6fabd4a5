/*
 * Reads a typed answer from a descriptor and judges it; ReadAnswerLine separates no input from an
 * empty line, and IsYesAnswer then trims and lowers the text.
 */
#include "platform/posix/terminal_prompt.h"

#include <unistd.h>

#include <cerrno>

namespace platform {
namespace {

constexpr size_t kMaxAnswerLength = 4096;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

bool IsYesAnswer(std::string_view line) {
  while (!line.empty() && IsBlank(line.front())) line.remove_prefix(1);
  while (!line.empty() && IsBlank(line.back())) line.remove_suffix(1);
  std::string lowered;
  for (char c : line) lowered += Lower(c);
  return lowered == "y" || lowered == "yes";
}

std::optional<AnswerLine> ReadAnswerLine(int fd) {
  AnswerLine line;
  bool any = false;
  for (;;) {
    char c;
    ssize_t n = read(fd, &c, 1);
    // A signal that interrupts the read has consumed nothing, so the same byte is asked for again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;  // unreadable input
    if (n == 0) break;               // end of input
    any = true;
    if (c == '\n') {
      line.ended_by_newline = true;
      break;
    }
    if (line.text.size() < kMaxAnswerLength) line.text += c;
  }
  // A lone line feed also sets `any`: pressing Enter gives an empty answer, not nullopt.
  if (!any) return std::nullopt;
  return line;
}

}  // namespace platform
