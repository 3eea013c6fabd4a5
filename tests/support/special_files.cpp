/*
 * Thin wrappers over POSIX calls.
 */
#include "tests/support/special_files.h"

#include <sys/stat.h>
#include <unistd.h>

namespace testing_support {

int MakeFolder(const std::string& path, unsigned mode) {
  // The umask still applies: under 022, mode 0777 makes a 0755 folder.
  return mkdir(path.c_str(), static_cast<mode_t>(mode));
}

int MakeFifo(const std::string& path) { return mkfifo(path.c_str(), 0600); }

bool IsOwnerOnlyFolder(const std::string& path) {
  struct stat info {};
  // lstat does not follow links, so a link to a private folder is refused. The 07777 mask counts
  // the sticky and set-id bits too: 01700 fails.
  return lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && (info.st_mode & 07777) == 0700 &&
         info.st_uid == geteuid();
}

int ChangeOwner(const std::string& path, unsigned uid, unsigned gid) {
  return chown(path.c_str(), static_cast<uid_t>(uid), static_cast<gid_t>(gid));
}

}  // namespace testing_support
