#pragma once
// Message boxes and the progress display on a terminal.
//
// A message box writes "<caption>: <text>" to the output. A Yes/No box adds
// " [y/N] " and reads one line from the input: only "y" or "yes" (any letter
// case, spaces around it ignored) is Yes; anything else, the end of the input
// or an input that cannot be read is No. An OK box just prints. Control
// bytes other than line feed and tab are printed as '?'.
//
// The progress display redraws one line in place when the output is a
// terminal and prints plain lines otherwise, also on a terminal whose TERM
// is "dumb" (see TerminalProgressDialog).

#include <memory>

#include "platform/ui.h"

namespace platform {

class TerminalUserInterface : public UserInterface {
 public:
  // The program's own uses standard input and standard error.
  TerminalUserInterface(int input_fd, int output_fd);

  MessageAnswer ShowMessage(const char* text, const char* caption, MessageButtons buttons) override;
  std::unique_ptr<ProgressDialog> CreateProgressDialog() override;

 private:
  int input_fd_;
  int output_fd_;
};

}  // namespace platform
