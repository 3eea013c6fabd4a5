#pragma once
// The progress display on a terminal: one line on standard error with the
// animation's label, the name of the work (the title and line 1, the title
// left out when line 1 already holds it; then line 2), a bar, the
// percentage and, with the automatic-time flag, an estimate of the time left:
//
//   [uninstall] Removing Skyreach [########------------]  40% about 12 s left
//
// A line too wide for the terminal gives way in this order: the label, the
// time, the bar; then the name is cut with "..."; the percentage always
// stays. So at 40 columns and at 20 (one column is kept free):
//
//   Removing Skyreach  40%
//   Removing Sk...  40%
//
// On a terminal the line is redrawn in place ("\r" ... "\x1b[K") at most ten
// times a second; elsewhere (a pipe, a file, or a terminal that takes no
// escape codes, TERM=dumb) it is printed as a plain line each time another
// tenth of the way is reached, cut to the width when the output has one.
// Stop ends the display with a line of the outcome when it was told:
// "Done", "Cancelled" (a result other than 0 after a cancel) or
// "Failed (N)". While the display is started, Ctrl-C asks to cancel (from
// then on HasUserCancelled is true) and a second Ctrl-C ends the program;
// Stop puts the previous SIGINT handler back.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/ui.h"

namespace platform {

class TerminalProgressDialog final : public ProgressDialog {
 public:
  struct Options {
    int fd = 2;
    bool terminal = false;  // redraw in place; otherwise plain lines
    // 0: ask the output (in place: 80 when it cannot say; plain lines are
    // then not cut).
    int columns = 0;
    std::function<int64_t()> now_milliseconds;  // null: the monotonic clock
    bool handle_interrupt = true;               // take over SIGINT while started
  };

  explicit TerminalProgressDialog(Options options);
  ~TerminalProgressDialog() override;
  TerminalProgressDialog(const TerminalProgressDialog&) = delete;
  TerminalProgressDialog& operator=(const TerminalProgressDialog&) = delete;

  void SetAnimation(void* library, int id) override;
  void SetTitle(const char16_t* title) override;
  void SetLine(int line, const char16_t* text) override;
  void Start(bool automatic_time) override;
  void SetProgress(uint64_t done, uint64_t total) override;
  bool HasUserCancelled() override;
  void SetOutcome(int result) override;
  void Stop() override;

  // The display's text for the current state, without control bytes, cut
  // to `columns` (0: whole). "[update]" for animation 170, "[uninstall]"
  // for 164.
  std::string StatusLine(int columns = 0) const;

 private:
  std::string Name() const;
  std::string Tail() const;  // the time left and the cancel state
  int64_t Now() const;
  void Draw(bool force);
  int Columns() const;
  int LineWidth() const;
  bool Cancelling() const;
  void InstallInterruptHandler();
  void RestoreInterruptHandler();

  Options options_;
  int animation_ = 0;
  std::string title_;
  std::string line1_;
  std::string line2_;
  bool automatic_time_ = false;
  bool started_ = false;
  bool drawn_ = false;      // a terminal line is on screen without its line feed
  std::string last_drawn_;  // the text of that line
  bool cancelled_ = false;  // latched at Stop
  bool handler_installed_ = false;
  std::optional<int> outcome_;
  uint64_t done_ = 0;
  uint64_t total_ = 0;
  int64_t start_time_ = 0;
  int64_t last_draw_ = 0;
  int last_tenth_ = -1;  // plain mode: the last tenth printed
  struct SavedHandler;
  std::unique_ptr<SavedHandler> saved_handler_;
};

}  // namespace platform
