#pragma once
// The run's log: a short account of the plug-in's bootstrap (requests,
// answers, trust and signature results, which copy was chosen and why), for
// the user or support to read after a failure.
//
// On POSIX it is $XDG_STATE_HOME/Veltrane/log.txt (default
// $HOME/.local/state/Veltrane/log.txt), opened for appending without
// following a link, mode 0600; a line that would take it past kLogLimit
// bytes first turns it into "log.txt.old", replacing the older one.
// VELTRANE_LOG=stderr copies each line to standard error as it is written.
// On Windows it is LocalAppDataLow\\Veltrane\\log.txt, made for its user alone.
//
//   platform::log_file::Append("GET http://h/plugin/npvtxact.dll.ver: 404 Not Found");
//   => 2025-03-01 10:42:07 [4242] GET http://h/plugin/npvtxact.dll.ver: 404 Not Found

#include <cstdint>
#include <string>

namespace platform::log_file {

inline constexpr int64_t kLogLimit = 1 << 20;

// Where the log is (UTF-8); "" when no folder for it is known.
std::string Path();

// Writes one line (credentials taken out, control bytes replaced); never
// fails the caller: a log that cannot be written is skipped. `show` also
// puts the line on standard error, whatever VELTRANE_LOG says.
void Append(const std::string& line, bool show = false);

// `text` with the "user:password@" (or "user@") of every URL or
// "host:port" in it taken out:
//   "via http://ann:pw@proxy:3128/"  => "via http://proxy:3128/"
//   "proxy ann:pw@proxy:3128"        => "proxy proxy:3128"
std::string WithoutCredentials(const std::string& text);

}  // namespace platform::log_file
