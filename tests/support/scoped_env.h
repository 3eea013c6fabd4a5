#pragma once
// Sets (or unsets) environment variables for the scope and restores them.
//
//   testing_support::ScopedEnv env({{"TMPDIR", "/x"}, {"HTTP_PROXY", std::nullopt}});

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
    saved_.emplace_back(name, Current(name));
    Apply(name, value);
  }

 private:
  // scoped_env.cpp; on Windows scoped_env_windows.cpp, which changes the
  // process's environment and the C runtime's copy of it both.
  static std::optional<std::string> Current(const std::string& name);
  static void Apply(const std::string& name, const std::optional<std::string>& value);
  std::vector<Entry> saved_;
};

}  // namespace testing_support
