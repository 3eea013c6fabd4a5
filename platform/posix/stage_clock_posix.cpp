#include "platform/stage_clock.h"

#include <cstdlib>
#include <cstring>
#include <ctime>

namespace platform::stage_clock {

bool Requested() {
  static const bool requested = [] {
    const char* value = std::getenv("VELTRANE_STAGE_TIMES");
    return value && std::strcmp(value, "1") == 0;
  }();
  return requested;
}

int64_t NowMicroseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

}  // namespace platform::stage_clock
