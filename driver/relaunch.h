#pragma once
// The two additions to the entry point for uninstalling from the game folder.
//
// Relaunch: an uninstall started without a game argument copies the program
// into the temporary folder and hands the work to that copy, so that no file
// of the game folder is in use while the plug-in removes it:
//   /games/sky/uninstaller in process 4242
//     => copy $TMPDIR/uninstaller-4242.exe, started in $TMPDIR as
//        "$TMPDIR/uninstaller-4242.exe" -q "/games/sky/"
//
// Game-info file: plug-ins of versions 84 to 142 take the text of the game
// folder's "Uninstaller.ini" in place of the folder.

#include "common/cc_string.h"

// True when the copy was started (the program then ends with 0). Never
// throws: every failure gives false and the program runs in place.
bool Relaunch(const CCString& program_path, const CCString& program_file_name, const CCString& game_argument,
              bool quiet, bool silent);

// Replaces `game_argument` by the content of its "Uninstaller.ini" and
// returns true; without the file shows "Unable to locate the game info" and
// returns false (exit code -1). Passes on cc::File::Exception from reading.
bool ReadGameInfo(CCString& game_argument);
