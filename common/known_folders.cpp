/*
 * Finds folders by asking the system and converting its wide text to UTF-8. The lookup's
 * use_known_folders, normally set from the cached major version, decides whether
 * GetUserCompanyFolder goes through QueryKnownFolder and the shell library or through the older
 * call with a fixed buffer. The plug-in folder needs no lookup and comes from the registry.
 */
#include "common/known_folders.h"

#include "build_config.h"
#include "common/path_util.h"
#include "common/registry_key.h"
#include "platform/system_version.h"

namespace {

// -1 means not asked yet. A failed query's 0 is kept like a real version, so it is not repeated.
int cached_major_version = -1;

// Frees the text the known-folder query handed out.
class TaskText {
 public:
  TaskText() = default;
  TaskText(const TaskText&) = delete;
  TaskText& operator=(const TaskText&) = delete;
  ~TaskText() { platform::library::FreeTaskMemory(text_); }
  char16_t** Out() { return &text_; }
  const char16_t* Get() const { return text_; }

 private:
  char16_t* text_ = nullptr;
};

}  // namespace

KnownFolderLookup::KnownFolderLookup() : KnownFolderLookup(GetOSMajorVersion() > 5) {}

// The function entry holds on to the address of shell, so shell must stay declared before it: it
// is then built first and destroyed last.
KnownFolderLookup::KnownFolderLookup(bool use_known)
    : use_known_folders(use_known), get_known_folder_path(&shell, "SHGetKnownFolderPath") {}

int KnownFolderLookup::GetKnownFolderPath(const platform::known_folders::FolderId& id, char16_t** path) {
  if (!shell.IsLoaded()) shell.Load("shell32.dll");
  auto query = get_known_folder_path.As<platform::known_folders::GetKnownFolderPathFunction>();
  return query(&id, platform::known_folders::kFlagNoAlias, /*token=*/nullptr, path);
}

int GetOSMajorVersion() {
  if (cached_major_version < 0)
    cached_major_version = platform::Service<platform::SystemVersion>::Get().GetMajorVersion();
  return cached_major_version;
}

void ResetOSMajorVersionForTesting() { cached_major_version = -1; }

bool QueryKnownFolder(KnownFolderLookup& lookup, const platform::known_folders::FolderId& id,
                      CCString& folder) {
  TaskText path;
  // The folder changes only on success. TaskText frees the system's text on both returns, after
  // FromWide has converted it.
  if (lookup.GetKnownFolderPath(id, path.Out()) != 0) return false;
  folder = CCString::FromWide(path.Get());
  return true;
}

CCString GetUserCompanyFolder(KnownFolderLookup& lookup) {
  CCString folder;
  if (lookup.use_known_folders) {
    if (!QueryKnownFolder(lookup, platform::known_folders::kLocalAppDataLow, folder))
      throw PathUtil::PathError("Cannot find LocalAppDataLow", CCString());
  } else {
    char16_t buffer[platform::known_folders::kFolderPathCapacity] = {};
    if (platform::known_folders::GetFolderPath(platform::known_folders::kFolderAppData, buffer) != 0)
      throw PathUtil::PathError("Cannot find AppData", CCString());
    folder = CCString::FromWide(buffer);
  }
  return PathUtil::Combine(folder, kCompanyFolderName);
}

CCString GetRegisteredPluginFolder() {
  CCString sub_key("CLSID\\{");
  sub_key.Append(build_config::kPluginClassId).Append("}\\DefaultIcon");
  RegistryKey key;
  // The result can be ignored: with no open key GetString answers empty, which the test below
  // handles.
  key.Open(sub_key, RegistryKey::kClassesRoot);
  CCString icon = key.GetString("");
  key.Close();
  if (icon.IsEmpty()) return CCString();
  return PathUtil::GetParentFolder(icon);
}
