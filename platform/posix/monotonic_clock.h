#pragma once
// Milliseconds on the monotonic clock, for waits and elapsed times that a
// change of the system time must not disturb.

#include <cstdint>
#include <ctime>

namespace platform {

inline int64_t MonotonicMilliseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

}  // namespace platform
