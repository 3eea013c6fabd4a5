/*
 * Builds the help and version texts as plain strings; nothing is printed here. InformationText
 * compares the whole command line with the three accepted spellings and hands over to UsageText or
 * VersionText. UsageText puts the lines that depend on the program's name and mode in front of the
 * fixed option and exit-code table, then adds the platform's notes.
 */
#include "driver/usage_text.h"

#include "build_config.h"
#include "platform/usage_notes.h"

namespace {

// The options and the exit codes, after the opening lines; the system's
// own notes follow.
constexpr char kBody[] =
    "Options, only at the front and in this order:\n"
    "  -u          update the game instead of removing it\n"
    "  -q          quiet: ask nothing, and show no box when an uninstall fails\n"
    "  -s          silent: as -q, and show no box for an error that stops the\n"
    "              program (a failed update is shown whatever the options)\n"
    "  -h, --help  show this text (alone on the command line)\n"
    "  --version   show the version (alone on the command line)\n"
    "\n"
    "Exit codes (the system shows them modulo 256: -1 as 255, -4 as 252):\n"
    "   0  done, or the user answered No\n"
    "  -1  \"Uninstaller.ini\" is missing (plug-in versions 84 to 142)\n"
    "  -2  the plug-in is older than version 84\n"
    "  -3  no game folder given and none found from the program's path\n"
    "  -4  an error stopped the program\n"
    "  any other: the plug-in's own result\n"
    "\n";

}  // namespace

std::string UsageText(std::string_view program_name, bool update) {
  // A string_view cannot be joined to a literal with +, so the name is copied into a string first.
  std::string name(program_name);
  std::string text = "usage: " + name + " [-u] [-q] [-s] [GAME-FOLDER]\n";
  text += "       " + name + " -h | --help | --version\n\n";
  // The mode changes only this description; the synopsis above and the option table are the same
  // for both.
  if (update) {
    text +=
        "Updates the game in GAME-FOLDER through the maker's plug-in (its name\n"
        "holds \"update\": -u is implied). Without GAME-FOLDER the game is the\n"
        "program's own folder.\n";
  } else {
    text +=
        "Removes the game in GAME-FOLDER through the maker's plug-in, after asking;\n"
        "with -u it updates the game instead. Without GAME-FOLDER the game is the\n"
        "program's own folder, and a removal goes on from a copy of the program in\n"
        "the temporary folder.\n";
  }
  text +=
      "The plug-in (npvtxact.dll) is taken from beside the program, its registered\n"
      "folder or the per-user folder; when it is missing or older than the update\n"
      "server's, a signed package is downloaded, verified and installed first.\n\n";
  // kBody ends with an empty line, so the platform's notes start as a paragraph of their own.
  return text + kBody + std::string(platform::UsageNotes());
}

std::string VersionText(std::string_view program_name) {
  return std::string(program_name) + " " + build_config::kVersion + "\n";
}

// The match is exact and case-sensitive: "-q --help" or "--help " with a trailing space gives the
// empty string.
std::string InformationText(std::string_view command_line, std::string_view program_name, bool update) {
  if (command_line == "-h" || command_line == "--help") return UsageText(program_name, update);
  if (command_line == "--version") return VersionText(program_name);
  // Empty can only mean "no such request", since both texts always hold at least a newline.
  return "";
}
