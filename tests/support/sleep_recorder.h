#pragma once
// Replaces the platform clock's sleep for the scope: waits are recorded and
// return at once; time still comes from the real clock.

#include <cstdint>
#include <vector>

#include "platform/clock.h"

namespace testing_support {

class SleepRecorder final : public platform::Clock {
 public:
  SleepRecorder() : real_(platform::Service<platform::Clock>::Get()), use_(*this) {}

  int64_t NowMilliseconds() override { return real_.NowMilliseconds(); }
  void Sleep(uint32_t milliseconds) override { waits_.push_back(milliseconds); }

  const std::vector<uint32_t>& waits() const { return waits_; }

 private:
  platform::Clock& real_;
  std::vector<uint32_t> waits_;
  platform::ScopedOverride<platform::Clock> use_;
};

}  // namespace testing_support
