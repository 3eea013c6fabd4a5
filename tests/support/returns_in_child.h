#pragma once
// Runs a call that must not block in a forked child: the child's body
// returns its exit code; a child that is still running when the limit has
// passed is killed and reported as hung. The limit only ends a failing
// test: a passing one returns as soon as the call does.
//
//   // Nobody ever opens the FIFO's other end: only a call that does not
//   // wait on it can return.
//   EXPECT_EQ(testing_support::ReturnsInChild([&] { return Read(fifo) ? 1 : 0; }), 0);

#include <functional>

namespace testing_support {

// The child's exit code; kHung when it was killed after `limit_ms`; -1 when
// the fork failed or the child died by a signal.
inline constexpr int kHung = -2;
int ReturnsInChild(const std::function<int()>& body, int limit_ms = 20000);

}  // namespace testing_support
