#include "platform/files.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/win32/file_security.h"
#include "platform/win32/system_error.h"
#include "platform/win32/wide_text.h"

namespace platform::files {
namespace {

using win32::FailWithLastError;
using win32::WidePath;

constexpr DWORD kClearedAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;

std::FILE* Refuse(int code) {
  errno = code;
  return nullptr;
}

std::FILE* RefuseWithLastError() {
  FailWithLastError();
  return nullptr;
}

// A regular file on a disk: not a folder, a link, a pipe or a device.
bool IsDiskFile(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION information{};
  return ::GetFileType(handle) == FILE_TYPE_DISK && ::GetFileInformationByHandle(handle, &information) &&
         (information.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
}

// The C stream over an open handle, which it then owns; the handle is closed
// when that fails.
std::FILE* StreamOver(HANDLE handle, int flags, const char* mode) {
  int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), flags);
  if (fd < 0) {
    int saved = errno;
    ::CloseHandle(handle);
    return Refuse(saved);
  }
  std::FILE* stream = ::_fdopen(fd, mode);
  if (!stream) {
    int saved = errno;
    ::_close(fd);
    errno = saved;
  }
  return stream;
}

// "wb": never rewritten in place (a loaded library keeps the file it was
// loaded from) and never through a link: what stands at the path is removed
// and a new file created exclusively. Only a file or a link is removed; a
// folder is never, and the read-only attribute blocks writing, as the C
// runtime's open does.
std::FILE* OpenFresh(const std::wstring& path) {
  DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 || (attributes & FILE_ATTRIBUTE_READONLY) != 0)
      return Refuse(EACCES);
    if (!::DeleteFileW(path.c_str())) return RefuseWithLastError();  // a link goes, not what it names
  }
  // Shared with no one while it is written.
  HANDLE handle = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return RefuseWithLastError();
  return StreamOver(handle, 0, "wb");
}

// "ab+": the file itself, never a link; shared with no one while it is open.
std::FILE* OpenAppend(const std::wstring& path) {
  // The system refuses to write a read-only file by itself; asked here too,
  // since Wine running as root lets the open through.
  DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0)
    return Refuse(EACCES);
  HANDLE handle = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return RefuseWithLastError();
  if (!IsDiskFile(handle)) {
    ::CloseHandle(handle);
    return Refuse(EACCES);
  }
  return StreamOver(handle, _O_APPEND, "ab+");
}

// "rb": a regular file only; others may read it too. A pipe or a device is
// refused once open, before anything is read from it, so nothing waits.
std::FILE* OpenRead(const std::wstring& path) {
  HANDLE handle = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return RefuseWithLastError();  // a folder: access denied
  if (!IsDiskFile(handle)) {
    ::CloseHandle(handle);
    return Refuse(EACCES);
  }
  return StreamOver(handle, _O_RDONLY, "rb");
}

}  // namespace

std::optional<Attributes> GetAttributes(const char* path) {
  DWORD attributes = ::GetFileAttributesW(WidePath(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    FailWithLastError();
    return std::nullopt;
  }
  Attributes result;
  result.directory = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  result.read_only = (attributes & FILE_ATTRIBUTE_READONLY) != 0;
  return result;
}

Kind GetKind(const char* path) {
  DWORD attributes = ::GetFileAttributesW(WidePath(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    DWORD error = ::GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? Kind::kNothing : Kind::kOther;
  }
  // A reparse point (a link, a junction) is not followed.
  constexpr DWORD kNotAFile = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE;
  return (attributes & kNotAFile) == 0 ? Kind::kRegularFile : Kind::kOther;
}

// The read-only, hidden and system attributes go; the others stay.
bool ClearAttributes(const char* path) {
  std::wstring native = WidePath(path);
  DWORD attributes = ::GetFileAttributesW(native.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return FailWithLastError();
  if ((attributes & kClearedAttributes) == 0) return true;
  DWORD remaining = attributes & ~kClearedAttributes;
  if (!::SetFileAttributesW(native.c_str(), remaining ? remaining : FILE_ATTRIBUTE_NORMAL))
    return FailWithLastError();
  return true;
}

bool MakeFolder(const char* path) { return ::_wmkdir(WidePath(path).c_str()) == 0; }

bool RestrictToOwner(const char* path) {
  if (!win32::RestrictToOwner(WidePath(path))) return FailWithLastError();
  return true;
}

bool RemoveFile(const char* path) { return ::_wunlink(WidePath(path).c_str()) == 0; }

bool Rename(const char* from, const char* to) {
  return ::_wrename(WidePath(from).c_str(), WidePath(to).c_str()) == 0;
}

bool Replace(const char* from, const char* to) {
  if (!::MoveFileExW(WidePath(from).c_str(), WidePath(to).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return FailWithLastError();
  return true;
}

bool Copy(const char* from, const char* to) {
  std::wstring source = WidePath(from), target = WidePath(to);
  // A link at the destination is replaced, never written through.
  DWORD attributes = ::GetFileAttributesW(target.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
      (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 && !::DeleteFileW(target.c_str()))
    return FailWithLastError();
  if (!::CopyFileW(source.c_str(), target.c_str(), /*bFailIfExists=*/FALSE)) return FailWithLastError();
  return true;
}

std::FILE* Open(const char* path, const char* mode) {
  std::wstring native = WidePath(path);
  if (std::strcmp(mode, "wb") == 0) return OpenFresh(native);
  if (std::strcmp(mode, "ab+") == 0) return OpenAppend(native);
  return OpenRead(native);
}

int Seek(std::FILE* stream, int64_t offset, int origin) { return ::_fseeki64(stream, offset, origin); }

int64_t Size(std::FILE* stream) {
  // Only the size is asked for: a flush that fails leaves its bytes unwritten
  // and the stream's error indicator set, and the size is the file's as it
  // stands.
  (void)std::fflush(stream);
  return ::_filelengthi64(::_fileno(stream));
}

const char kNativeSeparator = '\\';

}  // namespace platform::files
