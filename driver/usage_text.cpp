#include "driver/usage_text.h"

#include "build_config.h"

namespace {

// The options, the exit codes and the environment, after the opening lines.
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
    "\n"
    "Environment:\n"
    "  http_proxy, HTTP_PROXY    the proxy (host[:port]) if the registry names none\n"
    "  no_proxy, NO_PROXY        hosts reached without that proxy: comma-separated\n"
    "                            names or suffixes, optional :port, \"*\" for all\n"
    "  VELTRANE_REGISTRY         the registry file\n"
    "                            (default $XDG_CONFIG_HOME/Veltrane/registry.reg)\n"
    "  XDG_CONFIG_HOME           default ~/.config\n"
    "  XDG_DATA_HOME             holds the per-user folder Veltrane\n"
    "                            (default ~/.local/share)\n"
    "  TMPDIR                    the temporary folder (default /tmp)\n"
    "  VELTRANE_UI               \"terminal\" or \"gtk\": the boxes' and progress's form\n"
    "  VELTRANE_UI_MODULE        the windows' module, an absolute path\n"
    "  DISPLAY, WAYLAND_DISPLAY  the display for the windows\n"
    "  TERM                      \"dumb\": the progress as plain lines\n"
    "  XDG_STATE_HOME            holds the log Veltrane/log.txt (default ~/.local/state)\n"
    "  VELTRANE_LOG              \"stderr\": copy the log to standard error as well\n"
    "  VELTRANE_STAGE_TIMES      \"1\": log each stage's monotonic times (benchmarks)\n"
    "\n"
    "Log: each run notes its update check (requests, answers, the trust and\n"
    "signature decisions, the copy chosen and why) in\n"
    "$XDG_STATE_HOME/Veltrane/log.txt; above 1 MiB it becomes log.txt.old.\n";

}  // namespace

std::string UsageText(std::string_view program_name, bool update) {
  std::string name(program_name);
  std::string text = "usage: " + name + " [-u] [-q] [-s] [GAME-FOLDER]\n";
  text += "       " + name + " -h | --help | --version\n\n";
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
  return text + kBody;
}

std::string VersionText(std::string_view program_name) {
  return std::string(program_name) + " " + build_config::kVersion + "\n";
}

std::string InformationText(std::string_view command_line, std::string_view program_name, bool update) {
  if (command_line == "-h" || command_line == "--help") return UsageText(program_name, update);
  if (command_line == "--version") return VersionText(program_name);
  return "";
}
