#include "platform/posix/terminal_progress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <initializer_list>
#include <string_view>

#include "platform/posix/monotonic_clock.h"
#include "platform/posix/progress_estimate.h"
#include "platform/posix/terminal_output.h"
#include "platform/text.h"

namespace platform {
namespace {

constexpr int kBarWidth = 20;
constexpr int64_t kRedrawInterval = 100;  // ms: about ten redraws a second
constexpr int kDefaultColumns = 80;

// Set by the SIGINT handler while a display is started. Only one display
// owns SIGINT at a time (the program shows one).
volatile sig_atomic_t g_interrupts = 0;
volatile sig_atomic_t g_notice_fd = -1;

constexpr char kCancelNotice[] = "\nCancelling... press Ctrl-C again to quit.\n";

void OnInterrupt(int) {
  if (g_interrupts == 0) {
    g_interrupts = 1;
    int saved_errno = errno;
    if (g_notice_fd >= 0) {
      ssize_t ignored = write(g_notice_fd, kCancelNotice, sizeof kCancelNotice - 1);
      (void)ignored;
    }
    errno = saved_errno;
    return;
  }
  // The second Ctrl-C ends the program with the default action; the signal
  // stays blocked until this handler returns and is delivered then.
  struct sigaction fallback = {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(SIGINT, &fallback, nullptr);
  (void)raise(SIGINT);  // fails only for a signal number that does not exist
}

std::string ToUtf8(const char16_t* text) {
  if (!text) return "";
  std::string out = Utf16ToUtf8(text);
  // A line that moved the cursor would break the in-place redraw.
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  return out;
}

// Code points in UTF-8 text (continuation bytes do not count).
size_t Width(std::string_view text) {
  size_t n = 0;
  for (char c : text)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  return n;
}

// The first `columns` code points of `text`.
std::string Cut(std::string_view text, size_t columns) {
  size_t seen = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      if (seen == columns) return std::string(text.substr(0, i));
      ++seen;
    }
  }
  return std::string(text);
}

// The pieces joined by single spaces, the empty ones left out.
std::string Join(std::initializer_list<std::string_view> pieces) {
  std::string text;
  for (std::string_view piece : pieces) {
    if (piece.empty()) continue;
    if (!text.empty()) text += ' ';
    text += piece;
  }
  return text;
}

std::string Bar(int percent) {
  int filled = percent * kBarWidth / 100;
  std::string text = "[";
  text.append(static_cast<size_t>(filled), '#');
  text.append(static_cast<size_t>(kBarWidth - filled), '-');
  text += ']';
  return text;
}

// Right-aligned in four columns: "  0%", " 45%", "100%".
std::string Percent(int percent) {
  std::string number = std::to_string(percent);
  return std::string(3 - number.size(), ' ') + number + '%';
}

}  // namespace

struct TerminalProgressDialog::SavedHandler {
  struct sigaction action;
};

TerminalProgressDialog::TerminalProgressDialog(Options options) : options_(std::move(options)) {}

TerminalProgressDialog::~TerminalProgressDialog() { TerminalProgressDialog::Stop(); }

void TerminalProgressDialog::SetAnimation(void*, int id) { animation_ = id; }

void TerminalProgressDialog::SetTitle(const char16_t* title) { title_ = ToUtf8(title); }

void TerminalProgressDialog::SetLine(int line, const char16_t* text) {
  if (line == 1) line1_ = ToUtf8(text);
  if (line == 2) line2_ = ToUtf8(text);
}

void TerminalProgressDialog::Start(bool automatic_time) {
  if (started_) return;
  automatic_time_ = automatic_time;
  started_ = true;
  start_time_ = Now();
  last_tenth_ = -1;
  outcome_.reset();
  if (options_.handle_interrupt) InstallInterruptHandler();
}

void TerminalProgressDialog::SetProgress(uint64_t done, uint64_t total) {
  done_ = done;
  total_ = total;
  if (started_) Draw(false);
}

bool TerminalProgressDialog::HasUserCancelled() {
  if (handler_installed_ && g_interrupts != 0) cancelled_ = true;
  return cancelled_;
}

void TerminalProgressDialog::SetOutcome(int result) { outcome_ = result; }

void TerminalProgressDialog::Stop() {
  if (!started_) return;
  HasUserCancelled();  // latch a Ctrl-C that came since the last question
  if (options_.terminal && drawn_) {
    if (StatusLine(LineWidth()) != last_drawn_) Draw(true);  // the last report may have been skipped
    WriteAll(options_.fd, "\n");
    drawn_ = false;
  }
  if (outcome_) {
    std::string final_line = *outcome_ == 0 ? "Done"
                             : cancelled_   ? "Cancelled"
                                            : "Failed (" + std::to_string(*outcome_) + ")";
    WriteAll(options_.fd, final_line + "\n");
  }
  RestoreInterruptHandler();
  started_ = false;
}

// Said once: "Removing Skyreach" with the title "Skyreach" needs no
// "Skyreach: " in front.
std::string TerminalProgressDialog::Name() const {
  std::string text = line1_;
  if (!title_.empty() && line1_.find(title_) == std::string::npos)
    text = line1_.empty() ? title_ : title_ + ": " + line1_;
  if (!line2_.empty()) text += (text.empty() ? "" : " - ") + line2_;
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

std::string TerminalProgressDialog::Tail() const {
  std::string left = automatic_time_ ? TimeLeft(Now() - start_time_, done_, total_) : "";
  return Join({left, Cancelling() ? "(cancelling)" : ""});
}

bool TerminalProgressDialog::Cancelling() const {
  return cancelled_ || (handler_installed_ && g_interrupts != 0);
}

// The label goes first, then the time, then the bar; then the name is cut;
// the percentage always stays.
std::string TerminalProgressDialog::StatusLine(int columns) const {
  std::string label = animation_ == kUninstallAnimation ? "[uninstall]"
                      : animation_ == kUpdateAnimation  ? "[update]"
                                                        : "";
  std::string name = Name();
  int percent = PercentDone(done_, total_);
  std::string bar = Bar(percent);
  std::string number = Percent(percent);
  std::string tail = Tail();
  std::string line = Join({label, name, bar, number, tail});
  if (columns <= 0) return line;
  size_t room = static_cast<size_t>(columns);
  for (const std::string& candidate :
       {line, Join({name, bar, number, tail}), Join({name, bar, number}), Join({name, number})})
    if (Width(candidate) <= room) return candidate;
  size_t name_room = room > Width(number) + 1 ? room - Width(number) - 1 : 0;
  if (name_room >= 4) return Cut(name, name_room - 3) + "... " + number;
  return Cut(number, room);
}

int64_t TerminalProgressDialog::Now() const {
  if (options_.now_milliseconds) return options_.now_milliseconds();
  return MonotonicMilliseconds();
}

// 0 when the output has no width (plain lines are then whole).
int TerminalProgressDialog::Columns() const {
  if (options_.columns > 0) return options_.columns;
  struct winsize size = {};
  if (ioctl(options_.fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return options_.terminal ? kDefaultColumns : 0;
}

// One column short of the width, so that the line never wraps.
int TerminalProgressDialog::LineWidth() const {
  int columns = Columns();
  return columns > 1 ? columns - 1 : columns;
}

void TerminalProgressDialog::Draw(bool force) {
  int64_t now = Now();
  int width = LineWidth();
  if (!options_.terminal) {
    int tenth = PercentDone(done_, total_) / 10;
    if (tenth <= last_tenth_) return;
    last_tenth_ = tenth;
    WriteAll(options_.fd, StatusLine(width) + "\n");
    return;
  }
  bool finished = total_ != 0 && done_ >= total_;
  if (!force && !finished && drawn_ && now - last_draw_ < kRedrawInterval) return;
  last_draw_ = now;
  last_drawn_ = StatusLine(width);
  WriteAll(options_.fd, "\r" + last_drawn_ + "\x1b[K");
  drawn_ = true;
}

void TerminalProgressDialog::InstallInterruptHandler() {
  if (!saved_handler_) saved_handler_ = std::make_unique<SavedHandler>();
  struct sigaction action = {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;  // the plug-in's own reads and writes go on
  g_interrupts = 0;
  g_notice_fd = options_.fd;
  if (sigaction(SIGINT, &action, &saved_handler_->action) == 0) handler_installed_ = true;
}

void TerminalProgressDialog::RestoreInterruptHandler() {
  if (!handler_installed_) return;
  sigaction(SIGINT, &saved_handler_->action, nullptr);
  handler_installed_ = false;
  g_notice_fd = -1;
  g_interrupts = 0;
}

}  // namespace platform
