/*
 * Forks the body and polls the child every 5 ms, so that a blocked call costs the caller no more
 * than about the limit.
 */
#include "tests/support/returns_in_child.h"

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <thread>

namespace testing_support {

int ReturnsInChild(const std::function<int()>& body, int limit_ms) {
  pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) _exit(body());
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
  int status = 0;
  for (;;) {
    pid_t done = waitpid(child, &status, WNOHANG);
    if (done == child) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (done < 0) return -1;
    // Checked after waitpid, so a child that has already finished is not called hung.
    if (std::chrono::steady_clock::now() >= deadline) {
      kill(child, SIGKILL);
      // Reaps the killed child, which would otherwise remain a zombie.
      waitpid(child, &status, 0);
      return kHung;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace testing_support
