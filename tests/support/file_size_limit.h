#pragma once
// Runs a check in a child process whose files cannot grow past a limit, as
// on a full disk: a write beyond it fails with EFBIG (SIGXFSZ is ignored).
// The child's body returns its exit code; gtest assertions do not cross the
// process boundary.

#include <cstdint>
#include <functional>

namespace testing_support {

// No limit (RLIM_INFINITY).
inline constexpr uint64_t kNoFileSizeLimit = ~uint64_t{0};

// Runs `body` in a forked child limited to files of `bytes` bytes and returns
// its exit code, or -1 when the fork failed or the child died by a signal.
int RunWithFileSizeLimit(uint64_t bytes, const std::function<int()>& body);

// Runs `body` in a forked child whose file-size limit is `bytes` and whose
// file-size signal (SIGXFSZ) keeps its default action: true when that
// signal ended the child, as a run cut off mid-write.
bool KilledPastFileSizeLimit(uint64_t bytes, const std::function<void()>& body);

}  // namespace testing_support
