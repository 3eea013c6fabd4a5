#pragma once
// The two additions to the entry point for uninstalling from the game folder.
//
// Relaunch: an uninstall started without a game argument copies the program
// into a new private folder in the temporary folder and hands the work to
// that copy, so that no file of the game folder is in use while the plug-in
// removes it. The temporary folder is shared with every user: the private
// folder keeps their files away from the copy (it finds no planted plug-in
// beside itself), and the copy removes itself and the folder when it ends.
//   /games/sky/uninstaller in process 4242
//     => copy $TMPDIR/uninstaller-4242-Xy3kQz/uninstaller-4242.exe, started
//        in $TMPDIR as "<copy>" -q "/games/sky/"
//
// Game-info file: plug-ins of versions 84 to 142 take the text of the game
// folder's "Uninstaller.ini" in place of the folder.

#include "common/cc_string.h"

// True when the copy was started (the program then ends with 0). Never
// throws: every failure gives false and the program runs in place.
bool Relaunch(const CCString& program_path, const CCString& program_file_name, const CCString& game_argument,
              bool quiet, bool silent);

// For the relaunched copy as it ends: removes its own file and its private
// folder, named by the program that started it. Nothing happens unless the
// program lies directly in that folder, the folder is the running user's own
// and owner-only, and its name is the copy's name followed by "-" (so no
// setting can make a program in a game folder delete itself). True when the
// copy was removed.
bool RemoveRelaunchedCopy(const CCString& program_path);

// Replaces `game_argument` by the content of its "Uninstaller.ini" and
// returns true; without the file shows "Unable to locate the game info" and
// returns false (exit code -1). Passes on cc::File::Exception from reading.
bool ReadGameInfo(CCString& game_argument);
