// Choosing between the terminal and the windows, finding the desktop module,
// and the windows' side of the interface over a recording module table.
// (The real module under a real X server: gtk_ui_test.cpp.)
#include "platform/posix/desktop_user_interface.h"

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/posix/ui_selection.h"
#include "tests/support/desktop_session.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace {

using platform::MessageAnswer;
using platform::MessageButtons;
using platform::UserInterfaceForm;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// With no choice made, one terminal, on input or on error output, is enough to keep the terminal
// form, and so is a missing display. The choice "gtk" wins even with two terminals and no display.
// The match is case-sensitive: "GTK" counts as unknown and the usual rule decides.
TEST(DesktopUiTest, WindowsOnlyWithoutATerminalAndWithADisplayUnlessOverridden) {
  struct Row {
    std::string choice;
    bool input_terminal, error_terminal, display;
    UserInterfaceForm form;
  } rows[] = {
      {"", false, false, true, UserInterfaceForm::kWindows},
      {"", true, false, true, UserInterfaceForm::kTerminal},
      {"", false, true, true, UserInterfaceForm::kTerminal},
      {"", false, false, false, UserInterfaceForm::kTerminal},
      {"gtk", true, true, false, UserInterfaceForm::kWindows},
      {"terminal", false, false, true, UserInterfaceForm::kTerminal},
      {"GTK", true, false, true, UserInterfaceForm::kTerminal},  // an unknown value changes nothing
      {"windows", false, false, true, UserInterfaceForm::kWindows},
  };
  for (const Row& row : rows) {
    platform::UserInterfaceSetting setting{row.choice, row.input_terminal, row.error_terminal, row.display};
    EXPECT_EQ(platform::ChooseUserInterfaceForm(setting), row.form)
        << "'" << row.choice << "' " << row.input_terminal << row.error_terminal << row.display;
  }
}

// A variable that is set but empty counts as no display, the same as one that is unset.
TEST(DesktopUiTest, TheDisplayComesFromEitherVariable) {
  struct Row {
    std::optional<std::string> x11, wayland;
    bool display = false;
  } rows[] = {{":3", std::nullopt, true},
              {std::nullopt, "wayland-0", true},
              {"", "", false},
              {std::nullopt, std::nullopt, false}};
  for (const Row& row : rows) {
    // Both display variables are given in every row, with nullopt for unset, so the session that
    // runs the tests cannot change the result.
    testing_support::ScopedEnv env(
        {{"DISPLAY", row.x11}, {"WAYLAND_DISPLAY", row.wayland}, {"VELTRANE_UI", "gtk"}});
    platform::UserInterfaceSetting setting = platform::CurrentUserInterfaceSetting();
    EXPECT_EQ(setting.display, row.display)
        << row.x11.value_or("(unset)") << " " << row.wayland.value_or("(unset)");
    EXPECT_EQ(setting.choice, "gtk");
  }
}

// The default path drops the program's name and its folder, then adds lib/veltrane:
// /opt/v/bin/uninstaller leads to /opt/v/lib/veltrane/libveltrane-gtk.so. A program directly in /
// stays at the root. A configured module counts only as an absolute path, so "ui.so" is passed
// over. A program name without a folder gives no prefix to search, hence "".
TEST(DesktopUiTest, TheModuleIsNamedOrFoundBelowTheProgramsPrefix) {
  struct Row {
    const char* configured;
    const char* program;
    const char* module;
  } rows[] = {
      {"", "/opt/v/bin/uninstaller", "/opt/v/lib/veltrane/libveltrane-gtk.so"},
      {"/x/ui.so", "/opt/v/bin/uninstaller", "/x/ui.so"},
      {"ui.so", "/opt/v/bin/uninstaller", "/opt/v/lib/veltrane/libveltrane-gtk.so"},
      {"", "/bin/uninstaller", "/lib/veltrane/libveltrane-gtk.so"},
      {"", "/uninstaller", "/lib/veltrane/libveltrane-gtk.so"},
      {"", "uninstaller", ""},
      {"", "", ""},
  };
  for (const Row& row : rows)
    EXPECT_EQ(platform::DesktopModulePath(row.configured, row.program), row.module)
        << row.configured << " " << row.program;
}

// The build tree is laid out as an installation: the programs in bin/ find
// the module the build made.
TEST(DesktopUiTest, TheBuildTreesProgramsFindTheBuildsModule) {
  // In CI a missing module is a failure, because a skip there would quietly drop the check;
  // elsewhere GTK 3 is optional.
  if (testing_support::DesktopModuleOfThisBuild().empty()) {
    if (testing_support::RunningInCi()) FAIL() << "the GTK module was not built";
    GTEST_SKIP() << "GTK 3 was not found: no module in this build";
  }
  // Both sides are normalized as text, so two spellings of one path, such as one with "..", still
  // compare equal.
  EXPECT_EQ(std::filesystem::path(platform::DesktopModulePath("", PROGRESS_DEMO_PATH)).lexically_normal(),
            std::filesystem::path(testing_support::DesktopModuleOfThisBuild()).lexically_normal());
}

// A recording module table: every call lands in one log.
std::vector<std::string> g_calls;
// The table's lambdas capture nothing, so the answers they give and the log they write live in
// globals that the tests set and read.
int g_answer = VELTRANE_ANSWER_NO;
bool g_cancelled = false;
bool g_create_fails = false;
// A made-up address that is passed around and compared but never dereferenced. The destroy entry
// logs "destroy ?" for another pointer, which matches no expected log.
VeltraneProgressWindow* const kWindow = reinterpret_cast<VeltraneProgressWindow*>(0x1000);

// The entries are matched to the struct's fields by position, so a field added or moved there
// needs the same change here.
const VeltraneDesktopTable kRecordingTable = {
    VELTRANE_DESKTOP_ABI_VERSION,
    sizeof(VeltraneDesktopTable),
    [] { return 1; },
    [](const char* text, const char* caption, int buttons, int icon) {
      g_calls.push_back("message " + std::string(caption) + "|" + text + "|" + std::to_string(buttons) + "|" +
                        std::to_string(icon));
      return g_answer;
    },
    []() -> VeltraneProgressWindow* {
      // The attempt is logged even when it fails, so a test can tell a refused window from one
      // that was never asked for.
      g_calls.emplace_back(g_create_fails ? "create failed" : "create");
      return g_create_fails ? nullptr : kWindow;
    },
    [](VeltraneProgressWindow*, int id) { g_calls.push_back("animation " + std::to_string(id)); },
    [](VeltraneProgressWindow*, const char* title) { g_calls.push_back("title " + std::string(title)); },
    [](VeltraneProgressWindow*, int line, const char* text) {
      g_calls.push_back("line " + std::to_string(line) + " " + text);
    },
    [](VeltraneProgressWindow*) { g_calls.emplace_back("start"); },
    [](VeltraneProgressWindow*, int percent, const char* time_left) {
      g_calls.push_back("progress " + std::to_string(percent) + "% " + time_left);
    },
    [](VeltraneProgressWindow*) {
      g_calls.emplace_back("cancelled?");
      return g_cancelled ? 1 : 0;
    },
    [](VeltraneProgressWindow*) { g_calls.emplace_back("stop"); },
    [](VeltraneProgressWindow* window) { g_calls.emplace_back(window == kWindow ? "destroy" : "destroy ?"); },
};

// Gives each test a fresh interface over the recording table, with a clock the test moves by hand.
class DesktopInterfaceTest : public ::testing::Test {
 protected:
  DesktopInterfaceTest() {
    // The globals outlive a test, so they are reset here. g_answer is not: a test that shows a box
    // sets it first.
    g_calls.clear();
    g_cancelled = false;
    g_create_fails = false;
  }
  int64_t now_ = 5000;
  // The clock reads now_ at each call, so adding 10000 to now_ lets ten seconds pass without
  // waiting.
  platform::DesktopUserInterface ui_{kRecordingTable, [this] { return now_; }};
};

// The last two numbers of a logged call are the buttons and the icon. A yes/no box gets icon 1
// even under the caption "Error"; with only an OK button, "Error" gets 2 and "Notice" 0. A yes/no
// box takes any answer but yes as no, so 77 is no, and an OK box answers OK even when the module
// says yes.
TEST_F(DesktopInterfaceTest, BoxesCarryTheirIconAndAnswerAsThePersonDid) {
  struct Row {
    const char* caption;
    MessageButtons buttons;
    int module_answer;
    MessageAnswer answer;
    std::string call;
  } rows[] = {
      {"Uninstall", MessageButtons::kYesNo, VELTRANE_ANSWER_YES, MessageAnswer::kYes,
       "message Uninstall|t|1|1"},
      {"Uninstall", MessageButtons::kYesNo, VELTRANE_ANSWER_NO, MessageAnswer::kNo,
       "message Uninstall|t|1|1"},
      {"Uninstall", MessageButtons::kYesNo, 77, MessageAnswer::kNo,
       "message Uninstall|t|1|1"},  // anything else
      {"Error", MessageButtons::kOk, VELTRANE_ANSWER_OK, MessageAnswer::kOk, "message Error|t|0|2"},
      {"Error", MessageButtons::kYesNo, VELTRANE_ANSWER_YES, MessageAnswer::kYes, "message Error|t|1|1"},
      {"Notice", MessageButtons::kOk, VELTRANE_ANSWER_YES, MessageAnswer::kOk, "message Notice|t|0|0"},
  };
  for (const Row& row : rows) {
    // All rows share one interface and one log, so the log is emptied to leave just this row's
    // call.
    g_calls.clear();
    g_answer = row.module_answer;
    EXPECT_EQ(ui_.ShowMessage("t", row.caption, row.buttons), row.answer) << row.call;
    EXPECT_THAT(g_calls, ElementsAre(row.call));
  }
}

// The inner block destroys the dialog before the log is compared, so that the closing "stop" and
// "destroy" are in it.
TEST_F(DesktopInterfaceTest, ProgressShowsTextsPercentAndTimeLeftAndPassesCancelOn) {
  {
    std::unique_ptr<platform::ProgressDialog> dialog = ui_.CreateProgressDialog();
    ASSERT_NE(dialog, nullptr);
    dialog->SetAnimation(nullptr, 164);
    // The dialog takes UTF-16 and the table gets UTF-8: the single unit 00E9 arrives as the two
    // bytes C3 A9.
    dialog->SetTitle(u"Caf\u00e9");
    dialog->SetLine(1, u"Removing Caf\u00e9");
    // A null line reaches the module as empty text, not as a null pointer.
    dialog->SetLine(2, nullptr);
    dialog->Start(true);
    // At 0% there is no pace to work from, so the time left stays empty.
    dialog->SetProgress(0, 100);
    now_ += 10000;
    dialog->SetProgress(40, 100);  // 10 s for 40%: 15 s for the rest
    EXPECT_FALSE(dialog->HasUserCancelled());
    // The flag changes between two questions, and both appear in the log: the dialog asks the
    // module again instead of keeping the first answer.
    g_cancelled = true;
    EXPECT_TRUE(dialog->HasUserCancelled());
    // The percentage is rounded down, so 99.9 shows as 99 and 100 is kept for the real end. After
    // 10 s for 999 parts, the last part needs about 10 ms, which reads "Almost done".
    dialog->SetProgress(999, 1000);  // 10 ms to go
    dialog->SetProgress(100, 100);
    dialog->SetOutcome(1223);  // the window shows nothing of it
  }                            // destroyed while started: stopped first
  EXPECT_THAT(g_calls,
              ElementsAre("create", "animation 164", "title Caf\xC3\xA9", "line 1 Removing Caf\xC3\xA9",
                          "line 2 ", "start", "progress 0% ", "progress 40% About 15 s left", "cancelled?",
                          "cancelled?", "progress 99% Almost done", "progress 100% ", "stop", "destroy"));
}

// The same clock and progress as above, 40% after ten seconds, now give an empty time because
// Start got false. The second Stop and the destructor add no further "stop", but the window is
// still destroyed.
TEST_F(DesktopInterfaceTest, WithoutAutomaticTimeNoEstimateAndStopOnlyOnce) {
  std::unique_ptr<platform::ProgressDialog> dialog = ui_.CreateProgressDialog();
  ASSERT_NE(dialog, nullptr);
  dialog->Start(false);
  now_ += 10000;
  dialog->SetProgress(40, 100);
  dialog->Stop();
  dialog->Stop();
  dialog.reset();
  EXPECT_THAT(g_calls, ElementsAre("create", "start", "progress 40% ", "stop", "destroy"));
}

// The caller gets a null pointer, and the log shows no "destroy" since there is no window to give
// back.
TEST_F(DesktopInterfaceTest, AWindowThatCannotBeMadeIsNoDialog) {
  g_create_fails = true;
  EXPECT_EQ(ui_.CreateProgressDialog(), nullptr);
  EXPECT_THAT(g_calls, ElementsAre("create failed"));
}

// progress_demo (its standard error merged into its output) with the
// environment changed for it; its input is empty. Its output ends with its
// exit code.
std::string RunDemo(const std::vector<testing_support::ScopedEnv::Entry>& environment) {
  testing_support::ScopedEnv env(environment);
  // With exec the demo takes the shell's place, so the exit code collected below is the demo's
  // own. The empty input means that a question on the terminal meets the end of input at once.
  testing_support::ChildProcess demo(
      {"/bin/sh", "-c", std::string("exec '") + PROGRESS_DEMO_PATH + "' --steps 1 --no-time 2>&1"}, "");
  std::string output;
  try {
    // The loop has no other way out than the exception. The lines read before it are kept, so the
    // checks can still show them.
    for (;;) output += demo.ReadLine(testing_support::DesktopSession::kWindowWaitMs) + "\n";
  } catch (const std::exception&) {
    // the end of its output (or a program that hangs: the checks fail)
  }
  return output + "exit " + std::to_string(demo.Wait(testing_support::DesktopSession::kWindowWaitMs)) + "\n";
}

// Asked for windows it cannot have, the program asks on the terminal.
TEST(DesktopUiFallbackTest, WithoutAUsableModuleOrDisplayTheTerminalFormsAreUsed) {
  testing_support::TempDir dir;
  testing_support::WriteFile(dir.Join("not-a-module.so"), "not a library\n");
  std::string module = testing_support::DesktopModuleOfThisBuild();
  // A display number this high is expected to have no server, so even a working module cannot open
  // a window.
  const std::string kNoServer = ":65000";
  struct Row {
    std::string why;
    std::string module;
    std::string display;
  } rows[] = {
      {"not a library", dir.Join("not-a-module.so"), kNoServer},
      {"no such file", dir.Join("missing.so"), kNoServer},
      {"another version", OTHER_VERSION_MODULE_PATH, kNoServer},
      {"no server on the display", module, kNoServer},
  };
  for (const Row& row : rows) {
    if (row.module.empty()) continue;  // no GTK in this build
    // "gtk" makes the program try the windows although its input and output are not what would
    // choose them. Removing WAYLAND_DISPLAY and forcing x11 keeps GTK from finding a Wayland
    // session of whoever runs the tests.
    std::string output = RunDemo({{"VELTRANE_UI", "gtk"},
                                  {"VELTRANE_UI_MODULE", row.module},
                                  {"DISPLAY", row.display},
                                  {"WAYLAND_DISPLAY", std::nullopt},
                                  {"GDK_BACKEND", "x11"}});
    // The input is empty, so the prompt falls to its default, N.
    EXPECT_THAT(output, HasSubstr("Uninstall: Remove the saved games too? [y/N] \nanswer: no\n")) << row.why;
    EXPECT_THAT(output, HasSubstr("[uninstall] Removing Skyreach [####################] 100%\nDone\n"))
        << row.why;
    EXPECT_THAT(output, HasSubstr("finished 1 steps\nexit 0\n")) << row.why;
  }
}

}  // namespace
