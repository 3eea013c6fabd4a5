#pragma once
// Points the user's folders that the known-folder lookup gives (the per-user
// data folder LocalAppDataLow and the roaming AppData folder) at test
// folders for the scope. On POSIX they are $XDG_DATA_HOME and
// $XDG_CONFIG_HOME; on Windows they are the user's shell-folder
// redirections in the registry, put back at the end (there a folder must
// exist to be found).
//
//   testing_support::ScopedUserFolders folders(dir.Join("data"), dir.Join("config"));
//   folders.SetLocalAppDataLow(std::nullopt);  // no per-user folder is found

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/scoped_env.h"

namespace testing_support {

class ScopedUserFolders {
 public:
  ScopedUserFolders(const std::string& local_app_data_low, const std::string& app_data);
  ~ScopedUserFolders();
  ScopedUserFolders(const ScopedUserFolders&) = delete;
  ScopedUserFolders& operator=(const ScopedUserFolders&) = delete;

  // Another per-user data folder; nullopt: the lookup cannot find one.
  void SetLocalAppDataLow(const std::optional<std::string>& folder);

 private:
  ScopedEnv env_;
  // Windows: the redirections as they were, restored at the end.
  struct SavedValue {
    std::string name;
    bool present = false;
    uint32_t type = 0;
    std::string data;
  };
  [[maybe_unused]] std::vector<SavedValue> saved_;
  [[maybe_unused]] std::string missing_;
};

}  // namespace testing_support
