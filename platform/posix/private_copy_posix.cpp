#include "platform/private_copy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <utility>

#include "platform/posix/native_path.h"
#include "platform/posix/unique_fd.h"

namespace platform {
namespace {

std::string WithoutTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

bool CopyBytes(int in, int out) {
  char buffer[1 << 16];
  for (;;) {
    ssize_t got = ::read(in, buffer, sizeof buffer);
    if (got == 0) return true;
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    for (ssize_t done = 0; done < got;) {
      ssize_t put = ::write(out, buffer + done, static_cast<size_t>(got - done));
      if (put < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      done += put;
    }
  }
}

}  // namespace

PrivateCopy PrivateCopy::Make(const char* program, const char* parent, const char* folder_prefix,
                              const char* copy_name) {
  std::string base = WithoutTrailingSlashes(NativePath(parent));
  if (base.empty() || !copy_name || !*copy_name) return PrivateCopy();
  std::string pattern = (base == "/" ? "" : base) + "/" + (folder_prefix ? folder_prefix : "") + "-XXXXXX";
  // mkdtemp: a new name each run, created exclusively, mode 0700.
  if (!::mkdtemp(pattern.data())) return PrivateCopy();
  PrivateCopy copy;  // from here on its destructor removes what was made
  copy.folder_ = pattern;

  UniqueFd folder(::open(pattern.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  UniqueFd in(::open(NativePath(program).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  struct stat info {};
  if (!folder.valid() || !in.valid() || ::fstat(in.get(), &info) != 0 || !S_ISREG(info.st_mode))
    return PrivateCopy();
  UniqueFd out(::openat(folder.get(), copy_name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700));
  if (!out.valid()) return PrivateCopy();
  copy.path_ = pattern + "/" + copy_name;
  // The copy must stay executable; set-id bits are not carried over.
  if (!CopyBytes(in.get(), out.get()) || ::fchmod(out.get(), info.st_mode & 0777) != 0) return PrivateCopy();
  if (!out.Close()) return PrivateCopy();
  return copy;
}

PrivateCopy::PrivateCopy(PrivateCopy&& other) noexcept
    : path_(std::exchange(other.path_, std::string())),
      folder_(std::exchange(other.folder_, std::string())) {}

PrivateCopy& PrivateCopy::operator=(PrivateCopy&& other) noexcept {
  if (this != &other) {
    PrivateCopy old(std::move(*this));
    path_ = std::exchange(other.path_, std::string());
    folder_ = std::exchange(other.folder_, std::string());
  }
  return *this;
}

PrivateCopy::~PrivateCopy() {
  if (!path_.empty()) ::unlink(path_.c_str());
  if (!folder_.empty()) ::rmdir(folder_.c_str());
}

void PrivateCopy::Keep() {
  path_.clear();
  folder_.clear();
}

std::string GetPrivateCopyFolder() {
  const char* folder = std::getenv(kPrivateCopyFolderVariable);
  return folder ? folder : "";
}

bool RemovePrivateCopy(const char* program, const char* folder) {
  std::string path = NativePath(program);
  std::string named = WithoutTrailingSlashes(NativePath(folder));
  size_t slash = path.rfind('/');
  if (named.empty() || slash == std::string::npos || path.substr(0, slash) != named) return false;
  std::string name = path.substr(slash + 1);
  if (name.empty()) return false;

  UniqueFd fd(::open(named.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat info {};
  if (!fd.valid() || ::fstat(fd.get(), &info) != 0) return false;
  if (info.st_uid != ::geteuid() || (info.st_mode & 077) != 0) return false;
  struct stat file {};
  if (::fstatat(fd.get(), name.c_str(), &file, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(file.st_mode))
    return false;
  if (::unlinkat(fd.get(), name.c_str(), 0) != 0) return false;
  ::unlinkat(AT_FDCWD, named.c_str(), AT_REMOVEDIR);  // stays when it holds anything else
  return true;
}

// A running program may remove its own file here, so each copy has already
// removed itself (RemovePrivateCopy) when it ended: there is nothing left.
int RemoveLeftoverPrivateCopies(const char* /*parent*/, const char* /*base_name*/) { return 0; }

}  // namespace platform
