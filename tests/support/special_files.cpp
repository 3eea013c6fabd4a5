#include "tests/support/special_files.h"

#include <sys/stat.h>

namespace testing_support {

int MakeFolder(const std::string& path, unsigned mode) {
  return mkdir(path.c_str(), static_cast<mode_t>(mode));
}

int MakeFifo(const std::string& path) { return mkfifo(path.c_str(), 0600); }

}  // namespace testing_support
