#pragma once
// Runs a check in a child process whose files cannot grow past a limit, as
// on a full disk: a write beyond it fails with EFBIG (SIGXFSZ is ignored).
// The child's body returns its exit code; gtest assertions do not cross the
// process boundary.

#include <cstdint>
#include <functional>

namespace testing_support {

// Runs `body` in a forked child limited to files of `bytes` bytes and returns
// its exit code, or -1 when the fork failed or the child died by a signal.
int RunWithFileSizeLimit(uint64_t bytes, const std::function<int()>& body);

}  // namespace testing_support
