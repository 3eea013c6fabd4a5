// The uninstaller and updater program (one program; a name holding "update"
// selects update mode). Its exit code is the entry point's result.

#include <string>

#include "driver/entry_point.h"
#include "platform/entry.h"
#include "platform/program.h"

int ProgramMain(int argc, char** argv) {
  platform::SetProgramArguments(argc, argv);
  std::string command_line = platform::GetCommandLine();
  return UninstallerMain(/*instance=*/nullptr, command_line.c_str());
}
