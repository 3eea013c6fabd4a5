/*
 * Answers the program's clock requests from POSIX calls: wall time from CLOCK_REALTIME, which can
 * jump when the system time is set, and a separate monotonic reading for measuring durations.
 */
#include "platform/clock.h"

#include <cerrno>
#include <ctime>

#include "platform/posix/monotonic_clock.h"

namespace platform {
namespace {

class PosixClock final : public Clock {
 public:
  int64_t NowMilliseconds() override {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
  }

  int64_t MonotonicMilliseconds() override { return platform::MonotonicMilliseconds(); }

  void Sleep(uint32_t milliseconds) override {
    timespec wait{static_cast<time_t>(milliseconds / 1000),
                  static_cast<long>(milliseconds % 1000) * 1000000L};
    // A signal ends nanosleep early with the unslept rest in `wait`, so the loop sleeps only what
    // is left.
    while (nanosleep(&wait, &wait) != 0 && errno == EINTR) {
    }
  }
};

}  // namespace

template <>
Clock& Service<Clock>::Default() {
  static PosixClock clock;
  return clock;
}

}  // namespace platform
