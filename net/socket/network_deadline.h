#pragma once
// One time limit for the network stages of a run, on the platform's
// monotonic clock (platform::CurrentClock(), so tests measure it on the
// recorded clock). While one is armed, retries and retry waits stop once it
// has passed, and socket waits are cut at it (a transfer that is still
// delivering above its low-speed limit may finish; see cc::Socket).
//
//   {
//     cc::NetworkDeadline limit(120000);   // the version query and the download
//     ...
//   }                                      // disarmed
//
// Deadlines nest: the earliest armed one applies, and leaving a scope
// restores the one before it. Process-wide, for the one thread that does
// network work.

#include <cstdint>

namespace cc {

class NetworkDeadline {
 public:
  explicit NetworkDeadline(int64_t milliseconds);
  ~NetworkDeadline();
  NetworkDeadline(const NetworkDeadline&) = delete;
  NetworkDeadline& operator=(const NetworkDeadline&) = delete;

  static bool IsArmed();
  // True once an armed deadline has been reached.
  static bool HasPassed();
  // Milliseconds left until the armed deadline (0 once passed); -1 when
  // none is armed.
  static int64_t MillisecondsLeft();
  // `milliseconds` (0xFFFFFFFF: no limit), cut to what is left of an armed
  // deadline.
  static uint32_t Cap(uint32_t milliseconds);
  // A retry wait: false, without waiting, once the deadline has passed;
  // otherwise sleeps (never past the deadline) and answers true.
  static bool Pause(uint32_t milliseconds);

 private:
  int64_t previous_;
};

}  // namespace cc
