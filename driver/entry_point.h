#pragma once
// The program's entry point: options, run mode, the plug-in's version gates,
// confirmation, the plug-in call with its progress dialog, and the report.
//
// Command line: [-u] [-q] [-s] game-folder (options only at the front, in
// that order; a program whose file name contains "update" updates). A whole
// command line of "-h", "--help" or "--version" prints the usage text or
// the version on standard output and gives 0 (driver/usage_text.h).
//
// A relaunched copy removes itself and its private folder as it ends
// (RemoveRelaunchedCopy).
//
// Exit codes:
//    0  the relaunched copy was started, the user answered No, or the
//       plug-in returned 0
//   -1  "Uninstaller.ini" is missing (plug-in versions 84 to 142)
//   -2  the plug-in is older than version 84
//   -3  no game argument and no folder derivable from the program's path
//   -4  an error stopped the program (shown in an "Error" box unless silent)
//   any other: the plug-in's own result

// `instance` is unused on POSIX; `command_line` holds the arguments after the
// program name (platform::GetCommandLine).
int UninstallerMain(void* instance, const char* command_line);
