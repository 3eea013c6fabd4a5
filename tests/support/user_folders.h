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
#include <memory>
#include <optional>
#include <string>

#include "tests/support/scoped_env.h"

namespace testing_support {

class SavedRegistryValues;  // Windows only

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
  [[maybe_unused]] std::shared_ptr<SavedRegistryValues> saved_;
  [[maybe_unused]] std::string missing_;
};

}  // namespace testing_support
