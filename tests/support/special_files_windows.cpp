// The Windows form of special_files.cpp.
#include "tests/support/special_files.h"

#include <windows.h>

#include <cerrno>

#include "platform/win32/file_security.h"
#include "platform/win32/wide_text.h"

namespace testing_support {

int MakeFolder(const std::string& path, unsigned mode) {
  std::wstring wide = platform::win32::WidePath(path);
  platform::win32::OwnerOnlySecurity owner_only;
  // 0700 & 077 is 0, so private; 0555 & 077 is 055, so the folder gets the default security.
  bool private_folder = (mode & 077) == 0;
  // Checked before anything is created, so a private folder is never made with default access
  // instead.
  if (private_folder && !owner_only.valid()) {
    errno = EACCES;
    return -1;
  }
  if (!CreateDirectoryW(wide.c_str(), private_folder ? owner_only.Attributes() : nullptr)) {
    // Every failure other than an existing name is reported as ENOENT.
    errno = GetLastError() == ERROR_ALREADY_EXISTS ? EEXIST : ENOENT;
    return -1;
  }
  // 0555 lacks the 0200 bit and becomes read-only; 0700 has it and does not.
  if (!(mode & 0200)) SetFileAttributesW(wide.c_str(), FILE_ATTRIBUTE_READONLY);
  return 0;
}

bool IsOwnerOnlyFolder(const std::string& path) {
  std::wstring wide = platform::win32::WidePath(path);
  DWORD attributes = GetFileAttributesW(wide.c_str());
  // INVALID_FILE_ATTRIBUTES has all bits set, so it is tested first. Links and junctions are
  // reparse points and are refused, as lstat does in the POSIX form.
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY) ||
      (attributes & FILE_ATTRIBUTE_REPARSE_POINT))
    return false;
  platform::win32::SecurityInfo info(wide);
  return info.valid() && platform::win32::IsPrivateToUser(info);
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
