// The stage-time switch, the same on every system.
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

}  // namespace platform::stage_clock
