#pragma once
// The clock of the stage-time lines (common/stage_times.h), and the switch
// that asks for them: VELTRANE_STAGE_TIMES set to "1".

#include <cstdint>

namespace platform::stage_clock {

// Whether this run logs its stage times; read once, at the first call.
bool Requested();

// Microseconds on the system's monotonic clock (CLOCK_MONOTONIC on POSIX),
// so a script that started the program can set them beside its own reading
// of that clock.
int64_t NowMicroseconds();

}  // namespace platform::stage_clock
