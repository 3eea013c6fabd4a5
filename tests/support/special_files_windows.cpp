// The Windows form of special_files.cpp.
#include "tests/support/special_files.h"

#include <windows.h>

#include <cerrno>

#include "platform/win32/wide_text.h"

namespace testing_support {

int MakeFolder(const std::string& path, unsigned mode) {
  std::wstring wide = platform::win32::WidePath(path);
  if (!CreateDirectoryW(wide.c_str(), nullptr)) {
    errno = GetLastError() == ERROR_ALREADY_EXISTS ? EEXIST : ENOENT;
    return -1;
  }
  if (!(mode & 0200)) SetFileAttributesW(wide.c_str(), FILE_ATTRIBUTE_READONLY);
  return 0;
}

int MakeFifo(const std::string&) {
  errno = ENOSYS;
  return -1;
}

int ChangeOwner(const std::string&, unsigned, unsigned) {
  errno = ENOSYS;
  return -1;
}

}  // namespace testing_support
