#pragma once
// Message boxes and the progress display as windows, drawn by the desktop
// module (platform/gtk/) through its table of desktop_module_abi.h.
//
// A box shows a question icon for Yes/No, an error icon under the caption
// "Error" and an information icon otherwise. The progress window shows the
// title, lines 1 and 2, a bar with the percentage and, with the
// automatic-time flag, "About 12 s left" once it can tell (the estimate of
// the terminal display). Cancel makes every later HasUserCancelled true; the
// window stays until Stop.

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/gtk/desktop_module_abi.h"
#include "platform/ui.h"

namespace platform {

class DesktopUserInterface final : public UserInterface {
 public:
  // `table` is a complete table of this version (LoadDesktopModule) whose
  // display is open. `now_milliseconds` null: the monotonic clock.
  explicit DesktopUserInterface(const VeltraneDesktopTable& table,
                                std::function<int64_t()> now_milliseconds = nullptr);

  MessageAnswer ShowMessage(const char* text, const char* caption, MessageButtons buttons) override;
  std::unique_ptr<ProgressDialog> CreateProgressDialog() override;

 private:
  const VeltraneDesktopTable& table_;
  std::function<int64_t()> now_milliseconds_;
};

// The icon of a box (VELTRANE_ICON_...).
int MessageIcon(const char* caption, MessageButtons buttons);

}  // namespace platform
