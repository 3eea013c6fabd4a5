#include "platform/program.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

namespace platform {
namespace {

std::vector<std::string>& Arguments() {
  static std::vector<std::string> arguments;
  return arguments;
}

std::string& StartedAs() {
  static std::string path;
  return path;
}

std::string RunningExecutable() {
  char buffer[PATH_MAX];
  ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  return length > 0 ? std::string(buffer, static_cast<size_t>(length)) : std::string();
}

std::string CurrentFolder() {
  char buffer[PATH_MAX];
  return ::getcwd(buffer, sizeof buffer) ? std::string(buffer) : std::string();
}

bool IsExecutableFile(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

std::string MakeAbsolute(std::string path) {
  while (path.rfind("./", 0) == 0) path.erase(0, 2);
  if (!path.empty() && path[0] == '/') return path;
  std::string folder = CurrentFolder();
  return folder.empty() ? std::string() : folder + "/" + path;
}

// The path the program was started as: argv[0] made absolute, or looked up
// in $PATH when it holds no "/" (how a shell found it); a symbolic link keeps
// its own name, which selects the update mode for a link named "updater".
std::string FindStartedAs(const char* argv0) {
  std::string name = argv0 ? argv0 : "";
  if (name.empty()) return std::string();
  if (name.find('/') != std::string::npos) return MakeAbsolute(name);
  const char* search = std::getenv("PATH");
  std::string folders = search ? search : "";
  size_t start = 0;
  while (start <= folders.size()) {
    size_t end = folders.find(':', start);
    if (end == std::string::npos) end = folders.size();
    std::string folder = folders.substr(start, end - start);
    std::string candidate = (folder.empty() ? std::string(".") : folder) + "/" + name;
    if (IsExecutableFile(candidate)) return MakeAbsolute(candidate);
    start = end + 1;
  }
  return std::string();
}

class PosixProgramLocation final : public ProgramLocation {
 public:
  std::string GetProgramPath() override { return StartedAs().empty() ? RunningExecutable() : StartedAs(); }
};

}  // namespace

void SetProgramArguments(int argc, const char* const* argv) {
  Arguments().clear();
  for (int i = 1; i < argc; ++i) Arguments().emplace_back(argv[i] ? argv[i] : "");
  StartedAs() = argc > 0 ? FindStartedAs(argv[0]) : std::string();
}

std::string GetCommandLine() {
  std::string line;
  for (const std::string& argument : Arguments()) {
    if (!line.empty()) line += ' ';
    bool quote = argument.empty() || argument.find_first_of(" \t") != std::string::npos;
    if (quote) line += '"';
    line += argument;
    if (quote) line += '"';
  }
  return line;
}

uint32_t GetCurrentProcessId() { return static_cast<uint32_t>(::getpid()); }

template <>
ProgramLocation& Service<ProgramLocation>::Default() {
  static PosixProgramLocation location;
  return location;
}

}  // namespace platform
