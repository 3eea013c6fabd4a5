#pragma once
// Stage times: with VELTRANE_STAGE_TIMES=1 the run logs (platform/log_file.h)
// one line per stage as it ends,
//
//   stage NAME BEGIN_US END_US
//
// BEGIN_US and END_US on the monotonic clock in microseconds
// (platform/stage_clock.h). Without the switch nothing is read or written.
//
//   { StageTime stage("verify"); ... }   => "stage verify 81234567 81249120"

#include <cstdint>

class StageTime {
 public:
  // `name` is a literal: it is kept, not copied. Null measures nothing.
  explicit StageTime(const char* name);
  ~StageTime();
  StageTime(const StageTime&) = delete;
  StageTime& operator=(const StageTime&) = delete;

 private:
  const char* name_;
  int64_t begin_us_ = 0;
};
