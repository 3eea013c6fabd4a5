#include "tests/support/user_folders.h"

namespace testing_support {

ScopedUserFolders::ScopedUserFolders(const std::string& local_app_data_low, const std::string& app_data)
    : env_({{"XDG_DATA_HOME", local_app_data_low}, {"XDG_CONFIG_HOME", app_data}}) {}

ScopedUserFolders::~ScopedUserFolders() = default;

void ScopedUserFolders::SetLocalAppDataLow(const std::optional<std::string>& folder) {
  env_.Set("XDG_DATA_HOME", folder);
  // Without $XDG_DATA_HOME the folder is found below $HOME.
  if (!folder) env_.Set("HOME", std::nullopt);
}

}  // namespace testing_support
