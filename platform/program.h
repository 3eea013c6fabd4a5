#pragma once
// The running program: its arguments, its command line, its process id and
// its own path. The path can be replaced in tests (ProgramLocation).

#include <cstdint>
#include <string>

#include "platform/service.h"

namespace platform {

// Keeps the program's arguments; main() calls it before anything else. The
// program's path is worked out here, before the current folder can change.
void SetProgramArguments(int argc, const char* const* argv);

// The arguments after the program name, joined by single spaces; an argument
// that is empty or holds a space or tab is put in double quotes:
//   uninstaller -q "/games/sky lands/"   => -q "/games/sky lands/"
std::string GetCommandLine();

uint32_t GetCurrentProcessId();

class ProgramLocation {
 public:
  virtual ~ProgramLocation() = default;
  // The absolute UTF-8 path the program was started as (a symbolic link
  // keeps its own name); "" when it cannot be found.
  virtual std::string GetProgramPath() = 0;
};

template <>
ProgramLocation& Service<ProgramLocation>::Default();

inline std::string GetProgramPath() { return Service<ProgramLocation>::Get().GetProgramPath(); }

}  // namespace platform
