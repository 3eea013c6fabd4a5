#include "net/socket/network_deadline.h"

#include <algorithm>

#include "platform/clock.h"

namespace cc {
namespace {

constexpr int64_t kNone = INT64_MAX;
int64_t armed_at = kNone;  // the monotonic time of the deadline

int64_t Now() { return platform::CurrentClock().MonotonicMilliseconds(); }

}  // namespace

NetworkDeadline::NetworkDeadline(int64_t milliseconds) : previous_(armed_at) {
  armed_at = std::min(armed_at, Now() + std::max<int64_t>(milliseconds, 0));
}

NetworkDeadline::~NetworkDeadline() { armed_at = previous_; }

bool NetworkDeadline::IsArmed() { return armed_at != kNone; }

bool NetworkDeadline::HasPassed() { return IsArmed() && Now() >= armed_at; }

int64_t NetworkDeadline::MillisecondsLeft() {
  if (!IsArmed()) return -1;
  return std::max<int64_t>(armed_at - Now(), 0);
}

uint32_t NetworkDeadline::Cap(uint32_t milliseconds) {
  const int64_t left = MillisecondsLeft();
  if (left < 0) return milliseconds;
  return static_cast<uint32_t>(std::min<int64_t>(left, milliseconds));
}

bool NetworkDeadline::Pause(uint32_t milliseconds) {
  if (HasPassed()) return false;
  platform::CurrentClock().Sleep(Cap(milliseconds));
  return true;
}

}  // namespace cc
