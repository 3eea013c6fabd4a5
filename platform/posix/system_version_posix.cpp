#include "platform/system_version.h"

namespace platform {
namespace {

// POSIX systems count as the newer family: per-user data lives in the data
// folder, as on systems with known folders.
class PosixSystemVersion final : public SystemVersion {
 public:
  int GetMajorVersion() override { return 6; }
};

}  // namespace

template <>
SystemVersion& Service<SystemVersion>::Default() {
  static PosixSystemVersion version;
  return version;
}

}  // namespace platform
