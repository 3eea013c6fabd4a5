#pragma once
// The run's log as text, the same on every side: the line format, when the
// log turns into "log.txt.old", and whether lines are echoed.
//
//   LogLine(2025-03-01 10:42:07 local, 4242, "GET http://ann:pw@h/x\n")
//   => "2025-03-01 10:42:07 [4242] GET http://h/x \n"

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>

namespace platform::log_text {

// One entry as one line, ending in "\n": the local time (none when null),
// the process id, the text without credentials, control bytes as spaces.
std::string LogLine(const std::tm* local_time, uint64_t process_id, const std::string& text);

// True when a log of `size` bytes must become the old one before `bytes`
// more are written: it would pass platform::log_file::kLogLimit. An empty
// log always takes the line.
bool RotatesBefore(int64_t size, size_t bytes);

// VELTRANE_LOG=stderr: every line also goes to standard error.
bool EchoRequested();

}  // namespace platform::log_text
