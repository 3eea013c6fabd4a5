// The windowless program's entry point on Windows: the wide arguments the
// C runtime split from GetCommandLineW, converted to UTF-8.
#include <windows.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/entry.h"
#include "platform/win32/wide_text.h"

int WINAPI wWinMain(HINSTANCE /*instance*/, HINSTANCE /*previous*/, PWSTR /*command_line*/, int /*show*/) {
  std::vector<std::string> arguments;
  for (int i = 0; i < __argc; ++i) arguments.push_back(platform::win32::Narrow(__wargv[i]));
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  return ProgramMain(static_cast<int>(arguments.size()), argv.data());
}
