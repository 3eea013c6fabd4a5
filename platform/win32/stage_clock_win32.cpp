/*
 * Converts performance-counter ticks to whole microseconds, asking for the tick rate only on the
 * first call.
 */
#include <windows.h>

#include "platform/stage_clock.h"

namespace platform::stage_clock {

// The performance counter: the system's monotonic clock.
int64_t NowMicroseconds() {
  static const int64_t frequency = [] {
    LARGE_INTEGER value;
    QueryPerformanceFrequency(&value);
    return static_cast<int64_t>(value.QuadPart);
  }();
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  const int64_t ticks = now.QuadPart;
  // Seconds and remainder are scaled apart so a large count is not multiplied whole and
  // overflowed: at 10000000 ticks per second, 25000001 gives 2000000 + 500000.
  return ticks / frequency * 1000000 + ticks % frequency * 1000000 / frequency;
}

}  // namespace platform::stage_clock
