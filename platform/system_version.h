#pragma once
// The operating system's major version: 6 and above is the newer family
// (known folders), 5 the older one (the roaming AppData folder). POSIX
// reports 6. Replaceable in tests to pick the older family.
// On Windows it is GetVersionExA's answer (6 also on Windows 8 and later, for
// a program without a compatibility manifest).

#include "platform/service.h"

namespace platform {

class SystemVersion {
 public:
  virtual ~SystemVersion() = default;
  // 0 when the query fails.
  virtual int GetMajorVersion() = 0;
};

template <>
SystemVersion& Service<SystemVersion>::Default();

}  // namespace platform
