#include "driver/relaunch.h"

#include "common/path_util.h"
#include "common/temp_folder.h"
#include "platform/launcher.h"
#include "platform/program.h"
#include "platform/ui.h"

bool Relaunch(const CCString& program_path, const CCString& program_file_name, const CCString& game_argument,
              bool quiet, bool silent) {
  try {
    CCString temp = PathUtil::GetTempFolder();
    if (temp.IsEmpty()) return false;

    CCString copy_name = PathUtil::GetBaseName(program_file_name);
    copy_name.Append("-").AppendUInt(platform::GetCurrentProcessId()).Append(".exe");
    CCString copy_path = PathUtil::Combine(temp, copy_name);
    if (!PathUtil::CopyFileTo(program_path, copy_path)) return false;

    // Update mode never relaunches, so "-u" is never passed on.
    CCString command_line("\"");
    command_line.Append(copy_path).Append("\" ");
    if (quiet) command_line.Append("-q ");
    if (silent) command_line.Append("-s ");
    command_line.Append("\"").Append(game_argument).Append("\"");

    return platform::CurrentProcessLauncher().HandOver(copy_path.GetText(), command_line.GetText(),
                                                       temp.GetText());
  } catch (...) {
    return false;  // any failure: run in place, silently
  }
}

bool ReadGameInfo(CCString& game_argument) {
  CCString file = PathUtil::Combine(game_argument, "Uninstaller.ini");
  if (!PathUtil::FileExists(file)) {
    platform::CurrentUserInterface().ShowMessage("Unable to locate the game info", "Error",
                                                 platform::MessageButtons::kOk);
    return false;
  }
  game_argument = PathUtil::ReadWholeFile(file);
  return true;
}
