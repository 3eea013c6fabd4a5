#pragma once
// What the program prints when its whole command line is "-h", "--help" or
// "--version": the usage text or the version, on standard output, exit 0.
// The program names itself by the name it runs under:
//
//   UsageText("updater", true)     => "usage: updater [-u] [-q] [-s] [GAME-FOLDER]\n..."
//   VersionText("uninstaller")     => "uninstaller 0.1.0\n"

#include <string>
#include <string_view>

// The text for `command_line` when it asks for help or the version, else "".
// `update` is the mode the program's name selects.
std::string InformationText(std::string_view command_line, std::string_view program_name, bool update);

std::string UsageText(std::string_view program_name, bool update);
std::string VersionText(std::string_view program_name);
