#include "platform/posix/progress_estimate.h"

namespace platform {
namespace {

constexpr int64_t kEarliestEstimate = 500;           // ms
constexpr long double kLongestEstimate = 359999.0L;  // s: "99 h 59 min"

std::string Duration(int64_t seconds) {
  if (seconds < 60) return std::to_string(seconds) + " s";
  int64_t minutes = (seconds + 59) / 60;
  if (minutes < 60) return std::to_string(minutes) + " min";
  return std::to_string(minutes / 60) + " h " + std::to_string(minutes % 60) + " min";
}

}  // namespace

int PercentDone(uint64_t done, uint64_t total) {
  if (total == 0) return 0;
  if (done >= total) return 100;
  return static_cast<int>(static_cast<long double>(done) * 100.0L / static_cast<long double>(total));
}

std::string TimeLeft(int64_t elapsed_ms, uint64_t done, uint64_t total) {
  if (done == 0 || total == 0 || done >= total || elapsed_ms < kEarliestEstimate) return "";
  long double remaining = static_cast<long double>(elapsed_ms) * static_cast<long double>(total - done) /
                          static_cast<long double>(done) / 1000.0L;
  if (remaining > kLongestEstimate) remaining = kLongestEstimate;
  auto seconds = static_cast<int64_t>(remaining + 0.5L);
  return seconds == 0 ? "almost done" : "about " + Duration(seconds) + " left";
}

}  // namespace platform
