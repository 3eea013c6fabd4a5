#include "driver/relaunch.h"

#include "common/path_util.h"
#include "common/temp_folder.h"
#include "platform/launcher.h"
#include "platform/private_copy.h"
#include "platform/program.h"
#include "platform/ui.h"

bool Relaunch(const CCString& program_path, const CCString& program_file_name, const CCString& game_argument,
              bool quiet, bool silent) {
  try {
    CCString temp = PathUtil::GetTempFolder();
    if (temp.IsEmpty()) return false;

    CCString copy_base = PathUtil::GetBaseName(program_file_name);
    // Where a running copy cannot remove its own file (Windows), the copies
    // of earlier runs are still there: they go now.
    platform::RemoveLeftoverPrivateCopies(temp.GetText(), copy_base.GetText());
    copy_base.Append("-").AppendUInt(platform::GetCurrentProcessId());
    CCString copy_name = copy_base + ".exe";
    platform::PrivateCopy copy = platform::PrivateCopy::Make(program_path.GetText(), temp.GetText(),
                                                             copy_base.GetText(), copy_name.GetText());
    if (copy.IsEmpty()) return false;

    // Update mode never relaunches, so "-u" is never passed on.
    CCString command_line("\"");
    command_line.Append(copy.GetPath().c_str()).Append("\" ");
    if (quiet) command_line.Append("-q ");
    if (silent) command_line.Append("-s ");
    command_line.Append("\"").Append(game_argument).Append("\"");

    // The copy's current folder is the temporary folder, not its own, so
    // that it can remove its folder.
    if (!platform::CurrentProcessLauncher().HandOver(copy.GetPath().c_str(), command_line.GetText(),
                                                     temp.GetText(), copy.GetFolder().c_str()))
      return false;  // the copy and its folder go with `copy`
    copy.Keep();
    return true;
  } catch (...) {
    return false;  // any failure: run in place, silently
  }
}

bool RemoveRelaunchedCopy(const CCString& program_path) {
  CCString folder(platform::GetPrivateCopyFolder().c_str());
  if (folder.IsEmpty()) return false;
  CCString folder_name = PathUtil::GetFileName(folder);
  CCString expected = PathUtil::GetBaseName(PathUtil::GetFileName(program_path)) + "-";
  if (expected.GetLength() == 1 || !folder_name.StartsWith(expected.GetText())) return false;
  return platform::RemovePrivateCopy(program_path.GetText(), folder.GetText());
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
