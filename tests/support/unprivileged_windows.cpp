// The Windows form of unprivileged.cpp. The checks it runs are about POSIX
// permission bits under root; on Windows access is the file's ACL, and those
// tests are left out (tests/windows-excluded.txt). Reaching here is a
// mistake in that table, said loudly.
#include "tests/support/unprivileged.h"

#include <stdexcept>

namespace testing_support {

bool UnprivilegedIds(unsigned&, unsigned&) { return false; }

int RunUnprivileged(const std::function<int()>&) {
  throw std::logic_error(
      "RunUnprivileged runs on POSIX only: leave the test out in tests/windows-excluded.txt");
}

}  // namespace testing_support
