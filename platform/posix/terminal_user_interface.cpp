#include "platform/posix/terminal_user_interface.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "platform/posix/terminal_output.h"
#include "platform/posix/terminal_progress.h"
#include "platform/posix/terminal_prompt.h"

namespace platform {
namespace {

// Texts may carry names from outside (a folder, a plug-in's product name):
// control bytes other than line feed and tab are shown as '?', so that no
// escape sequence reaches the terminal; a carriage return before a line feed
// is dropped.
std::string Printable(const char* text) {
  std::string out;
  for (const char* p = text; p && *p; ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (c == '\r' && p[1] == '\n') continue;
    out += (c < 0x20 && c != '\n' && c != '\t') || c == 0x7F ? '?' : *p;
  }
  return out;
}

// A terminal that cannot move the cursor back or clear a line (emacs'
// shell, some consoles) gets plain lines, as a pipe does.
bool TakesNoEscapeCodes(const char* term) { return term && std::strcmp(term, "dumb") == 0; }

}  // namespace

TerminalUserInterface::TerminalUserInterface(int input_fd, int output_fd)
    : input_fd_(input_fd), output_fd_(output_fd) {}

MessageAnswer TerminalUserInterface::ShowMessage(const char* text, const char* caption,
                                                 MessageButtons buttons) {
  std::string message;
  if (caption && *caption) message = Printable(caption) + ": ";
  message += Printable(text);
  if (buttons == MessageButtons::kOk) {
    WriteAll(output_fd_, message + "\n");
    return MessageAnswer::kOk;
  }
  WriteAll(output_fd_, message + " [y/N] ");
  std::optional<AnswerLine> answer = ReadAnswerLine(input_fd_);
  // A terminal echoed the typed line feed; otherwise end the prompt's line
  // so that what follows starts on a line of its own.
  if (!answer || !answer->ended_by_newline || !isatty(input_fd_)) WriteAll(output_fd_, "\n");
  return answer && IsYesAnswer(answer->text) ? MessageAnswer::kYes : MessageAnswer::kNo;
}

std::unique_ptr<ProgressDialog> TerminalUserInterface::CreateProgressDialog() {
  TerminalProgressDialog::Options options;
  options.fd = output_fd_;
  options.terminal = isatty(output_fd_) == 1 && !TakesNoEscapeCodes(std::getenv("TERM"));
  return std::unique_ptr<ProgressDialog>(new (std::nothrow) TerminalProgressDialog(std::move(options)));
}

}  // namespace platform
