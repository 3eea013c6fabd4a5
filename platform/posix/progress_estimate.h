#pragma once
// The share of the work done and the time still to go, as both forms of the
// progress display show them.
//
//   PercentDone(45, 100) => 45        PercentDone(3, 2) => 100
//   PercentDone(7, 0)    => 0
//   TimeLeft(10000, 40, 100)  => "about 15 s left"   (10 s for 40%: 15 s for the rest)
//   TimeLeft(60000, 20, 100)  => "about 4 min left"
//   TimeLeft(9000, 995, 1000) => "almost done"       (less than half a second)
//   TimeLeft(400, 50, 100)    => ""                  (too early to tell)

#include <cstdint>
#include <string>

namespace platform {

// Whole percent, 0 to 100, without overflow for any 64-bit pair.
int PercentDone(uint64_t done, uint64_t total);

// The elapsed time scaled by the share still to do, once there is something
// to go by (some progress, half a second); "" before that and when done.
std::string TimeLeft(int64_t elapsed_ms, uint64_t done, uint64_t total);

}  // namespace platform
