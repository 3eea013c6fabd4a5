/*
 * Both functions fork, lower RLIMIT_FSIZE in the child alone and wait for it, so the test process
 * keeps its own limits.
 */
#include "tests/support/file_size_limit.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

namespace testing_support {

int RunWithFileSizeLimit(uint64_t bytes, const std::function<int()>& body) {
  pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) {
    (void)signal(SIGXFSZ, SIG_IGN);
    rlimit limit{bytes, bytes};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(125);
    // _exit skips the exit handlers and the unflushed stdio buffers copied from the parent, which
    // would otherwise run and print twice.
    _exit(body());
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool KilledPastFileSizeLimit(uint64_t bytes, const std::function<void()>& body) {
  pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) {
    // SIGXFSZ dumps core by default; the zero limit keeps that file from being written.
    rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    rlimit limit{bytes, bytes};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(125);
    body();
    _exit(0);
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child) return false;
  return WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ;
}

}  // namespace testing_support
