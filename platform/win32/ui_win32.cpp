// The user interface on Windows: the system's message boxes and the shell's
// progress dialog. The program has no window of its own, so every box is
// ownerless and brought to the front, where it is not lost behind the game.
#include "platform/ui.h"

#include <windows.h>

#include <cstring>

#include "platform/win32/shell_progress_dialog.h"
#include "platform/win32/wide_text.h"

namespace platform {
namespace {

// The icon as the desktop form picks it: a question for Yes/No, the error
// icon under the caption "Error", information otherwise.
UINT MessageStyle(const char* caption, MessageButtons buttons) {
  UINT style = MB_SETFOREGROUND | MB_TOPMOST;
  if (buttons == MessageButtons::kYesNo) return style | MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2;
  if (caption && std::strcmp(caption, "Error") == 0) return style | MB_OK | MB_ICONERROR;
  return style | MB_OK | MB_ICONINFORMATION;
}

class Win32UserInterface final : public UserInterface {
 public:
  MessageAnswer ShowMessage(const char* text, const char* caption, MessageButtons buttons) override {
    // The wide call: a product name outside the system's code page would be
    // garbled by the narrow one.
    int answer = MessageBoxW(nullptr, win32::Wide(text ? text : "").c_str(),
                             win32::Wide(caption ? caption : "").c_str(), MessageStyle(caption, buttons));
    if (buttons != MessageButtons::kYesNo) return MessageAnswer::kOk;
    return answer == IDYES ? MessageAnswer::kYes : MessageAnswer::kNo;
  }

  std::unique_ptr<ProgressDialog> CreateProgressDialog() override {
    return win32::ShellProgressDialog::Create();
  }
};

}  // namespace

template <>
UserInterface& Service<UserInterface>::Default() {
  static Win32UserInterface ui;
  return ui;
}

}  // namespace platform
