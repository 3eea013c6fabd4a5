/*
 * Gathers a whole input into one CCString: "-" drains standard input block by block, and other
 * paths go to PathUtil::ReadWholeFile.
 */
#include "tools/input_file.h"

#include <cstdio>
#include <limits>

#include "common/file.h"
#include "common/path_util.h"

namespace {

// Set before the first read, so a later "-" throws instead of passing for an empty input, even
// after a failed read.
bool standard_input_taken = false;

CCString ReadStandardInput() {
  if (standard_input_taken) throw cc::File::Exception("Standard input ('-') can be read only once", 0);
  standard_input_taken = true;
  CCString bytes;
  char block[65536];
  for (;;) {
    size_t got = std::fread(block, 1, sizeof block, stdin);
    // A CCString holds fewer than 2^31 bytes, as for a file.
    if (got > static_cast<size_t>(std::numeric_limits<int>::max() - 1 - bytes.GetLength()))
      throw cc::File::Exception("Standard input too large", 0);
    bytes.AppendBytes(block, static_cast<int>(got));
    // A short block means end of input or an error; ferror tells them apart below.
    if (got < sizeof block) break;
  }
  if (std::ferror(stdin)) throw cc::File::Exception("Cannot read standard input", 0);
  return bytes;
}

}  // namespace

CCString ReadInputFile(const std::string& path) {
  if (path == "-") return ReadStandardInput();
  return PathUtil::ReadWholeFile(CCString(path.c_str()));
}
