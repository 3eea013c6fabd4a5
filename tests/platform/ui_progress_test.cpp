// The terminal progress display: its line and how it fits the width, the
// in-place redraw and its rate, the plain lines on a pipe, the time
// estimate, the final line and Ctrl-C.
#include "platform/posix/terminal_progress.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/pipe.h"

namespace {

using platform::TerminalProgressDialog;
// Collects what the display writes.
using Capture = testing_support::Pipe;

struct FakeTime {
  int64_t now = 1000;
};

TerminalProgressDialog::Options TerminalOptions(int fd, FakeTime& time, int columns = 120) {
  TerminalProgressDialog::Options options;
  options.fd = fd;
  options.terminal = true;
  options.columns = columns;
  options.now_milliseconds = [&time] { return time.now; };
  options.handle_interrupt = false;
  return options;
}

TEST(UiProgressTest, StatusLineShowsLabelNameBarAndPercent) {
  struct Case {
    int animation;
    const char16_t* title;
    const char16_t* line1;
    const char16_t* line2;
    uint64_t done, total;
    std::string expected;
  } cases[] = {
      // Line 1 already holds the title: the name is said once.
      {164, u"Skyreach", u"Removing Skyreach", nullptr, 0, 100,
       "[uninstall] Removing Skyreach [--------------------]   0%"},
      {170, u"Skyreach", u"Updating Skyreach", u"patch 3", 45, 100,
       "[update] Updating Skyreach - patch 3 [#########-----------]  45%"},
      {164, u"Skyreach", u"Removing files", nullptr, 50, 100,
       "[uninstall] Skyreach: Removing files [##########----------]  50%"},
      {0, u"Skyreach", nullptr, nullptr, 1, 1, "Skyreach [####################] 100%"},
      {99, nullptr, u"Working", nullptr, 7, 0,
       "Working [--------------------]   0%"},  // unknown id: no label
      {0, nullptr, nullptr, u"step 2", 1, 4, "step 2 [#####---------------]  25%"},
      {0, nullptr, nullptr, nullptr, 3, 2, "[####################] 100%"},
      // 64-bit amounts: no overflow in the percentage.
      {164, u"Caf\u00e9 \U0001F3AE", u"Removing", nullptr, 0x7000000000000000ull, 0xF000000000000000ull,
       "[uninstall] Caf\xC3\xA9 \xF0\x9F\x8E\xAE: Removing [#########-----------]  46%"},
      // A control character in a text would move the cursor: shown as a space.
      {0, u"two\nlines", nullptr, nullptr, 0, 10, "two lines [--------------------]   0%"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    FakeTime time;
    TerminalProgressDialog dialog(TerminalOptions(-1, time));
    dialog.SetAnimation(nullptr, c.animation);
    if (c.title) dialog.SetTitle(c.title);
    if (c.line1) dialog.SetLine(1, c.line1);
    if (c.line2) dialog.SetLine(2, c.line2);
    dialog.Start(false);
    dialog.SetProgress(c.done, c.total);
    EXPECT_EQ(c.expected, dialog.StatusLine());
  }
}

// As the width shrinks the label goes first, then the time, then the bar;
// then the name is cut with "..."; the percentage always stays.
TEST(UiProgressTest, NarrowLinesDropTheLabelTheTimeAndTheBarThenCutTheName) {
  struct Case {
    int width;
    const char16_t* line1;
    std::string expected;
  } cases[] = {
      {0, u"Removing Skyreach", "[uninstall] Removing Skyreach [########------------]  40% about 15 s left"},
      {73, u"Removing Skyreach", "[uninstall] Removing Skyreach [########------------]  40% about 15 s left"},
      {72, u"Removing Skyreach", "Removing Skyreach [########------------]  40% about 15 s left"},
      {61, u"Removing Skyreach", "Removing Skyreach [########------------]  40% about 15 s left"},
      {60, u"Removing Skyreach", "Removing Skyreach [########------------]  40%"},
      {45, u"Removing Skyreach", "Removing Skyreach [########------------]  40%"},
      {44, u"Removing Skyreach", "Removing Skyreach  40%"},
      {22, u"Removing Skyreach", "Removing Skyreach  40%"},
      {21, u"Removing Skyreach", "Removing Skyr...  40%"},
      {19, u"Removing Skyreach", "Removing Sk...  40%"},
      // Characters are counted, not bytes, and none is cut in two.
      {18, u"\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9 Skyreach",
       "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9...  40%"},
      {8, u"Removing Skyreach", " 40%"},  // below 20 columns: what fits
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.width);
    FakeTime time;
    TerminalProgressDialog dialog(TerminalOptions(-1, time));
    dialog.SetAnimation(nullptr, 164);
    dialog.SetTitle(u"Skyreach");
    dialog.SetLine(1, c.line1);
    dialog.Start(true);
    time.now += 10000;
    dialog.SetProgress(40, 100);
    EXPECT_EQ(c.expected, dialog.StatusLine(c.width));
  }
}

TEST(UiProgressTest, TimeLeftIsEstimatedFromTheElapsedShareWithAutomaticTime) {
  struct Case {
    int64_t elapsed_ms;
    uint64_t done, total;
    bool automatic;
    std::string suffix;
  } cases[] = {
      {10000, 25, 100, true, "  25% about 30 s left"},
      {60000, 10, 100, true, "  10% about 9 min left"},
      {3600000, 1, 3, true, "  33% about 2 h 0 min left"},
      {400, 10, 100, true, "  10%"},                 // too early to tell
      {10000, 0, 100, true, "   0%"},                // nothing done yet
      {9000, 995, 1000, true, "  99% almost done"},  // not "about 0 s left"
      {9000, 950, 1000, true, "  95% almost done"},  // 0.47 s
      {9000, 900, 1000, true, "  90% about 1 s left"},
      {10000, 100, 100, true, " 100%"},  // finished
      {10000, 25, 100, false, "  25%"},  // no automatic time
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.suffix);
    FakeTime time;
    TerminalProgressDialog dialog(TerminalOptions(-1, time));
    dialog.Start(c.automatic);
    time.now += c.elapsed_ms;
    dialog.SetProgress(c.done, c.total);
    std::string line = dialog.StatusLine();
    ASSERT_GE(line.size(), c.suffix.size());
    EXPECT_EQ(c.suffix, line.substr(line.size() - c.suffix.size()));
  }
}

TEST(UiProgressTest, TerminalRedrawsInPlaceAtMostTenTimesASecond) {
  Capture capture;
  FakeTime time;
  {
    TerminalProgressDialog dialog(TerminalOptions(capture.write_fd(), time));
    dialog.SetTitle(u"Skyreach");
    dialog.SetProgress(0, 10);  // before Start: nothing is drawn
    dialog.Start(false);
    dialog.SetProgress(1, 10);  // first draw
    time.now += 50;
    dialog.SetProgress(2, 10);  // 50 ms later: skipped
    time.now += 50;
    dialog.SetProgress(3, 10);  // 100 ms after the first: drawn
    time.now += 10;
    time.now += 10;
    dialog.SetProgress(4, 10);   // skipped, but Stop shows the last state
    dialog.Stop();               // and ends the line
    dialog.Stop();               // twice is harmless
    dialog.Start(false);         // a display can be shown again
    dialog.SetProgress(10, 10);  // the end is always drawn
    dialog.Stop();               // already on screen: only the line feed
  }
  EXPECT_EQ(
      "\rSkyreach [##------------------]  10%\x1b[K"
      "\rSkyreach [######--------------]  30%\x1b[K"
      "\rSkyreach [########------------]  40%\x1b[K\n"
      "\rSkyreach [####################] 100%\x1b[K\n",
      capture.Drain());
}

TEST(UiProgressTest, TerminalLineIsCutToTheWidth) {
  Capture capture;
  FakeTime time;
  {
    TerminalProgressDialog dialog(TerminalOptions(capture.write_fd(), time, 20));
    dialog.SetAnimation(nullptr, 164);
    dialog.SetTitle(u"Skyreach Online");
    dialog.SetLine(1, u"Removing Skyreach Online");
    dialog.Start(false);
    dialog.SetProgress(5, 10);
  }
  EXPECT_EQ("\rRemoving Sk...  50%\x1b[K\n", capture.Drain());
}

// Told the outcome, the display ends with a line of its own.
TEST(UiProgressTest, StopEndsWithTheOutcome) {
  struct Case {
    bool terminal;
    std::optional<int> outcome;
    std::string ending;
  } cases[] = {
      {true, 0, "\rSkyreach [####################] 100%\x1b[K\nDone\n"},
      {true, 7, "\rSkyreach [####################] 100%\x1b[K\nFailed (7)\n"},
      {false, -4, "Skyreach [####################] 100%\nFailed (-4)\n"},
      {false, 1223, "Skyreach [####################] 100%\nFailed (1223)\n"},  // no cancel was asked for
      {false, std::nullopt, "Skyreach [####################] 100%\n"},         // not told: no final line
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ending);
    Capture capture;
    FakeTime time;
    {
      TerminalProgressDialog::Options options = TerminalOptions(capture.write_fd(), time);
      options.terminal = c.terminal;
      TerminalProgressDialog dialog(options);
      dialog.SetTitle(u"Skyreach");
      dialog.Start(false);
      dialog.SetProgress(10, 10);
      if (c.outcome) dialog.SetOutcome(*c.outcome);
      dialog.Stop();
    }
    EXPECT_EQ(c.ending, capture.Drain());
  }
}

TEST(UiProgressTest, PlainLinesAtEachTenthWhenNotATerminal) {
  Capture capture;
  {
    TerminalProgressDialog::Options options;
    options.fd = capture.write_fd();
    options.terminal = false;
    options.handle_interrupt = false;
    TerminalProgressDialog dialog(options);
    dialog.SetAnimation(nullptr, 170);
    dialog.SetTitle(u"Skyreach");
    dialog.Start(false);
    for (uint64_t done = 0; done <= 1000; done += 7) dialog.SetProgress(done, 1000);
    dialog.SetProgress(1000, 1000);
    dialog.Stop();
  }
  std::string expected;
  for (int tenth = 0; tenth <= 10; ++tenth) {
    std::string bar = std::string(static_cast<size_t>(tenth * 2), '#') +
                      std::string(static_cast<size_t>(20 - tenth * 2), '-');
    std::string number = std::to_string(tenth * 10);
    expected += "[update] Skyreach [" + bar + "]" + std::string(4 - number.size(), ' ') + number + "%\n";
  }
  EXPECT_EQ(expected, capture.Drain());
}

// Ctrl-C asks to cancel while the display is started; Stop gives SIGINT back
// to whoever had it.
void CountInterrupt(int) {}

TEST(UiProgressTest, InterruptWhileStartedCancelsAndStopRestoresTheHandler) {
  struct sigaction mine = {};
  mine.sa_handler = CountInterrupt;
  sigemptyset(&mine.sa_mask);
  struct sigaction before = {};
  ASSERT_EQ(0, sigaction(SIGINT, &mine, &before));

  Capture capture;
  TerminalProgressDialog::Options options;
  options.fd = capture.write_fd();
  options.terminal = false;
  TerminalProgressDialog dialog(options);
  dialog.Start(false);
  struct sigaction during = {};
  sigaction(SIGINT, nullptr, &during);
  EXPECT_NE(reinterpret_cast<void*>(CountInterrupt), reinterpret_cast<void*>(during.sa_handler));
  EXPECT_FALSE(dialog.HasUserCancelled());
  raise(SIGINT);
  EXPECT_TRUE(dialog.HasUserCancelled());
  dialog.SetProgress(1, 2);
  EXPECT_TRUE(dialog.HasUserCancelled());  // it stays cancelled
  dialog.SetOutcome(1223);
  dialog.Stop();
  EXPECT_TRUE(dialog.HasUserCancelled());

  struct sigaction after = {};
  sigaction(SIGINT, nullptr, &after);
  EXPECT_EQ(reinterpret_cast<void*>(CountInterrupt), reinterpret_cast<void*>(after.sa_handler));
  sigaction(SIGINT, &before, nullptr);

  EXPECT_EQ(
      "\nCancelling... press Ctrl-C again to quit.\n[##########----------]  50% (cancelling)\nCancelled\n",
      capture.Drain());

  // A new display starts without the old cancel.
  TerminalProgressDialog next(options);
  next.Start(false);
  EXPECT_FALSE(next.HasUserCancelled());
  next.Stop();
}

// The real program on a pipe: standard error is not a terminal, so the
// display is printed as plain lines, and the question reads standard input.
struct ChildRun {
  std::string output;  // standard error and standard output together
  int status = -1;
};

ChildRun RunDemo(const std::string& input, const std::vector<std::string>& arguments) {
  ChildRun run;
  int in[2], out[2];
  if (pipe(in) != 0 || pipe(out) != 0) return run;
  pid_t child = fork();
  if (child == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(out[1], 2);
    setenv("VELTRANE_UI", "terminal", 1);  // the plain lines even where a display is named
    close(in[0]);
    close(in[1]);
    close(out[0]);
    close(out[1]);
    std::vector<char*> argv;
    std::string program = PROGRESS_DEMO_PATH;
    argv.push_back(program.data());
    std::vector<std::string> copies = arguments;
    for (auto& argument : copies) argv.push_back(argument.data());
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  ssize_t ignored = write(in[1], input.data(), input.size());
  (void)ignored;
  close(in[1]);
  char buffer[4096];
  for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;)
    run.output.append(buffer, static_cast<size_t>(n));
  close(out[0]);
  waitpid(child, &run.status, 0);
  return run;
}

TEST(UiProgressTest, ProgramOnAPipePrintsPlainLinesAndReadsTheAnswer) {
  ChildRun run = RunDemo("Yes\n", {"--steps", "40", "--no-time"});
  ASSERT_TRUE(WIFEXITED(run.status)) << run.output;
  EXPECT_EQ(0, WEXITSTATUS(run.status));
  std::string expected = "Uninstall: Remove the saved games too? [y/N] \nanswer: yes\n";
  for (int tenth = 0; tenth <= 10; ++tenth) {
    std::string bar = std::string(static_cast<size_t>(tenth * 2), '#') +
                      std::string(static_cast<size_t>(20 - tenth * 2), '-');
    std::string number = std::to_string(tenth * 10);
    expected +=
        "[uninstall] Removing Skyreach [" + bar + "]" + std::string(4 - number.size(), ' ') + number + "%\n";
  }
  expected += "Done\nfinished 40 steps\n";
  EXPECT_EQ(expected, run.output);
  EXPECT_EQ(std::string::npos, run.output.find('\r'));

  ChildRun no = RunDemo("", {"--steps", "1", "--no-time"});  // end of input
  EXPECT_EQ(0, no.output.find("Uninstall: Remove the saved games too? [y/N] \nanswer: no\n")) << no.output;
}

}  // namespace
