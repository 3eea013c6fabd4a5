#include "platform/usage_notes.h"

namespace platform {

// The registry, the user's folders and the temporary folder are the
// system's own here: only the program's own switches are variables.
std::string_view UsageNotes() {
  return "Environment:\n"
         "  VELTRANE_LOG              \"stderr\": copy the log to standard error as well\n"
         "  VELTRANE_STAGE_TIMES      \"1\": log each stage's monotonic times (benchmarks)\n"
         "\n"
         "Log: each run notes its update check (requests, answers, the trust and\n"
         "signature decisions, the copy chosen and why) in\n"
         "LocalAppDataLow\\Veltrane\\log.txt; above 1 MiB it becomes log.txt.old.\n";
}

}  // namespace platform
