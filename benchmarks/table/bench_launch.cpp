// Starts one program and waits for it, for the side-by-side table: every
// process of a row, ours or a tool's, is started the same way, so start-up
// costs the same on both sides.
//
//   bench_launch RESULT [--stdout FILE] -- PROGRAM ARG...
//
// Writes to RESULT one line "START_NS END_NS MAX_RSS_KIB STATUS": the
// CLOCK_MONOTONIC times just before the fork and just after the wait (the
// clock of the program's own stage times), the child's peak resident size
// from wait4 (this launcher is small, so the child inherits no high-water
// mark from a big parent), and its exit status (128 + N for signal N).
// --stdout sends the child's standard output to FILE, created anew.

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

int64_t MonotonicNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

int Usage() {
  std::fprintf(stderr, "usage: bench_launch RESULT [--stdout FILE] -- PROGRAM ARG...\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) return Usage();
  const char* result = argv[1];
  const char* out = nullptr;
  int i = 2;
  if (std::strcmp(argv[i], "--stdout") == 0 && i + 1 < argc) {
    out = argv[i + 1];
    i += 2;
  }
  if (i >= argc || std::strcmp(argv[i], "--") != 0 || i + 1 >= argc) return Usage();
  char** program = argv + i + 1;

  int out_fd = -1;
  if (out) {
    unlink(out);
    out_fd = open(out, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (out_fd < 0) {
      std::perror(out);
      return 2;
    }
  }
  int64_t start = MonotonicNs();
  pid_t child = fork();
  if (child < 0) return 2;
  if (child == 0) {
    if (out_fd >= 0) dup2(out_fd, STDOUT_FILENO);
    execvp(program[0], program);
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  while (wait4(child, &status, 0, &usage) < 0) {
    if (errno != EINTR) return 2;
  }
  int64_t end = MonotonicNs();
  if (out_fd >= 0) close(out_fd);
  int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  FILE* f = std::fopen(result, "w");
  if (!f) return 2;
  std::fprintf(f, "%lld %lld %ld %d\n", static_cast<long long>(start), static_cast<long long>(end),
               usage.ru_maxrss, code);
  std::fclose(f);
  return 0;
}
