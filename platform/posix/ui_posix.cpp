// The user interface on POSIX: windows of the desktop module when the
// program has no terminal and a display (ui_selection.h), otherwise the
// terminal forms on standard input and standard error. Chosen once, at the
// first message box or progress display.
#include "platform/ui.h"

#include <unistd.h>

#include "platform/posix/desktop_user_interface.h"
#include "platform/posix/terminal_user_interface.h"
#include "platform/posix/ui_selection.h"

namespace platform {
namespace {

UserInterface& Choose(UserInterface& terminal) {
  if (ChooseUserInterfaceForm(CurrentUserInterfaceSetting()) == UserInterfaceForm::kTerminal) return terminal;
  const VeltraneDesktopTable* table = LoadDesktopModule();
  if (!table || table->open_display() != 1) return terminal;
  static DesktopUserInterface desktop(*table);
  return desktop;
}

}  // namespace

template <>
UserInterface& Service<UserInterface>::Default() {
  static TerminalUserInterface terminal(STDIN_FILENO, STDERR_FILENO);
  static UserInterface& chosen = Choose(terminal);
  return chosen;
}

}  // namespace platform
