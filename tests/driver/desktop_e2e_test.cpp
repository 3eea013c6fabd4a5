// The real uninstaller with no terminal (standard input closed, output to
// files) on an Xvfb display: its question, progress and error boxes are GTK
// windows, found and answered with xdotool, photographed into the build
// tree's screenshots/ (docs/screenshots/ holds a copy).

#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/driver/program_folders.h"
#include "tests/driver/program_runner.h"
#include "tests/fixtures/fixture_paths.h"
#include "tests/fixtures/plugin_record.h"
#include "tests/support/desktop_session.h"

namespace {

using driver_testing::RunResult;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using testing_support::DesktopSession;

class DesktopProgramTest : public driver_testing::ProgramFolders {
 protected:
  // Starts the program on the desktop's display with standard input
  // closed; the result comes once it ends. `module` false leaves the module
  // for the program to find itself.
  std::future<RunResult> Start(const DesktopSession& desktop, const std::vector<std::string>& arguments,
                               const std::string& program = "", bool module = true) {
    for (const auto& [name, value] : desktop.ProgramEnvironment())
      if (module || name != "VELTRANE_UI_MODULE") Set(name, value);
    driver_testing::RunSpec spec;
    spec.program = program.empty() ? Program() : program;
    spec.arguments = arguments;
    spec.environment.assign(environment_.begin(), environment_.end());
    spec.no_input = true;
    spec.folder = dir_.path();
    return std::async(std::launch::async, [spec] { return driver_testing::RunProgram(spec); });
  }

  // The window titled `title`. When it does not come, the display goes, so
  // that a program still waiting on it ends.
  static std::string Await(std::unique_ptr<DesktopSession>& desktop, const std::string& title) {
    std::string window = desktop->WaitForWindow(title);
    if (window.empty()) desktop.reset();
    return window;
  }

  // True once the plug-in has made `count` progress reports.
  bool AwaitReports(size_t count) {
    auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(DesktopSession::kWindowWaitMs);
    while (std::chrono::steady_clock::now() < deadline) {
      size_t seen = 0;
      for (const auto& entry : fixtures::ReadPluginRecord(Record()))
        seen += entry.event == "progress" ? 1 : 0;
      if (seen >= count) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  std::vector<std::string> Events() {
    std::vector<std::string> events;
    for (const auto& entry : fixtures::ReadPluginCalls(Record())) events.push_back(entry.event);
    return events;
  }
};

TEST_F(DesktopProgramTest, YesInTheQuestionWindowUninstallsUnderTheProgressWindow) {
  CC_DESKTOP_OR_SKIP(desktop);
  Install(fixtures::kRecordingPluginV150, Beside());
  Set("PLG_PRODUCT_NAME_RESULT", "Sky Lands");
  Set("PLG_PROGRESS_STEPS", "3000");  // 30 s: ended by Cancel long before
  Set("PLG_PROGRESS_DELAY_MS", "10");
  std::future<RunResult> run = Start(*desktop, {Sky()});

  std::string question = Await(desktop, "Uninstall");
  ASSERT_FALSE(question.empty());
  EXPECT_TRUE(desktop->SaveScreenshot(question, "uninstall-question.png"));
  ASSERT_TRUE(desktop->PressKeys(question, "alt+y"));

  std::string progress = Await(desktop, "Sky Lands");
  ASSERT_FALSE(progress.empty());
  // A tenth of the way, and long enough for the time left to be shown.
  EXPECT_TRUE(AwaitReports(300));
  EXPECT_TRUE(desktop->SaveScreenshot(progress, "uninstall-progress.png"));
  ASSERT_TRUE(desktop->PressKeys(progress, "Return"));  // Cancel has the focus

  RunResult result = run.get();
  EXPECT_EQ(result.exit_code, 0) << result.error;
  EXPECT_THAT(result.error, Not(HasSubstr("[y/N]")));
  auto calls = fixtures::ReadPluginCalls(Record());
  ASSERT_GE(calls.size(), 5u) << result.error;
  EXPECT_EQ(calls[3].event, "PLG_Uninstall2");
  EXPECT_EQ(calls[3].Get("game"), Sky());
  EXPECT_EQ(calls[3].Get("caller"), "Uninstaller.exe");
  // The plug-in heard the Cancel and stopped.
  EXPECT_EQ(calls[calls.size() - 2].event, "progress");
  EXPECT_EQ(calls[calls.size() - 2].Get("answer"), "2");
  EXPECT_EQ(calls.back().event, "return");
  EXPECT_TRUE(desktop->WaitUntilGone("Sky Lands"));
}

TEST_F(DesktopProgramTest, NoInTheQuestionWindowEndsWithoutCallingThePlugin) {
  CC_DESKTOP_OR_SKIP(desktop);
  Install(fixtures::kRecordingPluginV150, Beside());
  std::future<RunResult> run = Start(*desktop, {Sky()});
  std::string question = Await(desktop, "Uninstall");
  ASSERT_FALSE(question.empty());
  ASSERT_TRUE(desktop->PressKeys(question, "Return"));  // No is the default
  RunResult result = run.get();
  EXPECT_EQ(result.exit_code, 0) << result.error;
  EXPECT_THAT(Events(), ElementsAre("PLG_Version", "PLG_Version", "PLG_GetProductName"));
}

// Without a name from the plug-in the product name is the argument, as
// long as a command line can make it: the question still fits the screen.
TEST_F(DesktopProgramTest, AHugeProductNameIsCutToFitTheScreen) {
  CC_DESKTOP_OR_SKIP(desktop);
  Install(fixtures::kRecordingPluginV150, Beside());
  std::future<RunResult> run = Start(*desktop, {std::string(100000, 'x')});
  std::string question = Await(desktop, "Uninstall");
  ASSERT_FALSE(question.empty());
  auto [width, height] = desktop->WindowSize(question);
  EXPECT_GT(height, 0);
  EXPECT_LE(height, 768);  // the screen's size
  EXPECT_LE(width, 1024);
  ASSERT_TRUE(desktop->PressKeys(question, "Return"));
  EXPECT_EQ(run.get().exit_code, 0);
}

TEST_F(DesktopProgramTest, AnErrorFromThePluginIsAnErrorWindow) {
  CC_DESKTOP_OR_SKIP(desktop);
  Install(fixtures::kRecordingPluginV150, Beside());
  Set("PLG_RESULT", "7");
  std::future<RunResult> run = Start(*desktop, {"-u", Sky()});
  std::string error = Await(desktop, "Error");
  ASSERT_FALSE(error.empty());
  EXPECT_TRUE(desktop->SaveScreenshot(error, "update-error.png"));
  ASSERT_TRUE(desktop->PressKeys(error, "Return"));
  RunResult result = run.get();
  EXPECT_EQ(result.exit_code, 7) << result.error;
  EXPECT_THAT(result.error, Not(HasSubstr("There was a problem")));  // not on the terminal
  EXPECT_THAT(Events(),
              ElementsAre("PLG_Version", "PLG_Version", "PLG_GetProductName", "PLG_Update2", "return"));
}

// Started from a link to the build's program with no argument, it hands
// over to a copy in $TMPDIR, which could not find the module beside itself:
// the first process named it in the environment the copy inherits. (The
// copy has no plug-in beside it and takes the per-user one; the program in
// the game folder would have taken its own.)
TEST_F(DesktopProgramTest, TheRelaunchedCopyShowsWindowsToo) {
  CC_DESKTOP_OR_SKIP(desktop);
  Install(fixtures::kRecordingPluginV151, Beside());
  Install(fixtures::kRecordingPluginV150, PerUser());
  std::string link = dir_.Join("game/linked-uninstaller");
  std::filesystem::create_symlink(CC_UNINSTALLER_PATH, link);
  std::future<RunResult> run = Start(*desktop, {}, link, /*module=*/false);
  std::string question = Await(desktop, "Uninstall");
  ASSERT_FALSE(question.empty());
  ASSERT_TRUE(desktop->PressKeys(question, "Return"));
  RunResult result = run.get();
  EXPECT_EQ(result.exit_code, 0) << result.error;
  auto record = fixtures::ReadPluginRecord(Record());
  ASSERT_FALSE(record.empty()) << result.error;
  EXPECT_EQ(record[0].Get("path"), PerUser());
  EXPECT_THAT(Events(), ElementsAre("PLG_Version", "PLG_Version", "PLG_GetProductName"));
}

}  // namespace
