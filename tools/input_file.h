#pragma once
// ReadInputFile: the whole of an input named on the command line. A path is
// read only when it is a regular file (a FIFO or a device there is refused
// without waiting on it); "-" is standard input, which can be read once.
// Throws cc::File::Exception.

#include <string>

#include "common/cc_string.h"

CCString ReadInputFile(const std::string& path);
