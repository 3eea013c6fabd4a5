// The Windows form of user_folders.cpp: the user's shell-folder
// redirections (what SHSetKnownFolderPath writes), put back at the end.
#include "tests/support/user_folders.h"

#include <windows.h>

#include "platform/win32/wide_text.h"
#include "tests/support/saved_registry_values_windows.h"

namespace testing_support {
namespace {

const wchar_t kShellFolders[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
// LocalAppDataLow has no older name: its value is named by its folder id.
const char kLocalAppDataLow[] = "{A520A1A4-1780-4FF6-BD18-167343C5AF16}";
const char kAppData[] = "AppData";

void Redirect(const char* name, const std::string& folder) {
  UserKey key(kShellFolders);
  std::wstring value = platform::win32::WidePath(folder);
  RegSetValueExW(key.get(), platform::win32::Wide(name).c_str(), 0, REG_EXPAND_SZ,
                 reinterpret_cast<const BYTE*>(value.c_str()),
                 static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
}

}  // namespace

ScopedUserFolders::ScopedUserFolders(const std::string& local_app_data_low, const std::string& app_data)
    : saved_(std::make_shared<SavedRegistryValues>(kShellFolders,
                                                   std::initializer_list{kLocalAppDataLow, kAppData})),
      missing_(local_app_data_low + "/no such folder") {
  Redirect(kLocalAppDataLow, local_app_data_low);
  Redirect(kAppData, app_data);
}

ScopedUserFolders::~ScopedUserFolders() = default;

void ScopedUserFolders::SetLocalAppDataLow(const std::optional<std::string>& folder) {
  // A redirection to a folder that does not exist is one the shell cannot find.
  Redirect(kLocalAppDataLow, folder ? *folder : missing_);
}

}  // namespace testing_support
