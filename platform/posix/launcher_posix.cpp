#include "platform/launcher.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/posix/native_path.h"
#include "platform/private_copy.h"

namespace platform {
namespace {

// Splits a command line into arguments: spaces and tabs separate, double
// quotes group and are removed ("" is an empty argument).
std::vector<std::string> SplitCommandLine(const char* line) {
  std::vector<std::string> arguments;
  std::string current;
  bool in_word = false, quoted = false;
  for (const char* p = line ? line : ""; *p; ++p) {
    char c = *p;
    if (c == '"') {
      quoted = !quoted;
      in_word = true;
    } else if ((c == ' ' || c == '\t') && !quoted) {
      if (in_word) arguments.push_back(current);
      current.clear();
      in_word = false;
    } else {
      current += c;
      in_word = true;
    }
  }
  if (in_word) arguments.push_back(current);
  return arguments;
}

// This process's environment with the private folder's variable set to
// `private_folder` (left out when empty).
std::vector<std::string> CopyEnvironment(const char* private_folder) {
  std::string prefix = std::string(kPrivateCopyFolderVariable) + "=";
  std::vector<std::string> environment;
  for (char** entry = environ; entry && *entry; ++entry)
    if (std::strncmp(*entry, prefix.c_str(), prefix.size()) != 0) environment.emplace_back(*entry);
  if (private_folder && *private_folder) environment.push_back(prefix + NativePath(private_folder));
  return environment;
}

std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  pointers.reserve(texts.size() + 1);
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

class ExecLauncher final : public ProcessLauncher {
 public:
  bool HandOver(const char* application, const char* command_line, const char* folder,
                const char* private_folder) override {
    std::vector<std::string> arguments = SplitCommandLine(command_line);
    std::string program = NativePath(application);
    if (program.empty()) return false;
    if (arguments.empty()) arguments.push_back(program);
    std::vector<char*> argv = Pointers(arguments);
    std::vector<std::string> environment = CopyEnvironment(private_folder);
    std::vector<char*> envp = Pointers(environment);

    // Keep the current folder so a failed exec changes nothing.
    int previous = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder && *folder && ::chdir(NativePath(folder).c_str()) != 0) {
      if (previous >= 0) ::close(previous);
      return false;
    }
    // Output still buffered would be lost with the process image; a stream
    // that cannot be flushed loses it either way.
    (void)std::fflush(nullptr);
    ::execve(program.c_str(), argv.data(), envp.data());
    if (previous >= 0) {
      if (::fchdir(previous) != 0) {
        // The old folder is gone; the program goes on where it stands.
      }
      ::close(previous);
    }
    return false;
  }
};

}  // namespace

template <>
ProcessLauncher& Service<ProcessLauncher>::Default() {
  static ExecLauncher launcher;
  return launcher;
}

}  // namespace platform
