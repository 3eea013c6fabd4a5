#pragma once
// Replaces the platform clock's sleep for the scope: waits are recorded and
// return at once. System time comes from the real clock; the monotonic
// clock is the real one plus every recorded wait, so time limits are
// checked on the recorded clock as if each wait had been waited out.

#include <cstdint>
#include <vector>

#include "platform/clock.h"

namespace testing_support {

class SleepRecorder final : public platform::Clock {
 public:
  SleepRecorder() : real_(platform::Service<platform::Clock>::Get()), use_(*this) {}

  int64_t NowMilliseconds() override { return real_.NowMilliseconds(); }
  int64_t MonotonicMilliseconds() override { return real_.MonotonicMilliseconds() + slept_; }
  void Sleep(uint32_t milliseconds) override {
    waits_.push_back(milliseconds);
    slept_ += milliseconds;
  }

  const std::vector<uint32_t>& waits() const { return waits_; }
  // The recorded monotonic time since the recorder was made.
  int64_t ElapsedMilliseconds() { return MonotonicMilliseconds() - start_; }

 private:
  platform::Clock& real_;
  std::vector<uint32_t> waits_;
  int64_t slept_ = 0;
  int64_t start_ = real_.MonotonicMilliseconds();
  platform::ScopedOverride<platform::Clock> use_;
};

}  // namespace testing_support
