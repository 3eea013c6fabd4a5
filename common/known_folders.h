#pragma once
// Where things are on the user's machine: the system's major version, the
// maker's per-user folder and the folder the plug-in is registered in.
//
//   GetUserCompanyFolder(lookup)  => "<LocalAppDataLow>/Veltrane"  (version 6+)
//                                 => "<AppData>/Veltrane"          (older)
//   GetRegisteredPluginFolder()   with a DefaultIcon of
//       "C:\Program Files\x\npvtxact.dll,0"  => "C:\Program Files\x\"
//       "npvtxact.dll"                       => ""

#include "common/cc_string.h"
#include "common/dll_holder.h"
#include "platform/known_folders.h"

// The maker's folder name: the per-user folder's last part, and the folder
// of the program's own files.
inline constexpr char kCompanyFolderName[] = "Veltrane";

// What one per-user folder query needs: the folder scheme and the shell
// library with its known-folder function, loaded on first use and freed with
// the lookup.
struct KnownFolderLookup {
  KnownFolderLookup();
  explicit KnownFolderLookup(bool use_known);

  // The result of the system's known-folder query; `path` receives a text to
  // free with platform::library::FreeTaskMemory. Raises DLLHolder::exception
  // when the library or its function is missing.
  int GetKnownFolderPath(const platform::known_folders::FolderId& id, char16_t** path);

  bool use_known_folders;
  DLLHolder shell;
  DLLFunction get_known_folder_path;
};

// The known folder `id` into `folder`; false when the system's query fails.
// Passes on the lookup's DLLHolder::exception.
bool QueryKnownFolder(KnownFolderLookup& lookup, const platform::known_folders::FolderId& id,
                      CCString& folder);

// The system's major version, asked once and cached (0 when the query fails).
int GetOSMajorVersion();
// Forgets the cached version, so a test can install another one.
void ResetOSMajorVersionForTesting();

// The maker's per-user folder, not created here. Throws PathUtil::PathError
// "Cannot find LocalAppDataLow" / "Cannot find AppData", and passes on the
// lookup's DLLHolder::exception.
CCString GetUserCompanyFolder(KnownFolderLookup& lookup);

// The folder of the registered plug-in (from the DefaultIcon of its class
// registration, the build's PLUGIN_CLSID), or empty.
CCString GetRegisteredPluginFolder();
