#pragma once
// Runs a check in a child process that has dropped root, so that file
// permissions apply (root ignores them). The child's body returns its exit
// code; gtest assertions do not cross the process boundary.

#include <functional>
#include <string>

namespace testing_support {

// The uid/gid used for the child ("nobody" when it exists).
bool UnprivilegedIds(unsigned& uid, unsigned& gid);

// Runs `body` as the unprivileged user in a forked child and returns its exit
// code, or -1 when the child could not drop privileges or died by a signal.
int RunUnprivileged(const std::function<int()>& body);

}  // namespace testing_support
