#include "platform/system_version.h"

#include <windows.h>

namespace platform {
namespace {

// As the system reports it to a program without a compatibility manifest
// (Windows 8 and later then all answer 6).
class Win32SystemVersion final : public SystemVersion {
 public:
  int GetMajorVersion() override {
    OSVERSIONINFOA info{};
    info.dwOSVersionInfoSize = sizeof info;
    // The call's result is not examined: a failed query leaves 0.
    ::GetVersionExA(&info);
    return static_cast<int>(info.dwMajorVersion);
  }
};

}  // namespace

template <>
SystemVersion& Service<SystemVersion>::Default() {
  static Win32SystemVersion version;
  return version;
}

}  // namespace platform
