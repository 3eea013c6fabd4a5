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
//
// A deadline may be given a NetworkWatcher (a progress display): it is
// asked at least every kWatchSliceMs, during socket waits and retry waits,
// whether to stop; once it says so, the deadline counts as passed and even a
// delivering transfer ends. It also hears of each retry wait and of the
// bytes received.

#include <cstdint>

namespace cc {

inline constexpr uint32_t kWatchSliceMs = 100;

class NetworkWatcher {
 public:
  virtual ~NetworkWatcher() = default;
  virtual bool ShouldStop() = 0;
  virtual void Waiting(uint32_t /*milliseconds*/) {}
  virtual void Received(int64_t /*bytes*/) {}
};

class NetworkDeadline {
 public:
  explicit NetworkDeadline(int64_t milliseconds, NetworkWatcher* watcher = nullptr);
  ~NetworkDeadline();
  NetworkDeadline(const NetworkDeadline&) = delete;
  NetworkDeadline& operator=(const NetworkDeadline&) = delete;

  static bool IsArmed();
  // True once an armed deadline has been reached, or its watcher asked to
  // stop.
  static bool HasPassed();
  // True once the watcher asked to stop (asked again at most every call).
  static bool IsCancelled();
  // Milliseconds left until the armed deadline (0 once passed); -1 when
  // none is armed.
  static int64_t MillisecondsLeft();
  // `milliseconds` (0xFFFFFFFF: no limit), cut to what is left of an armed
  // deadline, and to one watch slice while a watcher is set.
  static uint32_t Cap(uint32_t milliseconds);
  // `milliseconds` cut to one watch slice while a watcher is set.
  static uint32_t Slice(uint32_t milliseconds);
  // A retry wait: false, without waiting, once the deadline has passed;
  // otherwise sleeps, never past the deadline, and answers true. With a
  // watcher it sleeps in watch slices and answers false when a stop or the
  // deadline cut it short.
  static bool Pause(uint32_t milliseconds);
  // Counts bytes a socket received, for the watcher.
  static void NoteReceived(int64_t bytes);

 private:
  int64_t previous_;
  NetworkWatcher* previous_watcher_;
  bool previous_cancelled_;
};

}  // namespace cc
