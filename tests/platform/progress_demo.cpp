// A small program that shows the terminal forms of the user interface, for
// the tests that run it on a pipe or in a pseudo-terminal:
//
//   progress_demo [--steps N] [--delay MS] [--no-time] [--keep-going]
//
// It asks a Yes/No question and prints "answer: yes" or "answer: no" on
// standard output, then shows a progress display (uninstall animation, title
// "Skyreach", line 1 "Removing Skyreach") for N steps with MS milliseconds
// between them, stopping at the first step where the user asked to cancel
// (unless --keep-going), and prints "cancelled at step K of N" or
// "finished N steps".
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/clock.h"
#include "platform/ui.h"

int main(int argc, char** argv) {
  long steps = 20;
  long delay = 0;
  bool automatic_time = true;
  bool keep_going = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--steps") == 0 && i + 1 < argc) {
      steps = std::strtol(argv[++i], nullptr, 10);
    } else if (std::strcmp(argv[i], "--delay") == 0 && i + 1 < argc) {
      delay = std::strtol(argv[++i], nullptr, 10);
    } else if (std::strcmp(argv[i], "--no-time") == 0) {
      automatic_time = false;
    } else if (std::strcmp(argv[i], "--keep-going") == 0) {
      keep_going = true;
    } else {
      std::fprintf(stderr, "usage: progress_demo [--steps N] [--delay MS] [--no-time] [--keep-going]\n");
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
  dialog->Stop();
  if (cancelled_at >= 0) {
    std::printf("cancelled at step %ld of %ld\n", cancelled_at, steps);
  } else {
    std::printf("finished %ld steps\n", steps);
  }
  return 0;
}
