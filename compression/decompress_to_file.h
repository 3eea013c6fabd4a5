#pragma once
// DecompressToFile: a compressed payload decoded straight into a file,
// through the coder's one reused working buffer, so the decoded bytes are
// never held whole in memory:
//
//   CCLZMA lzma;
//   lzma.SetOutputLimit(limit);
//   if (DecompressToFile(payload, lzma, "/dir/x.dll.tmp") == UnpackResult::kWritten) ...
//
// The file is opened for writing with both repairs of cc::File (attributes
// cleared, folder created). Whatever goes wrong (bad data, output over the
// limit, a full disk, a cancel), the file is removed again: a partial
// output is never left behind.

#include "common/cc_string.h"
#include "compression/cc_compression.h"

enum class UnpackResult {
  kWritten,      // the whole output stands in the file
  kOpenFailed,   // the file could not be opened for writing
  kBadData,      // the stream did not decode (or passed the output limit, or was cancelled)
  kWriteFailed,  // the file did not take every byte
};

UnpackResult DecompressToFile(const CCString& input, CCCompression& compression, const CCString& path);
