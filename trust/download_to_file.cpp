#include "trust/download_to_file.h"

#include <utility>

#include "common/file.h"
#include "common/path_util.h"
#include "trust/fetch_url.h"
#include "trust/signing_keys.h"

// By value, as FetchURL takes its URL: *errorText, written on the way, may be
// one of the caller's arguments.
// NOLINTNEXTLINE(performance-unnecessary-value-param): see above
bool DownloadToFile(CCString path, CCString url, bool useTemporaryFile, int retries, CCString* errorText) {
  CCString payload =
      FetchURL(std::move(url), errorText, &PackageSigningKey, retries, nullptr, nullptr, nullptr);
  if (payload.IsEmpty()) return false;
  CCString target = useTemporaryFile ? path + ".tmp" : path;
  cc::File file;
  if (!file.Open(target, cc::File::kWrite, true, true)) {
    if (errorText) {
      *errorText = CCString("Unable to open ");
      errorText->Append(target);
      errorText->Append(" for write");
    }
    return false;
  }
  file.WriteString(payload);
  file.Close();
  // A short write (a full disk) must never be moved into place.
  if (file.WriteFailed() || file.GetPosition() != payload.GetLength()) {
    PathUtil::RemoveFile(target, true);
    if (errorText) {
      *errorText = CCString("Unable to write ");
      errorText->Append(target);
    }
    return false;
  }
  if (useTemporaryFile && !PathUtil::MoveIntoPlace(path, target)) {
    PathUtil::RemoveFile(target, true);
    return false;
  }
  return true;
}
