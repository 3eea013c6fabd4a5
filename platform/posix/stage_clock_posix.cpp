/*
 * Reads the monotonic clock in whole microseconds, so setting the system time cannot disturb
 * intervals.
 */
#include "platform/stage_clock.h"

#include <ctime>

namespace platform::stage_clock {

int64_t NowMicroseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

}  // namespace platform::stage_clock
