#pragma once
// Runs a check in a forked child whose renames are cut off by a seccomp
// filter, to show what a run leaves behind when it dies (or fails) at the
// moment a file is to be put in place:
//
//   int code = testing_support::RunWithRenameFault(RenameFault::kKill, [&] {
//     PathUtil::MoveIntoPlace(target, fresh);
//     return 0;
//   });
//   if (code == testing_support::kRenameFaultUnavailable) GTEST_SKIP() << "...";
//   EXPECT_EQ(code, testing_support::kKilledAtRename);
//
// The child's body returns its exit code; gtest assertions do not cross the
// process boundary.

#include <functional>

namespace testing_support {

enum class RenameFault {
  // The process is killed at its first rename or link of any kind.
  kKill,
  // A rename that may replace its target (rename(2)) fails with EBUSY, as
  // replacing a library in use fails on Windows; renames that never replace
  // (RENAME_NOREPLACE) still work.
  kFailReplacing,
};

inline constexpr int kKilledAtRename = -2;
inline constexpr int kRenameFaultUnavailable = 77;  // the filter could not be installed

// The child's exit code; kKilledAtRename when the filter killed it,
// kRenameFaultUnavailable when the filter could not be installed (always on
// Windows, which has no such filter), -1 when it died otherwise.
int RunWithRenameFault(RenameFault fault, const std::function<int()>& body);

}  // namespace testing_support
