#pragma once
// Sets (or unsets) environment variables for the scope and restores them.
//
//   testing_support::ScopedEnv env({{"TMPDIR", "/x"}, {"HTTP_PROXY", std::nullopt}});

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace testing_support {

class ScopedEnv {
 public:
  using Entry = std::pair<std::string, std::optional<std::string>>;

  ScopedEnv() = default;
  explicit ScopedEnv(const std::vector<Entry>& entries) {
    for (const auto& [name, value] : entries) Set(name, value);
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
  ~ScopedEnv() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) Apply(it->first, it->second);
  }

  void Set(const std::string& name, const std::optional<std::string>& value) {
    const char* old = std::getenv(name.c_str());
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    Apply(name, value);
  }

 private:
  static void Apply(const std::string& name, const std::optional<std::string>& value) {
    if (value)
      setenv(name.c_str(), value->c_str(), 1);
    else
      unsetenv(name.c_str());
  }
  std::vector<Entry> saved_;
};

}  // namespace testing_support
