/*
 * Decides whether a file may be loaded by checking who owns and who may write the file and each
 * folder on its resolved path. OpenTrusted walks down from "/" holding a descriptor at each step,
 * and returns one for the file only when no problem was found; otherwise the verdict says why.
 * Check and IsSafeToLoad run the same walk but drop the descriptor, so their answer describes the
 * moment of the call.
 */
#include "platform/file_trust.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/log_file.h"
#include "platform/posix/native_path.h"
#include "platform/posix/trusted_open.h"

namespace platform::file_trust {
namespace {

std::vector<char> LookupBuffer() {
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf gives -1 when it knows no limit, hence the fallback size.
  return std::vector<char>(size > 0 ? static_cast<size_t>(size) : 16384);
}

// The owner's primary group, named like the owner: only the owner is in it.
bool IsPrivateGroup(uid_t owner, gid_t group) {
  std::vector<char> user_buffer = LookupBuffer();
  passwd user{};
  passwd* found_user = nullptr;
  // An unknown user is a success with a null result, so both are tested. A failed lookup answers
  // false, which makes group write access count against the entry.
  if (::getpwuid_r(owner, &user, user_buffer.data(), user_buffer.size(), &found_user) != 0 || !found_user)
    return false;
  if (user.pw_gid != group) return false;
  std::vector<char> group_buffer = LookupBuffer();
  struct group entry {};
  struct group* found_group = nullptr;
  if (::getgrgid_r(group, &entry, group_buffer.data(), group_buffer.size(), &found_group) != 0 ||
      !found_group)
    return false;
  return std::string(entry.gr_name) == user.pw_name;
}

// What makes the entry changeable by someone else; "" when nothing does.
std::string Problem(const struct stat& info, const std::string& shown, bool folder) {
  std::string what = (folder ? "the folder " : "") + shown;
  // Ownership comes first because an owner can change the mode at will. Root is accepted.
  if (info.st_uid != ::geteuid() && info.st_uid != 0) return what + " belongs to another user";
  bool others_write = (info.st_mode & S_IWOTH) != 0 ||
                      ((info.st_mode & S_IWGRP) != 0 && !IsPrivateGroup(info.st_uid, info.st_gid));
  // In a sticky folder others may add entries but not replace ours.
  bool sticky = folder && (info.st_mode & S_ISVTX) != 0;
  // A root-owned folder with mode 1777 passes thanks to its sticky bit, while a file with mode
  // 0666 is refused.
  if (others_write && !sticky) return what + " may be written by other users";
  return std::string();
}

std::string RealFolder(const std::string& folder) {
  std::unique_ptr<char, decltype(&std::free)> real(::realpath(folder.c_str(), nullptr), &std::free);
  return real ? std::string(real.get()) : std::string();
}

}  // namespace

UniqueFd OpenTrusted(const std::string& native_path, Verdict& verdict) {
  verdict = Verdict{};
  size_t slash = native_path.rfind('/');
  // "/a.so" splits into "/" and "a.so", "lib/a.so" into "lib" and "a.so", and a bare "a.so" is
  // looked up in ".".
  std::string folder = slash == std::string::npos ? "." : native_path.substr(0, slash == 0 ? 1 : slash);
  std::string name = slash == std::string::npos ? native_path : native_path.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") {
    struct stat info {};
    verdict.exists = ::lstat(native_path.c_str(), &info) == 0;
    verdict.problem = native_path + " is not a regular file";
    return UniqueFd();
  }

  // Links in the folders are resolved once; the walk below then opens each
  // folder without following anything, so the folders checked are the ones
  // the file is opened in.
  std::string real = RealFolder(folder);
  // A folder that cannot be resolved leaves `exists` false and the problem empty, so IsSafeToLoad
  // reports nothing.
  if (real.empty()) return UniqueFd();
  UniqueFd current(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
  std::string walked = "/";
  std::string folder_problem;
  // Keeps the first bad folder found, though a failed fstat replaces it. The walk goes on after a
  // problem, so that the file itself is still examined.
  auto check_folder = [&](int fd) {
    struct stat info {};
    if (::fstat(fd, &info) != 0)
      folder_problem = "the folder " + walked + " cannot be checked";
    else if (folder_problem.empty())
      folder_problem = Problem(info, walked, /*folder=*/true);
  };
  if (!current.valid()) return UniqueFd();
  check_folder(current.get());
  // For "/opt/x" the parts are "opt" (start 1, end 4) and "x" (start 5, end 6); for "/" the loop
  // does not run.
  for (size_t start = 1; start < real.size();) {
    size_t end = real.find('/', start);
    if (end == std::string::npos) end = real.size();
    std::string part = real.substr(start, end - start);
    start = end + 1;
    if (part.empty()) continue;
    if (walked != "/") walked += '/';
    walked += part;
    // Opening relative to the folder just checked keeps the walk on that folder even if its path
    // is renamed meanwhile.
    UniqueFd next(::openat(current.get(), part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!next.valid()) return UniqueFd();  // changed under the walk: as if missing
    check_folder(next.get());
    current = std::move(next);
  }

  // With O_PATH, O_NOFOLLOW opens a link itself instead of failing, so it can be named as the
  // problem below. The descriptor identifies the file but cannot be read from directly.
  UniqueFd file(::openat(current.get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
  if (!file.valid()) return UniqueFd();
  verdict.exists = true;
  struct stat info {};
  if (::fstat(file.get(), &info) != 0)
    verdict.problem = native_path + " cannot be checked";
  else if (S_ISLNK(info.st_mode))
    verdict.problem = native_path + " is a symbolic link";
  else if (!S_ISREG(info.st_mode))
    verdict.problem = native_path + " is not a regular file";
  else
    verdict.problem = Problem(info, native_path, /*folder=*/false);
  if (verdict.problem.empty()) verdict.problem = folder_problem;  // the file's own problem first
  if (!verdict.problem.empty()) return UniqueFd();
  return file;
}

void ReportRefused(const char* path, const std::string& problem) {
  static std::set<std::string> reported;
  // The same path with the same problem is reported once per process; a new problem for that path
  // is reported again.
  if (!reported.insert(std::string(path ? path : "") + '\n' + problem).second) return;
  log_file::Append("Not loading " + std::string(path ? path : "") + ": " + problem, /*show=*/true);
}

Verdict Check(const char* path) {
  Verdict verdict;
  OpenTrusted(NativePath(path), verdict);
  return verdict;
}

bool IsSafeToLoad(const char* path) {
  Verdict verdict = Check(path);
  // A missing file is turned down silently; only one that exists and was refused is reported.
  if (verdict.exists && !verdict.Trusted()) ReportRefused(path, verdict.problem);
  return verdict.Trusted();
}

}  // namespace platform::file_trust
