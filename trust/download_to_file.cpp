#include "trust/download_to_file.h"

#include <utility>

#include "common/path_util.h"
#include "trust/fetch_url.h"
#include "trust/signing_keys.h"

// By value, as FetchURL takes its URL: *errorText, written on the way, may be
// one of the caller's arguments.
// NOLINTNEXTLINE(performance-unnecessary-value-param): see above
bool DownloadToFile(CCString path, CCString url, bool useTemporaryFile, int retries, CCString* errorText) {
  CCString payload =
      FetchURL(std::move(url), errorText, &PackageSigningKey, retries,
               /*reportCallback=*/nullptr, /*reportContext=*/nullptr, /*lastModified=*/nullptr);
  if (payload.IsEmpty()) return false;
  CCString target = useTemporaryFile ? path + ".tmp" : path;
  const PathUtil::WriteMode mode =
      useTemporaryFile ? PathUtil::WriteMode::kThroughTemporaryFile : PathUtil::WriteMode::kDirect;
  switch (PathUtil::WriteWholeFile(path, payload, mode)) {
    case PathUtil::WriteResult::kWritten:
      return true;
    case PathUtil::WriteResult::kOpenFailed:
      if (errorText) {
        *errorText = CCString("Unable to open ");
        errorText->Append(target);
        errorText->Append(" for write");
      }
      return false;
    case PathUtil::WriteResult::kWriteFailed:  // a short write is never moved into place
      if (errorText) {
        *errorText = CCString("Unable to write ");
        errorText->Append(target);
      }
      return false;
    case PathUtil::WriteResult::kMoveFailed:
      return false;
  }
  return false;
}
