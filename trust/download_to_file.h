#pragma once
// DownloadToFile: fetches a file signed for PackageSigningKey and stores its
// verified payload at a path, by default through "<path>.tmp", which replaces
// the destination only once every byte of it has been written.

#include "common/cc_string.h"

// True when the verified payload now stands at `path`. On failure the
// destination is untouched and no ".tmp" file is left behind.
bool DownloadToFile(CCString path, CCString url, bool useTemporaryFile, int retries, CCString* errorText);
