#pragma once
// Win32 failures as the C runtime's error codes, for the interfaces that
// report failures in errno (platform/files.h): the codes the C runtime itself
// gives for the same failures.
//
//   ERROR_FILE_EXISTS, ERROR_ALREADY_EXISTS         => 17 (EEXIST)
//   ERROR_ACCESS_DENIED, ERROR_SHARING_VIOLATION    => 13 (EACCES)
//   ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND      => 2  (ENOENT)
//   anything not in the table                       => 22 (EINVAL)

#include <windows.h>

#include <cerrno>

namespace platform::win32 {

inline int ErrnoFromSystemError(DWORD error) {
  struct Entry {
    DWORD error;
    int code;
  };
  static constexpr Entry kTable[] = {
      {ERROR_FILE_NOT_FOUND, ENOENT}, {ERROR_PATH_NOT_FOUND, ENOENT},       {ERROR_INVALID_DRIVE, ENOENT},
      {ERROR_BAD_NETPATH, ENOENT},    {ERROR_BAD_NET_NAME, ENOENT},         {ERROR_INVALID_NAME, ENOENT},
      {ERROR_BAD_PATHNAME, ENOENT},   {ERROR_FILENAME_EXCED_RANGE, ENOENT}, {ERROR_FILE_EXISTS, EEXIST},
      {ERROR_ALREADY_EXISTS, EEXIST}, {ERROR_ACCESS_DENIED, EACCES},        {ERROR_SHARING_VIOLATION, EACCES},
      {ERROR_LOCK_VIOLATION, EACCES}, {ERROR_WRITE_PROTECT, EACCES},        {ERROR_CURRENT_DIRECTORY, EACCES},
      {ERROR_CANNOT_MAKE, EACCES},    {ERROR_NOT_SAME_DEVICE, EXDEV},       {ERROR_DIR_NOT_EMPTY, ENOTEMPTY},
      {ERROR_DISK_FULL, ENOSPC},      {ERROR_HANDLE_DISK_FULL, ENOSPC},     {ERROR_NOT_ENOUGH_MEMORY, ENOMEM},
      {ERROR_OUTOFMEMORY, ENOMEM},    {ERROR_TOO_MANY_OPEN_FILES, EMFILE},  {ERROR_INVALID_HANDLE, EBADF},
  };
  for (const Entry& entry : kTable)
    if (entry.error == error) return entry.code;
  return EINVAL;
}

// Sets errno from the thread's last Win32 error and answers false, so that a
// failing call reads `return FailWithLastError();`.
inline bool FailWithLastError() {
  errno = ErrnoFromSystemError(::GetLastError());
  return false;
}

}  // namespace platform::win32
