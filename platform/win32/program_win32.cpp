#include "platform/program.h"

#include <windows.h>
// windows.h names GetCommandLineW so; the name here is the interface's.
#undef GetCommandLine

#include <string>
#include <vector>

#include "platform/win32/wide_text.h"

namespace platform {
namespace {

std::vector<std::string>& Arguments() {
  static std::vector<std::string> arguments;
  return arguments;
}

// The text after the program's name, by the rule the C runtime applies to
// the first word: a quoted name up to its closing quote, an unquoted one up
// to the first space or tab; the spaces and tabs after it go too.
//   "C:\Games\Sky Lands\uninstall.exe" -q "C:\Games\Sky Lands\"  => -q "C:\Games\Sky Lands\"
//   uninstall.exe<TAB>  -u                                         => -u
std::wstring AfterProgramName(const wchar_t* line) {
  const wchar_t* p = line ? line : L"";
  if (*p == L'"') {
    ++p;
    while (*p && *p != L'"') ++p;
    if (*p == L'"') ++p;
  } else {
    while (*p && *p != L' ' && *p != L'\t') ++p;
  }
  while (*p == L' ' || *p == L'\t') ++p;
  return p;
}

// The program's own file, asked of the system with a buffer of 1024
// characters; a longer path cannot be told.
class Win32ProgramLocation final : public ProgramLocation {
 public:
  std::string GetProgramPath() override {
    wchar_t buffer[1024];
    DWORD length = ::GetModuleFileNameW(nullptr, buffer, 1024);
    if (length == 0 || length >= 1024) return std::string();
    return win32::Narrow(std::wstring_view(buffer, length));
  }
};

}  // namespace

// Kept as on POSIX. The command line itself is the system's, which keeps
// the caller's quoting exactly as it was typed.
void SetProgramArguments(int argc, const char* const* argv) {
  Arguments().clear();
  for (int i = 1; i < argc; ++i) Arguments().emplace_back(argv[i] ? argv[i] : "");
}

std::string GetCommandLine() { return win32::Narrow(AfterProgramName(::GetCommandLineW())); }

uint32_t GetCurrentProcessId() { return static_cast<uint32_t>(::GetCurrentProcessId()); }

template <>
ProgramLocation& Service<ProgramLocation>::Default() {
  static Win32ProgramLocation location;
  return location;
}

}  // namespace platform
