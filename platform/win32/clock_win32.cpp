#include "platform/clock.h"

#include <windows.h>

namespace platform {
namespace {

// From 1601-01-01, the system time's start, to 1970-01-01.
constexpr int64_t kEpochDifferenceMilliseconds = 11644473600000;

class Win32Clock final : public Clock {
 public:
  int64_t NowMilliseconds() override {
    FILETIME now{};
    ::GetSystemTimeAsFileTime(&now);
    ULARGE_INTEGER ticks{};  // 100-nanosecond units
    ticks.LowPart = now.dwLowDateTime;
    ticks.HighPart = now.dwHighDateTime;
    return static_cast<int64_t>(ticks.QuadPart / 10000) - kEpochDifferenceMilliseconds;
  }

  // The performance counter: not changed by setting the system time. The
  // whole seconds and the rest are scaled apart, so the product never
  // overflows.
  int64_t MonotonicMilliseconds() override {
    static const int64_t frequency = [] {
      LARGE_INTEGER value{};
      ::QueryPerformanceFrequency(&value);
      return static_cast<int64_t>(value.QuadPart);
    }();
    LARGE_INTEGER counter{};
    ::QueryPerformanceCounter(&counter);
    int64_t ticks = static_cast<int64_t>(counter.QuadPart);
    return ticks / frequency * 1000 + ticks % frequency * 1000 / frequency;
  }

  void Sleep(uint32_t milliseconds) override { ::Sleep(milliseconds); }
};

}  // namespace

template <>
Clock& Service<Clock>::Default() {
  static Win32Clock clock;
  return clock;
}

}  // namespace platform
