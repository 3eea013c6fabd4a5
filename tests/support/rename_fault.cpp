/*
 * Forks a child, installs a seccomp filter there and runs the body under it, then turns the wait
 * status into a result. An installed filter cannot be taken off again, so it must never be set in
 * the test process itself.
 */
#include "tests/support/rename_fault.h"

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <vector>

namespace testing_support {

namespace rename_fault_detail {

#if defined(__x86_64__)
inline constexpr unsigned kArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
inline constexpr unsigned kArch = AUDIT_ARCH_AARCH64;
#else
inline constexpr unsigned kArch = 0;  // not known here: the filter is unavailable
#endif

inline bool InstallFilter(RenameFault fault) {
  if (kArch == 0) return false;
  std::vector<long> calls;
#ifdef __NR_rename
  calls.push_back(__NR_rename);
#endif
  calls.push_back(__NR_renameat);
  // Killing also covers the calls that can put a file in place without replacing one; for
  // kFailReplacing they stay allowed.
  if (fault == RenameFault::kKill) {
    calls.push_back(__NR_renameat2);
#ifdef __NR_link
    calls.push_back(__NR_link);
#endif
    calls.push_back(__NR_linkat);
  }
  const unsigned action =
      fault == RenameFault::kKill ? SECCOMP_RET_KILL_PROCESS : SECCOMP_RET_ERRNO | (EBUSY & SECCOMP_RET_DATA);
  // Call numbers differ between architectures, so the filter checks the architecture first and
  // allows calls from a foreign one.
  std::vector<sock_filter> program{
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kArch, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
  };
  for (long call : calls) {
    // A match falls through to the action; a mismatch skips that one instruction and reaches the
    // next comparison.
    program.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<unsigned>(call), 0, 1));
    program.push_back(BPF_STMT(BPF_RET | BPF_K, action));
  }
  program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
  sock_fprog fprog{static_cast<unsigned short>(program.size()), program.data()};
  // Without no_new_privs, an unprivileged process may not install a filter.
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &fprog) == 0;
}

}  // namespace rename_fault_detail

int RunWithRenameFault(RenameFault fault, const std::function<int()>& body) {
  pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) {
    // SIGSYS dumps core by default; the limit keeps the expected kill from leaving a core file.
    rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    if (!rename_fault_detail::InstallFilter(fault)) _exit(kRenameFaultUnavailable);
    // _exit skips the exit handlers and stdio buffers inherited from the parent.
    _exit(body());
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child) return -1;
  if (WIFSIGNALED(status)) return WTERMSIG(status) == SIGSYS ? kKilledAtRename : -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace testing_support
