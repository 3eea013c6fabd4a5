// The uninstaller and updater program (one program; a name holding "update"
// selects update mode). Its exit code is the entry point's result.

#include <string>

#include "common/stage_times.h"
#include "driver/entry_point.h"
#include "platform/program.h"

int main(int argc, char** argv) {
  StageTime stage("main");
  platform::SetProgramArguments(argc, argv);
  std::string command_line = platform::GetCommandLine();
  return UninstallerMain(/*instance=*/nullptr, command_line.c_str());
}
