#include "platform/launcher.h"

#include <windows.h>

#include <cwchar>
#include <string>

#include "platform/private_copy.h"
#include "platform/win32/wide_text.h"

namespace platform {
namespace {

// This process's environment as a block for CreateProcessW, with the private
// folder's variable set to `private_folder` (left out when empty). Names are
// compared without regard to letter case, as Windows does.
std::wstring EnvironmentBlock(const char* private_folder) {
  std::wstring prefix = win32::Wide(kPrivateCopyFolderVariable) + L"=";
  std::wstring block;
  wchar_t* strings = ::GetEnvironmentStringsW();
  for (const wchar_t* entry = strings; entry && *entry; entry += std::wcslen(entry) + 1) {
    if (::_wcsnicmp(entry, prefix.c_str(), prefix.size()) == 0) continue;
    block.append(entry);
    block.push_back(L'\0');
  }
  if (strings) ::FreeEnvironmentStringsW(strings);
  if (private_folder && *private_folder) {
    block += prefix + win32::WidePath(private_folder);
    block.push_back(L'\0');
  }
  if (block.empty()) block.push_back(L'\0');
  block.push_back(L'\0');  // the block ends with an empty entry
  return block;
}

class CreateProcessLauncher final : public ProcessLauncher {
 public:
  bool HandOver(const char* application, const char* command_line, const char* folder,
                const char* private_folder) override {
    std::wstring program = win32::WidePath(application ? application : "");
    if (program.empty()) return false;
    // CreateProcessW may write into the command line: a copy of its own.
    std::wstring line = win32::Wide(command_line ? command_line : "");
    std::wstring current = folder && *folder ? win32::WidePath(folder) : std::wstring();
    std::wstring environment = EnvironmentBlock(private_folder);

    auto start = [&](DWORD flags) {
      STARTUPINFOW startup{};
      startup.cb = sizeof startup;
      PROCESS_INFORMATION process{};
      if (!::CreateProcessW(program.c_str(), line.empty() ? nullptr : line.data(), nullptr, nullptr,
                            /*bInheritHandles=*/FALSE, flags | CREATE_UNICODE_ENVIRONMENT, environment.data(),
                            current.empty() ? nullptr : current.c_str(), &startup, &process))
        return false;
      ::CloseHandle(process.hThread);
      ::CloseHandle(process.hProcess);
      return true;
    };
    // Out of the caller's job, so the copy is not ended with it.
    if (start(CREATE_BREAKAWAY_FROM_JOB | NORMAL_PRIORITY_CLASS)) return true;
    // Inside a job that does not allow breaking away, asking to is refused
    // with access denied: the copy then starts inside that job.
    if (::GetLastError() != ERROR_ACCESS_DENIED) return false;
    return start(NORMAL_PRIORITY_CLASS);
  }
};

}  // namespace

template <>
ProcessLauncher& Service<ProcessLauncher>::Default() {
  static CreateProcessLauncher launcher;
  return launcher;
}

}  // namespace platform
