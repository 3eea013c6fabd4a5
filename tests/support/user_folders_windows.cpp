// The Windows form of user_folders.cpp: the user's shell-folder
// redirections (what SHSetKnownFolderPath writes), put back at the end.
#include "tests/support/user_folders.h"

#include <windows.h>

#include <stdexcept>

#include "platform/win32/wide_text.h"

namespace testing_support {
namespace {

const wchar_t kShellFolders[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
// LocalAppDataLow has no older name: its value is named by its folder id.
const char kLocalAppDataLow[] = "{A520A1A4-1780-4FF6-BD18-167343C5AF16}";
const char kAppData[] = "AppData";

class ShellFoldersKey {
 public:
  ShellFoldersKey() {
    if (RegCreateKeyExW(HKEY_CURRENT_USER, kShellFolders, 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr, &key_,
                        nullptr) != ERROR_SUCCESS)
      throw std::runtime_error("cannot open the User Shell Folders key");
  }
  ~ShellFoldersKey() { RegCloseKey(key_); }
  ShellFoldersKey(const ShellFoldersKey&) = delete;
  ShellFoldersKey& operator=(const ShellFoldersKey&) = delete;
  HKEY get() const { return key_; }

 private:
  HKEY key_ = nullptr;
};

void Redirect(const char* name, const std::string& folder) {
  ShellFoldersKey key;
  std::wstring value = platform::win32::WidePath(folder);
  RegSetValueExW(key.get(), platform::win32::Wide(name).c_str(), 0, REG_EXPAND_SZ,
                 reinterpret_cast<const BYTE*>(value.c_str()),
                 static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
}

}  // namespace

ScopedUserFolders::ScopedUserFolders(const std::string& local_app_data_low, const std::string& app_data)
    : missing_(local_app_data_low + "/no such folder") {
  ShellFoldersKey key;
  for (const char* name : {kLocalAppDataLow, kAppData}) {
    std::wstring wide = platform::win32::Wide(name);
    SavedValue saved;
    saved.name = name;
    DWORD type = 0;
    DWORD size = 0;
    if (RegQueryValueExW(key.get(), wide.c_str(), nullptr, &type, nullptr, &size) == ERROR_SUCCESS) {
      saved.data.resize(size);
      if (RegQueryValueExW(key.get(), wide.c_str(), nullptr, &type,
                           reinterpret_cast<BYTE*>(saved.data.data()), &size) == ERROR_SUCCESS) {
        saved.present = true;
        saved.type = type;
        saved.data.resize(size);
      }
    }
    saved_.push_back(saved);
  }
  Redirect(kLocalAppDataLow, local_app_data_low);
  Redirect(kAppData, app_data);
}

ScopedUserFolders::~ScopedUserFolders() {
  try {
    ShellFoldersKey key;
    for (const SavedValue& saved : saved_) {
      std::wstring wide = platform::win32::Wide(saved.name);
      if (saved.present)
        RegSetValueExW(key.get(), wide.c_str(), 0, saved.type,
                       reinterpret_cast<const BYTE*>(saved.data.data()),
                       static_cast<DWORD>(saved.data.size()));
      else
        RegDeleteValueW(key.get(), wide.c_str());
    }
  } catch (const std::runtime_error&) {
    // The key cannot be opened: there is nothing to put back.
  }
}

void ScopedUserFolders::SetLocalAppDataLow(const std::optional<std::string>& folder) {
  // A redirection to a folder that does not exist is one the shell cannot find.
  Redirect(kLocalAppDataLow, folder ? *folder : missing_);
}

}  // namespace testing_support
