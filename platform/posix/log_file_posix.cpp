#include "platform/log_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>

#include "platform/posix/terminal_output.h"
#include "platform/posix/unique_fd.h"
#include "platform/shared/log_text.h"

namespace platform::log_file {
namespace {

std::string Folder() {
  if (const char* state = std::getenv("XDG_STATE_HOME"); state && state[0] == '/')
    return std::string(state) + "/Veltrane";
  if (const char* home = std::getenv("HOME"); home && *home)
    return std::string(home) + "/.local/state/Veltrane";
  return std::string();
}

// Creates each missing folder of `folder`, owner-only.
void MakeFolders(const std::string& folder) {
  for (size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
    std::string part = folder.substr(0, slash);
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return;
    if (slash == std::string::npos) return;
  }
}

UniqueFd OpenForAppend(const std::string& path) {
  return UniqueFd(
      ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600));
}

// The log, ready for `bytes` more: a regular file of this user, owner-only,
// rotated first when it would pass the limit. Invalid when none can be had
// (a link or anything else planted at the path is left alone).
UniqueFd OpenLog(const std::string& path, size_t bytes) {
  UniqueFd fd = OpenForAppend(path);
  struct stat info {};
  if (!fd.valid() || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid())
    return UniqueFd();
  if (log_text::RotatesBefore(info.st_size, bytes)) {
    fd.Reset();
    const std::string old = path + ".old";
    if (::rename(path.c_str(), old.c_str()) != 0) return UniqueFd();
    fd = OpenForAppend(path);
    if (!fd.valid() || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return UniqueFd();
  }
  if ((info.st_mode & 077) != 0) (void)::fchmod(fd.get(), 0600);
  return fd;
}

std::string Stamped(const std::string& line) {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  const bool have_time = localtime_r(&now, &local) != nullptr;
  return log_text::LogLine(have_time ? &local : nullptr, static_cast<uint64_t>(::getpid()), line);
}

}  // namespace

std::string Path() {
  std::string folder = Folder();
  return folder.empty() ? folder : folder + "/log.txt";
}

void Append(const std::string& line, bool show) {
  const std::string text = Stamped(line);
  if (show || log_text::EchoRequested()) WriteAll(2, show ? WithoutCredentials(line) + "\n" : text);
  const std::string path = Path();
  if (path.empty()) return;
  MakeFolders(Folder());
  UniqueFd fd = OpenLog(path, text.size());
  if (fd.valid()) WriteAll(fd.get(), text);
}

}  // namespace platform::log_file
