#pragma once
// Writing a message box or the progress line to the terminal (or whatever
// the output is): a short write is continued and an interrupted one retried;
// an error drops the rest, as there is nowhere to show it and the work goes on.

#include <unistd.h>

#include <cerrno>
#include <string>

namespace platform {

inline void WriteAll(int fd, const std::string& bytes) {
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    p += n;
    left -= static_cast<size_t>(n);
  }
}

}  // namespace platform
