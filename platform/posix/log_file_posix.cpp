#include "platform/log_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <string_view>

#include "platform/posix/terminal_output.h"
#include "platform/posix/unique_fd.h"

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
  if (info.st_size > 0 && info.st_size + static_cast<int64_t>(bytes) > kLogLimit) {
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
  char stamp[32] = "";
  if (localtime_r(&now, &local)) (void)std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
  std::string text = std::string(stamp) + " [" + std::to_string(::getpid()) + "] " + WithoutCredentials(line);
  for (char& c : text)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';  // one entry, one line
  return text + "\n";
}

bool EchoRequested() {
  const char* echo = std::getenv("VELTRANE_LOG");
  return echo && std::string_view(echo) == "stderr";
}

}  // namespace

std::string Path() {
  std::string folder = Folder();
  return folder.empty() ? folder : folder + "/log.txt";
}

void Append(const std::string& line, bool show) {
  const std::string text = Stamped(line);
  if (show || EchoRequested()) WriteAll(2, show ? WithoutCredentials(line) + "\n" : text);
  const std::string path = Path();
  if (path.empty()) return;
  MakeFolders(Folder());
  UniqueFd fd = OpenLog(path, text.size());
  if (fd.valid()) WriteAll(fd.get(), text);
}

std::string WithoutCredentials(const std::string& text) {
  std::string out;
  size_t word = 0;
  while (word < text.size()) {
    size_t end = text.find_first_of(" \t", word);
    if (end == std::string::npos) end = text.size();
    std::string_view piece(text.data() + word, end - word);
    size_t start = piece.find("://");
    start = start == std::string_view::npos ? 0 : start + 3;
    size_t authority_end = piece.find_first_of("/?#", start);
    if (authority_end == std::string_view::npos) authority_end = piece.size();
    size_t at = piece.substr(0, authority_end).rfind('@');
    if (at != std::string_view::npos && at >= start) {
      out.append(piece.substr(0, start));
      out.append(piece.substr(at + 1));
    } else {
      out.append(piece);
    }
    if (end < text.size()) out.push_back(text[end]);
    word = end + 1;
  }
  return out;
}

}  // namespace platform::log_file
