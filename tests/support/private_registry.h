#pragma once
// Points the registry of the platform layer at a private file (missing: an
// empty registry, so no proxy) and hides the environment's proxy and its
// bypass list, so that a client goes straight to the test servers unless
// the test sets a proxy. On Windows the registry is the system's: the
// user's Internet Settings lose their proxy values for the object's
// lifetime and get them back at its end.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace testing_support {

class SavedRegistryValues;  // Windows only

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
  // Windows: the proxy values as they were restored at the end.
  [[maybe_unused]] std::shared_ptr<SavedRegistryValues> saved_;
};

}  // namespace testing_support
