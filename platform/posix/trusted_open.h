#pragma once
// The check of platform/file_trust.h on an open descriptor, for the library
// loader: what was checked is what gets loaded.

#include <string>

#include "platform/file_trust.h"
#include "platform/posix/unique_fd.h"

namespace platform::file_trust {

// Walks the folders from "/" and opens the file itself (O_PATH, never
// following it), checking each on its descriptor. The descriptor is valid
// only when the verdict is trusted.
UniqueFd OpenTrusted(const std::string& native_path, Verdict& verdict);

// The one message for a refused file, on standard error for now; each path
// is reported once for each problem.
void ReportRefused(const char* path, const std::string& problem);

}  // namespace platform::file_trust
