// The Windows form of file_size_limit.cpp: Windows has no per-process limit
// of file sizes, so the full-disk checks are left out there
// (tests/windows-excluded.txt); reaching here is said loudly.
#include "tests/support/file_size_limit.h"

#include <stdexcept>

namespace testing_support {

int RunWithFileSizeLimit(uint64_t, const std::function<int()>&) {
  throw std::logic_error(
      "RunWithFileSizeLimit runs on POSIX only: leave the test out in tests/windows-excluded.txt");
}

bool KilledPastFileSizeLimit(uint64_t, const std::function<void()>&) {
  throw std::logic_error(
      "KilledPastFileSizeLimit runs on POSIX only: leave the test out in tests/windows-excluded.txt");
}

}  // namespace testing_support
