// The Windows form of returns_in_child.cpp: its checks are about FIFOs and
// other POSIX files that can block an open, left out on Windows
// (tests/windows-excluded.txt); reaching here is said loudly.
#include "tests/support/returns_in_child.h"

#include <stdexcept>

namespace testing_support {

int ReturnsInChild(const std::function<int()>&, int) {
  throw std::logic_error(
      "ReturnsInChild runs on POSIX only: leave the test out in tests/windows-excluded.txt");
}

}  // namespace testing_support
