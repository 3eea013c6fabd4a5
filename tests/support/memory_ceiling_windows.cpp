// The Windows form of memory_ceiling.cpp: no address-space limit for a
// child here, so the ceiling checks are left out on Windows
// (tests/windows-excluded.txt); the peak is the working set's.
#include "tests/support/memory_ceiling.h"

#include <windows.h>

// After windows.h, which it needs.
#include <psapi.h>

#include <stdexcept>

namespace testing_support {

int RunWithMemoryCeiling(uint64_t, const std::function<int()>&) {
  throw std::logic_error(
      "RunWithMemoryCeiling runs on POSIX only: leave the test out in tests/windows-excluded.txt");
}

bool MemoryCeilingBySanitizer() { return false; }

uint64_t PeakResidentBytes() {
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof counters;
  if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) return 0;
  return counters.PeakWorkingSetSize;
}

}  // namespace testing_support
