/*
 * Passes message boxes and progress updates on to the desktop module's function table, turning
 * UTF-16 text into UTF-8 and enum values into the table's constants. A progress window made
 * through the table is handed to a dialog object, which from then on owns it and destroys it. Both
 * classes hold the table by reference, so it must outlive them.
 */
#include "platform/posix/desktop_user_interface.h"

#include <cstring>
#include <new>
#include <string>
#include <utility>

#include "platform/posix/monotonic_clock.h"
#include "platform/posix/progress_estimate.h"
#include "platform/text.h"

namespace platform {
namespace {

// Null becomes an empty text, so the table gets a valid pointer; that pointer lasts only until the
// calling statement ends.
std::string Narrow(const char16_t* text) { return text ? Utf16ToUtf8(text) : std::string(); }

class DesktopProgressDialog final : public ProgressDialog {
 public:
  DesktopProgressDialog(const VeltraneDesktopTable& table, VeltraneProgressWindow* window,
                        std::function<int64_t()> now_milliseconds)
      : table_(table), window_(window), now_milliseconds_(std::move(now_milliseconds)) {}
  ~DesktopProgressDialog() override {
    // The display must stop before its window is destroyed; without a running display this does
    // nothing.
    DesktopProgressDialog::Stop();
    table_.destroy(window_);
  }
  DesktopProgressDialog(const DesktopProgressDialog&) = delete;
  DesktopProgressDialog& operator=(const DesktopProgressDialog&) = delete;

  // The module holds no animation resources; the id alone picks its picture.
  void SetAnimation(void*, int id) override { table_.set_animation(window_, id); }
  void SetTitle(const char16_t* title) override { table_.set_title(window_, Narrow(title).c_str()); }
  void SetLine(int line, const char16_t* text) override {
    table_.set_line(window_, line, Narrow(text).c_str());
  }

  void Start(bool automatic_time) override {
    // A repeated Start keeps the first start time and the table's start and stop calls paired.
    // After Stop, Start works again and measures from a new start time.
    if (started_) return;
    started_ = true;
    automatic_time_ = automatic_time;
    start_time_ = Now();
    table_.start(window_);
  }

  void SetProgress(uint64_t done, uint64_t total) override {
    std::string left = automatic_time_ ? TimeLeft(Now() - start_time_, done, total) : "";
    // Needs a lower-case ASCII first letter: 'a' is 97, and 97 - 97 + 65 gives 65, 'A'.
    if (!left.empty()) left[0] = static_cast<char>(left[0] - 'a' + 'A');  // "About 12 s left"
    table_.set_progress(window_, PercentDone(done, total), left.c_str());
  }

  bool HasUserCancelled() override { return table_.has_user_cancelled(window_) != 0; }

  void Stop() override {
    if (!started_) return;
    started_ = false;
    table_.stop(window_);
  }

 private:
  int64_t Now() const { return now_milliseconds_ ? now_milliseconds_() : MonotonicMilliseconds(); }

  const VeltraneDesktopTable& table_;
  VeltraneProgressWindow* window_;
  std::function<int64_t()> now_milliseconds_;
  bool started_ = false;
  bool automatic_time_ = false;
  int64_t start_time_ = 0;
};

}  // namespace

// The buttons decide first, so a Yes/No box captioned "Error" still shows the question icon. The
// caption must match exactly: "error" gets the information icon.
int MessageIcon(const char* caption, MessageButtons buttons) {
  if (buttons == MessageButtons::kYesNo) return VELTRANE_ICON_QUESTION;
  if (caption && std::strcmp(caption, "Error") == 0) return VELTRANE_ICON_ERROR;
  return VELTRANE_ICON_INFORMATION;
}

DesktopUserInterface::DesktopUserInterface(const VeltraneDesktopTable& table,
                                           std::function<int64_t()> now_milliseconds)
    : table_(table), now_milliseconds_(std::move(now_milliseconds)) {}

MessageAnswer DesktopUserInterface::ShowMessage(const char* text, const char* caption,
                                                MessageButtons buttons) {
  bool yes_no = buttons == MessageButtons::kYesNo;
  int answer = table_.show_message(text ? text : "", caption ? caption : "",
                                   yes_no ? VELTRANE_BUTTONS_YES_NO : VELTRANE_BUTTONS_OK,
                                   MessageIcon(caption, buttons));
  if (!yes_no) return MessageAnswer::kOk;
  // Only an explicit Yes counts as consent; whatever else the table returns is taken as No.
  return answer == VELTRANE_ANSWER_YES ? MessageAnswer::kYes : MessageAnswer::kNo;
}

std::unique_ptr<ProgressDialog> DesktopUserInterface::CreateProgressDialog() {
  VeltraneProgressWindow* window = table_.create_progress();
  if (!window) return nullptr;
  std::unique_ptr<ProgressDialog> dialog(new (std::nothrow)
                                             DesktopProgressDialog(table_, window, now_milliseconds_));
  // No dialog took the window over, so it has to be destroyed here.
  if (!dialog) table_.destroy(window);
  return dialog;
}

}  // namespace platform
