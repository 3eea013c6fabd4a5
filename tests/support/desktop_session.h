#pragma once
// A virtual X display for the tests of the desktop dialogs: Xvfb on a free
// display number, stopped by the destructor, and the tools that find,
// photograph and press its windows (xdotool, ImageMagick's import).
//
//   CC_DESKTOP_OR_SKIP(desktop);                 // a std::unique_ptr<DesktopSession>
//   std::string box = desktop->WaitForWindow("Uninstall");
//   desktop->SaveScreenshot(box, "question.png");   // into ScreenshotFolder()
//   desktop->PressKeys(box, "alt+y");
//
// The programs a test starts get ProgramEnvironment(): the display, the
// GTK module of this build and the leak suppressions for the toolkit.
//
// Leak check: the sanitized programs keep GTK, GLib, fontconfig and D-Bus
// caches to the end of the process, which LeakSanitizer reports. The
// programs are run with gtk_leaks.supp (beside this file), which suppresses
// allocations made inside those libraries; the build stays sanitized, so
// every other leak and every memory error still fails the test.

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/nginx_server.h"
#include "tests/support/temp_dir.h"

namespace testing_support {

class DesktopSession {
 public:
  static constexpr int kWindowWaitMs = 30000;  // never reached when all is well

  // Throws std::runtime_error, saying "not installed" when Xvfb, xdotool,
  // ImageMagick's import or this build's GTK module is missing.
  DesktopSession();
  ~DesktopSession();
  DesktopSession(const DesktopSession&) = delete;
  DesktopSession& operator=(const DesktopSession&) = delete;

  const std::string& display() const { return display_; }

  // DISPLAY, GDK_BACKEND (X11), VELTRANE_UI_MODULE (this build's module)
  // and LSAN_OPTIONS with the toolkit's suppressions added.
  std::vector<std::pair<std::string, std::string>> ProgramEnvironment() const;

  // The id of a visible window titled exactly `title`, once there is one;
  // "" after `timeout_ms`.
  std::string WaitForWindow(const std::string& title, int timeout_ms = kWindowWaitMs) const;
  // True once no visible window has that title; false after `timeout_ms`.
  bool WaitUntilGone(const std::string& title, int timeout_ms = kWindowWaitMs) const;
  // Gives the window the keyboard and types `keys` (xdotool's names:
  // "Return", "alt+y").
  bool PressKeys(const std::string& window, const std::string& keys) const;
  // The window's width and height in pixels; {0, 0} when unknown.
  std::pair<int, int> WindowSize(const std::string& window) const;
  // The window as a PNG file `name` in ScreenshotFolder().
  bool SaveScreenshot(const std::string& window, const std::string& name) const;

 private:
  std::string Tool(const std::vector<std::string>& arguments, int* status = nullptr) const;

  TempDir dir_;
  std::unique_ptr<ChildProcess> server_;
  std::string display_;
};

// Where the test run saves the screenshots (the build tree's screenshots/).
std::string ScreenshotFolder();

// This build's GTK module; "" when GTK was not found.
std::string DesktopModuleOfThisBuild();

// CI=true: a missing prerequisite is a failure there, not a skip.
bool RunningInCi();

// For CC_DESKTOP_OR_SKIP: a new session into `session`, or false with the
// reason in `why`; whether that reason skips the test (a missing program
// outside CI).
bool StartDesktop(std::unique_ptr<DesktopSession>& session, std::string& why);
bool SkipsWithout(const std::string& why);

}  // namespace testing_support

// Starts a DesktopSession into a new `var`. A missing program or module
// skips the test with the reason, except in CI (CI=true), where it fails:
// scripts/setup.sh installs them there.
#define CC_DESKTOP_OR_SKIP(var)                                                          \
  std::unique_ptr<testing_support::DesktopSession> var;                                  \
  if (std::string cc_desktop_why; !testing_support::StartDesktop(var, cc_desktop_why)) { \
    if (testing_support::SkipsWithout(cc_desktop_why)) GTEST_SKIP() << cc_desktop_why;   \
    FAIL() << "no desktop session: " << cc_desktop_why;                                  \
  }
