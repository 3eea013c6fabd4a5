// The user interface on POSIX: the terminal forms of the message boxes and
// the progress display, on standard input and standard error.
#include "platform/ui.h"

#include <unistd.h>

#include "platform/posix/terminal_user_interface.h"

namespace platform {

template <>
UserInterface& Service<UserInterface>::Default() {
  static TerminalUserInterface terminal(STDIN_FILENO, STDERR_FILENO);
  return terminal;
}

}  // namespace platform
