// A small program that shows the terminal forms of the user interface, for
// the tests that run it on a pipe or in a pseudo-terminal:
//
//   progress_demo [--steps N] [--delay MS] [--no-time] [--keep-going] [--hold FILE]
//                 [--result N]
//
// It asks a Yes/No question and prints "answer: yes" or "answer: no" on
// standard output, then shows a progress display (uninstall animation, title
// "Skyreach", line 1 "Removing Skyreach") for N steps with MS milliseconds
// between them, stopping at the first step where the user asked to cancel
// (unless --keep-going), and prints "cancelled at step K of N" or
// "finished N steps". The display is told the outcome before Stop: 1223
// (the cancel code of the reference plug-in) after a cancel, otherwise the
// --result given (0 by default).
//
// With --hold FILE the display stays up after the last step until FILE
// exists (at most 30 s), reporting the last step every 10 ms: a Cancel seen
// there prints "cancelled at step N of N" at once, and before Stop the
// program prints "later reports cancelled: X of Y" for the reports after it.
// So a test can press Cancel and look at the display before Stop.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

#include "platform/clock.h"
#include "platform/ui.h"

int main(int argc, char** argv) {
  long steps = 20;
  long delay = 0;
  bool automatic_time = true;
  bool keep_going = false;
  const char* hold = nullptr;
  int result = 0;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--steps") == 0 && i + 1 < argc) {
      steps = std::strtol(argv[++i], nullptr, 10);
    } else if (std::strcmp(argv[i], "--delay") == 0 && i + 1 < argc) {
      delay = std::strtol(argv[++i], nullptr, 10);
    } else if (std::strcmp(argv[i], "--no-time") == 0) {
      automatic_time = false;
    } else if (std::strcmp(argv[i], "--keep-going") == 0) {
      keep_going = true;
    } else if (std::strcmp(argv[i], "--hold") == 0 && i + 1 < argc) {
      hold = argv[++i];
    } else if (std::strcmp(argv[i], "--result") == 0 && i + 1 < argc) {
      result = static_cast<int>(std::strtol(argv[++i], nullptr, 10));
    } else {
      std::fprintf(stderr,
                   "usage: progress_demo [--steps N] [--delay MS] [--no-time] [--keep-going] [--hold FILE] "
                   "[--result N]\n");
      return 2;
    }
  }
  if (steps < 1 || steps > 100000 || delay < 0 || delay > 10000) return 2;

  platform::UserInterface& ui = platform::CurrentUserInterface();
  platform::MessageAnswer answer =
      ui.ShowMessage("Remove the saved games too?", "Uninstall", platform::MessageButtons::kYesNo);
  std::printf("answer: %s\n", answer == platform::MessageAnswer::kYes ? "yes" : "no");
  std::fflush(stdout);

  std::unique_ptr<platform::ProgressDialog> dialog = ui.CreateProgressDialog();
  if (!dialog) return 3;
  dialog->SetAnimation(nullptr, 164);
  dialog->SetTitle(u"Skyreach");
  dialog->SetLine(1, u"Removing Skyreach");
  dialog->Start(automatic_time);
  long cancelled_at = -1;
  for (long step = 0; step <= steps; ++step) {
    dialog->SetProgress(static_cast<uint64_t>(step), static_cast<uint64_t>(steps));
    if (cancelled_at < 0 && dialog->HasUserCancelled()) {
      cancelled_at = step;
      if (!keep_going) break;
    }
    if (delay > 0 && step < steps) platform::CurrentClock().Sleep(static_cast<uint32_t>(delay));
  }
  long later = 0, later_cancelled = 0;
  // At least one report after a cancel, however soon the file appears.
  for (int round = 0;
       hold && round < 3000 && (!std::filesystem::exists(hold) || (cancelled_at >= 0 && later == 0));
       ++round) {
    dialog->SetProgress(static_cast<uint64_t>(steps), static_cast<uint64_t>(steps));
    bool cancelled = dialog->HasUserCancelled();
    if (cancelled_at >= 0) {
      ++later;
      later_cancelled += cancelled ? 1 : 0;
    } else if (cancelled) {
      cancelled_at = steps;
      std::printf("cancelled at step %ld of %ld\n", cancelled_at, steps);
      std::fflush(stdout);
    }
    platform::CurrentClock().Sleep(10);
  }
  if (hold) {
    std::printf("later reports cancelled: %ld of %ld\n", later_cancelled, later);
    std::fflush(stdout);
  }
  dialog->SetOutcome(cancelled_at >= 0 ? 1223 : result);
  dialog->Stop();
  if (hold) {
    std::printf("stopped\n");
  } else if (cancelled_at >= 0) {
    std::printf("cancelled at step %ld of %ld\n", cancelled_at, steps);
  } else {
    std::printf("finished %ld steps\n", steps);
  }
  return 0;
}
