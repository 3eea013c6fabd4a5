#pragma once
// Points the registry of the platform layer at a private file (missing: an
// empty registry, so no proxy) and hides the environment's proxy and its
// bypass list, so that a client goes straight to the test servers unless
// the test sets a proxy. On Windows the registry is the system's: the
// user's Internet Settings lose their proxy values for the object's
// lifetime and get them back at its end.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace testing_support {

class PrivateRegistry {
 public:
  PrivateRegistry();
  ~PrivateRegistry();
  PrivateRegistry(const PrivateRegistry&) = delete;
  PrivateRegistry& operator=(const PrivateRegistry&) = delete;

  // Internet settings with ProxyEnable and, when given, ProxyServer.
  void SetProxy(uint32_t enable, const std::optional<std::string>& server);

 private:
  TempDir dir_;
  ScopedEnv env_;
  // Windows: the proxy values as they were (type and bytes), restored at the end.
  struct SavedValue {
    std::string name;
    bool present = false;
    uint32_t type = 0;
    std::string data;
  };
  [[maybe_unused]] std::vector<SavedValue> saved_;
};

}  // namespace testing_support
