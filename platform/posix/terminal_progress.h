#pragma once
// The progress display on a terminal: one line on standard error with the
// animation's label, the title, line 1 (and line 2), a bar, the percentage
// and, with the automatic-time flag, an estimate of the time left:
//
//   [uninstall] Skyreach: Removing Skyreach [########------------]  40% about 12 s left
//
// On a terminal the line is redrawn in place ("\r" ... "\x1b[K") at most ten
// times a second and cut to the terminal's width; elsewhere (a pipe, a file)
// it is printed as a plain line each time another tenth of the way is
// reached. While the display is started, Ctrl-C asks to cancel (from then on
// HasUserCancelled is true) and a second Ctrl-C ends the program; Stop puts
// the previous SIGINT handler back.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/ui.h"

namespace platform {

class TerminalProgressDialog final : public ProgressDialog {
 public:
  struct Options {
    int fd = 2;
    bool terminal = false;  // redraw in place; otherwise plain lines
    int columns = 0;        // 0: ask the terminal (80 when it cannot say)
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
  void Stop() override;

  // The display's text for the current state, without control bytes and
  // without cutting. "[update]" for animation 170, "[uninstall]" for 164.
  std::string StatusLine() const;

 private:
  std::string Heading() const;   // label, title and lines
  std::string Measure() const;   // bar, percentage, time left, cancel state
  int64_t Now() const;
  void Draw(bool force);
  std::string TimeLeft() const;
  int Columns() const;
  void InstallInterruptHandler();
  void RestoreInterruptHandler();

  Options options_;
  int animation_ = 0;
  std::string title_;
  std::string line1_;
  std::string line2_;
  bool automatic_time_ = false;
  bool started_ = false;
  bool drawn_ = false;       // a terminal line is on screen without its line feed
  std::string last_drawn_;   // the text of that line
  bool cancelled_ = false;   // latched at Stop
  bool handler_installed_ = false;
  uint64_t done_ = 0;
  uint64_t total_ = 0;
  int64_t start_time_ = 0;
  int64_t last_draw_ = 0;
  int last_tenth_ = -1;      // plain mode: the last tenth printed
  struct SavedHandler;
  std::unique_ptr<SavedHandler> saved_handler_;
};

}  // namespace platform
