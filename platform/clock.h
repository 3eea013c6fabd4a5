#pragma once
// System time, the monotonic clock and sleeping. Both go through the current
// Clock so tests can record retry waits instead of waiting them out, and
// measure time limits on the recorded clock.

#include <cstdint>

#include "platform/service.h"

namespace platform {

class Clock {
 public:
  virtual ~Clock() = default;
  // Milliseconds since 1970-01-01 UTC.
  virtual int64_t NowMilliseconds() = 0;
  // Milliseconds from an arbitrary start, never going back and never
  // changed by setting the system time: for time-outs and deadlines.
  virtual int64_t MonotonicMilliseconds() = 0;
  virtual void Sleep(uint32_t milliseconds) = 0;
};

template <>
Clock& Service<Clock>::Default();

inline Clock& CurrentClock() { return Service<Clock>::Get(); }

}  // namespace platform
