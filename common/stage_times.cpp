#include "common/stage_times.h"

#include <string>

#include "platform/log_file.h"
#include "platform/stage_clock.h"

StageTime::StageTime(const char* name)
    : name_(name && platform::stage_clock::Requested() ? name : nullptr),
      begin_us_(name_ ? platform::stage_clock::NowMicroseconds() : 0) {}

StageTime::~StageTime() {
  if (!name_) return;
  const int64_t end_us = platform::stage_clock::NowMicroseconds();
  try {
    platform::log_file::Append("stage " + std::string(name_) + " " + std::to_string(begin_us_) + " " +
                               std::to_string(end_us));
  } catch (...) {
    // Out of memory for one line: the measurement is lost, the run goes on.
  }
}
