/*
 * Reads and changes the process environment, keeping an unset variable (nullopt) apart from an
 * empty one, so that restoring can unset it again.
 */
#include "tests/support/scoped_env.h"

#include <cstdlib>

namespace testing_support {

std::optional<std::string> ScopedEnv::Current(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  return value ? std::optional<std::string>(value) : std::nullopt;
}

void ScopedEnv::Apply(const std::string& name, const std::optional<std::string>& value) {
  if (value)
    setenv(name.c_str(), value->c_str(), 1);
  else
    unsetenv(name.c_str());
}

}  // namespace testing_support
