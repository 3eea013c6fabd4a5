#pragma once
// A writable temporary folder, found with a write test.
//
//   GetTempFolder()  => "$TMPDIR/" when it can be written (or created),
//                    => "<LocalAppDataLow>/temp/", "/var/tmp/", "/tmp/" next;
//   always ending in a separator; the last fallback even when not writable.

#include "common/cc_string.h"

namespace PathUtil {

// Writes and deletes "accesstest.tmp" in the folder (creating the folder when
// missing); true when that worked. May throw PathError.
bool TestWriteAccess(const CCString& folder);

// Creates the folder (with its parents) when missing, then tests it.
bool EnsureWritableFolder(const CCString& folder);

// A candidate that cannot be created or written is skipped. May throw
// DLLHolder::exception (no "shell32.dll").
CCString GetTempFolder();

}  // namespace PathUtil
