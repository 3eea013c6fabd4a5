#pragma once
// Paths reach the POSIX calls with "/" separators; the code above may hand in
// either separator.

#include <string>

namespace platform {

inline std::string NativePath(const char* path) {
  std::string native(path ? path : "");
  for (char& c : native)
    if (c == '\\') c = '/';
  return native;
}

}  // namespace platform
