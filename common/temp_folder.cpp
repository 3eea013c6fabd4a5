#include "common/temp_folder.h"

#include "common/file.h"
#include "common/known_folders.h"
#include "common/path_util.h"
#include "platform/known_folders.h"

namespace PathUtil {
namespace {

// The last-resort folders when neither the system's temporary folder nor the
// per-user one can be written.
constexpr const char* kFirstFallback = "/var/tmp";
constexpr const char* kLastFallback = "/tmp";

// A candidate whose folder cannot even be created is simply not usable: the
// search goes on to the next one, so the last resort is always reached.
bool Usable(const CCString& candidate) {
  try {
    return EnsureWritableFolder(candidate);
  } catch (const PathError&) {
    return false;
  }
}

}  // namespace

bool TestWriteAccess(const CCString& folder) {
  CCString test = Combine(folder, "accesstest.tmp");
  cc::File file;
  if (!file.Open(test, cc::File::kWrite, /*clear_attributes_and_retry=*/true,
                 /*create_folder_and_retry=*/true))
    return false;
  file.Close();
  RemoveFile(test, /*clear_first=*/false);
  return true;
}

bool EnsureWritableFolder(const CCString& folder) {
  try {
    CreateFolder(folder, /*recursive=*/true);
  } catch (const PathError&) {
    // The write test below tells whether the folder is usable.
  }
  return TestWriteAccess(folder);
}

CCString GetTempFolder() {
  CCString candidate(platform::known_folders::GetTempPath().c_str());
  bool ok = false;
  if (!candidate.IsEmpty()) ok = Usable(candidate);
  if (!ok && GetOSMajorVersion() >= 6) {
    KnownFolderLookup lookup(/*use_known=*/true);
    CCString low;
    if (QueryKnownFolder(lookup, platform::known_folders::kLocalAppDataLow, low)) {
      candidate = Combine(low, "temp");
      ok = Usable(candidate);
    }
  }
  if (!ok) {
    candidate = kFirstFallback;
    if (!Usable(candidate)) {
      candidate = kLastFallback;
      Usable(candidate);
    }
  }
  const char separator = Separator(kNativeStyle);
  if (!candidate.IsEmpty() && candidate.GetAt(candidate.GetLength() - 1) != separator)
    candidate.Append(separator);
  return candidate;
}

}  // namespace PathUtil
