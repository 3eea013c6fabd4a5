#include <windows.h>

#include <cstdlib>
#include <cstring>

#include "platform/stage_clock.h"

namespace platform::stage_clock {

bool Requested() {
  static const bool requested = [] {
    const char* value = std::getenv("VELTRANE_STAGE_TIMES");
    return value && std::strcmp(value, "1") == 0;
  }();
  return requested;
}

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
  return ticks / frequency * 1000000 + ticks % frequency * 1000000 / frequency;
}

}  // namespace platform::stage_clock
