#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/posix/native_path.h"

namespace platform::files {
namespace {

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Creates a new file exclusively, never through a symbolic link.
int CreateExclusive(const std::string& path, mode_t mode) {
  return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
}

// The read-only attribute: the owner may not write. Root would ignore the
// permission, so it is checked explicitly to behave the same for every user.
bool IsReadOnly(const struct stat& info) { return S_ISREG(info.st_mode) && (info.st_mode & S_IWUSR) == 0; }

}  // namespace

std::optional<Attributes> GetAttributes(const char* path) {
  struct stat info {};
  if (::stat(NativePath(path).c_str(), &info) != 0) return std::nullopt;
  Attributes attributes;
  attributes.directory = S_ISDIR(info.st_mode);
  attributes.read_only = (info.st_mode & S_IWUSR) == 0;
  return attributes;
}

Kind GetKind(const char* path) {
  struct stat info {};
  if (::lstat(NativePath(path).c_str(), &info) == 0)
    return S_ISREG(info.st_mode) ? Kind::kRegularFile : Kind::kOther;
  return errno == ENOENT ? Kind::kNothing : Kind::kOther;
}

bool ClearAttributes(const char* path) {
  std::string native = NativePath(path);
  struct stat info {};
  if (::stat(native.c_str(), &info) != 0) return false;
  if (info.st_mode & S_IWUSR) return true;
  return ::chmod(native.c_str(), (info.st_mode & 07777) | S_IWUSR) == 0;
}

bool MakeFolder(const char* path) { return ::mkdir(NativePath(path).c_str(), 0777) == 0; }

bool RestrictToOwner(const char* path) { return ::chmod(NativePath(path).c_str(), 0600) == 0; }

bool RemoveFile(const char* path) { return ::unlink(NativePath(path).c_str()) == 0; }

bool Rename(const char* from, const char* to) {
  std::string source = NativePath(from), target = NativePath(to);
  if (::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  // The file system cannot rename without replacing: link, then unlink.
  if (::link(source.c_str(), target.c_str()) != 0) return false;
  ::unlink(source.c_str());
  return true;
}

bool Replace(const char* from, const char* to) {
  return ::rename(NativePath(from).c_str(), NativePath(to).c_str()) == 0;
}

bool Copy(const char* from, const char* to) {
  std::string source = NativePath(from), target = NativePath(to);
  int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  struct stat info {};
  if (::fstat(in, &info) != 0 || S_ISDIR(info.st_mode)) {
    int saved = S_ISDIR(info.st_mode) ? EISDIR : errno;
    ::close(in);
    errno = saved;
    return false;
  }
  struct stat existing {};
  if (::stat(target.c_str(), &existing) == 0 && SameFile(info, existing)) {
    ::close(in);
    return true;
  }
  ::unlink(target.c_str());
  int out = CreateExclusive(target, info.st_mode & 07777);
  if (out < 0) {
    int saved = errno;
    ::close(in);
    errno = saved;
    return false;
  }
  bool ok = true;
  char buffer[1 << 16];
  for (;;) {
    ssize_t got = ::read(in, buffer, sizeof buffer);
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    for (ssize_t done = 0; done < got;) {
      ssize_t put = ::write(out, buffer + done, static_cast<size_t>(got - done));
      if (put < 0) {
        if (errno == EINTR) continue;
        ok = false;
        break;
      }
      done += put;
    }
    if (!ok) break;
  }
  // The umask may have narrowed the mode at creation; keep the source's bits.
  if (ok && ::fchmod(out, info.st_mode & 07777) != 0) ok = false;
  int saved = errno;
  ::close(in);
  if (::close(out) != 0) ok = false;
  if (!ok) {
    ::unlink(target.c_str());
    errno = saved;
  }
  return ok;
}

std::FILE* Open(const char* path, const char* mode) {
  std::string native = NativePath(path);
  int fd;
  const char* stream_mode;
  if (std::strcmp(mode, "wb") == 0) {
    // Never rewrite in place: a mapped library keeps its old pages, and a
    // planted link is not followed.
    struct stat info {};
    if (::lstat(native.c_str(), &info) == 0) {
      // Only a file or a link is replaced; a folder, a device or a pipe at
      // the path is never removed.
      if (!S_ISREG(info.st_mode) && !S_ISLNK(info.st_mode)) {
        errno = EACCES;
        return nullptr;
      }
      if (IsReadOnly(info)) {
        errno = EACCES;  // as on Windows, the read-only attribute blocks writing
        return nullptr;
      }
      if (::unlink(native.c_str()) != 0) return nullptr;
    }
    fd = CreateExclusive(native, 0666);
    stream_mode = "wb";
  } else if (std::strcmp(mode, "ab+") == 0) {
    struct stat info {};
    if (::lstat(native.c_str(), &info) == 0 && IsReadOnly(info)) {
      errno = EACCES;
      return nullptr;
    }
    fd = ::open(native.c_str(), O_RDWR | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
    stream_mode = "ab+";
  } else {
    // Without blocking: a FIFO at the path would wait for a writer forever.
    fd = ::open(native.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    stream_mode = "rb";
  }
  if (fd < 0) return nullptr;
  // Only a regular file is read: a FIFO, a device or a socket has no size
  // and may never end.
  const bool reading = std::strcmp(stream_mode, "rb") == 0;
  struct stat info {};
  if (::fstat(fd, &info) == 0 && (S_ISDIR(info.st_mode) || (reading && !S_ISREG(info.st_mode)))) {
    ::close(fd);
    errno = EACCES;
    return nullptr;
  }
  std::FILE* stream = ::fdopen(fd, stream_mode);
  if (!stream) {
    int saved = errno;
    ::close(fd);
    errno = saved;
  }
  return stream;
}

int Seek(std::FILE* stream, int64_t offset, int origin) {
  return ::fseeko(stream, static_cast<off_t>(offset), origin);
}

int64_t Size(std::FILE* stream) {
  // Only the size is asked for: a flush that fails leaves its bytes unwritten
  // and the stream's error indicator set, and the size is the file's as it
  // stands.
  (void)std::fflush(stream);
  struct stat info {};
  if (::fstat(::fileno(stream), &info) != 0) return -1;
  return static_cast<int64_t>(info.st_size);
}

const char kNativeSeparator = '/';

}  // namespace platform::files
