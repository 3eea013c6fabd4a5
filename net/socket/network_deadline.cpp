/*
 * Keeps the current deadline and watcher in process-wide variables, which a NetworkDeadline saves
 * and replaces when built and puts back when destroyed. Nested scopes must therefore end in
 * reverse order. Waits are shortened by Cap, and Pause sleeps in slices so that a watcher can stop
 * it early.
 */
#include "net/socket/network_deadline.h"

#include <algorithm>

#include "platform/clock.h"

namespace cc {
namespace {

constexpr int64_t kNone = INT64_MAX;
int64_t armed_at = kNone;  // the monotonic time of the deadline
NetworkWatcher* watcher = nullptr;
bool cancelled = false;  // the watcher asked to stop; latched for its scope

int64_t Now() { return platform::CurrentClock().MonotonicMilliseconds(); }

}  // namespace

NetworkDeadline::NetworkDeadline(int64_t milliseconds, NetworkWatcher* next_watcher)
    : previous_(armed_at), previous_watcher_(watcher), previous_cancelled_(cancelled) {
  // An inner scope can only shorten the outer deadline: with 500 ms left, asking for 2000 keeps
  // the 500. A negative time counts as 0.
  armed_at = std::min(armed_at, Now() + std::max<int64_t>(milliseconds, 0));
  if (next_watcher) {
    watcher = next_watcher;
    cancelled = false;
  }
}

NetworkDeadline::~NetworkDeadline() {
  armed_at = previous_;
  watcher = previous_watcher_;
  cancelled = previous_cancelled_;
}

bool NetworkDeadline::IsArmed() { return armed_at != kNone; }

bool NetworkDeadline::IsCancelled() {
  // Once the watcher has said stop, it is not asked again while the latch holds.
  if (!cancelled && watcher && watcher->ShouldStop()) cancelled = true;
  return cancelled;
}

bool NetworkDeadline::HasPassed() { return IsArmed() && (Now() >= armed_at || IsCancelled()); }

int64_t NetworkDeadline::MillisecondsLeft() {
  if (!IsArmed()) return -1;
  if (IsCancelled()) return 0;
  return std::max<int64_t>(armed_at - Now(), 0);
}

uint32_t NetworkDeadline::Cap(uint32_t milliseconds) {
  const int64_t left = MillisecondsLeft();
  if (left < 0) return milliseconds;
  return Slice(static_cast<uint32_t>(std::min<int64_t>(left, milliseconds)));
}

uint32_t NetworkDeadline::Slice(uint32_t milliseconds) {
  return watcher ? std::min(milliseconds, kWatchSliceMs) : milliseconds;
}

bool NetworkDeadline::Pause(uint32_t milliseconds) {
  if (HasPassed()) return false;
  if (!watcher) {
    platform::CurrentClock().Sleep(Cap(milliseconds));
    return true;
  }
  watcher->Waiting(milliseconds);
  // The end is fixed once, so sleeps that overrun do not add up over the slices.
  const int64_t end = Now() + milliseconds;
  for (int64_t left = milliseconds; left > 0; left = end - Now()) {
    if (HasPassed()) return false;
    platform::CurrentClock().Sleep(Cap(static_cast<uint32_t>(left)));
  }
  return true;
}

void NetworkDeadline::NoteReceived(int64_t bytes) {
  if (watcher && bytes > 0) watcher->Received(bytes);
}

}  // namespace cc
