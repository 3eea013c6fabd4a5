// The GTK module for real under Xvfb: progress_demo shows its question and
// its progress display as windows, and the test answers them with keys as a
// person would.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/desktop_session.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace {

using testing_support::DesktopSession;

constexpr int kLineWaitMs = DesktopSession::kWindowWaitMs;

// progress_demo on the session's display, with no terminal (standard input
// /dev/null, output a pipe).
std::unique_ptr<testing_support::ChildProcess> StartDemo(const DesktopSession& desktop,
                                                         const std::string& choice,
                                                         const std::vector<std::string>& arguments) {
  testing_support::ScopedEnv env({{"VELTRANE_UI", choice}, {"WAYLAND_DISPLAY", std::nullopt}});
  for (const auto& [name, value] : desktop.ProgramEnvironment()) env.Set(name, value);
  std::vector<std::string> argv{PROGRESS_DEMO_PATH};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return std::make_unique<testing_support::ChildProcess>(argv, "");
}

TEST(GtkUiTest, TheQuestionWindowAnswersNoByDefaultAndYesWithItsButton) {
  CC_DESKTOP_OR_SKIP(desktop);
  struct Row {
    std::string choice;  // VELTRANE_UI
    std::string keys;    // "": no window is expected
    std::string answer;
  } rows[] = {
      {"", "Return", "answer: no"},  // No has the focus and is the default
      {"", "alt+y", "answer: yes"},
      {"gtk", "alt+n", "answer: no"},
      {"terminal", "", "answer: no"},  // asked on standard error; the input is empty
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.choice + " " + row.keys);
    auto demo = StartDemo(*desktop, row.choice, {"--steps", "1", "--no-time"});
    if (!row.keys.empty()) {
      std::string box = desktop->WaitForWindow("Uninstall");
      ASSERT_FALSE(box.empty());
      ASSERT_TRUE(desktop->PressKeys(box, row.keys));
    }
    EXPECT_EQ(demo->ReadLine(kLineWaitMs), row.answer);
    EXPECT_EQ(demo->ReadLine(kLineWaitMs), "finished 1 steps");
    EXPECT_EQ(demo->Wait(kLineWaitMs), 0);  // and no sanitizer report
  }
}

TEST(GtkUiTest, CancelMakesEveryLaterReportCancelledAndTheWindowStaysUntilStop) {
  CC_DESKTOP_OR_SKIP(desktop);
  testing_support::TempDir dir;
  std::string hold = dir.Join("hold");
  auto demo = StartDemo(*desktop, "", {"--steps", "20", "--hold", hold});
  std::string box = desktop->WaitForWindow("Uninstall");
  ASSERT_FALSE(box.empty());
  ASSERT_TRUE(desktop->PressKeys(box, "alt+y"));
  EXPECT_EQ(demo->ReadLine(kLineWaitMs), "answer: yes");

  std::string progress = desktop->WaitForWindow("Skyreach");
  ASSERT_FALSE(progress.empty());
  EXPECT_TRUE(desktop->SaveScreenshot(progress, "demo-progress.png"));
  ASSERT_TRUE(desktop->PressKeys(progress, "Return"));  // Cancel has the focus
  EXPECT_EQ(demo->ReadLine(kLineWaitMs), "cancelled at step 20 of 20");
  // Still shown after Cancel, until the program stops it.
  EXPECT_EQ(desktop->WaitForWindow("Skyreach", 0), progress);

  testing_support::WriteFile(hold, "");
  std::string later = demo->ReadLine(kLineWaitMs);
  long cancelled = -1, reports = -1;
  ASSERT_EQ(std::sscanf(later.c_str(), "later reports cancelled: %ld of %ld", &cancelled, &reports), 2)
      << later;
  EXPECT_GT(reports, 0);
  EXPECT_EQ(cancelled, reports);
  EXPECT_EQ(demo->ReadLine(kLineWaitMs), "stopped");
  EXPECT_EQ(demo->Wait(kLineWaitMs), 0);
  EXPECT_TRUE(desktop->WaitUntilGone("Skyreach"));
}

}  // namespace
