// The Windows form of program_runner.cpp: the program started with
// CreateProcessW, its standard streams on files, its environment block made
// from the given variables. The exit code is taken modulo 256, as POSIX
// reports it, so tests compare the same numbers.
#include "tests/driver/program_runner.h"

#include <windows.h>

#include <algorithm>
#include <stdexcept>

#include "platform/win32/wide_text.h"
#include "tests/support/temp_dir.h"

namespace driver_testing {
namespace {

using platform::win32::Wide;

constexpr DWORD kTimeoutMs = 120 * 1000;

// One argument as the C runtime's command-line parser reads it back.
std::wstring Quoted(const std::wstring& argument) {
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) return argument;
  std::wstring out = L"\"";
  size_t backslashes = 0;
  for (wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, L'\\');
  return out + L"\"";
}

// A file handle the child inherits, closed here at scope end.
class Inherited {
 public:
  Inherited(const std::string& path, bool write) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    handle_ = CreateFileW(platform::win32::WidePath(path).c_str(), write ? GENERIC_WRITE : GENERIC_READ,
                          FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, write ? CREATE_ALWAYS : OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle_ == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot open " + path);
  }
  ~Inherited() { CloseHandle(handle_); }
  Inherited(const Inherited&) = delete;
  Inherited& operator=(const Inherited&) = delete;
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_ = INVALID_HANDLE_VALUE;
};

// The value of a variable of this process, if set.
bool Current(const wchar_t* name, std::wstring& value) {
  wchar_t buffer[32768];
  DWORD length = GetEnvironmentVariableW(name, buffer, 32768);
  if (length == 0 || length >= 32768) return false;
  value.assign(buffer, length);
  return true;
}

}  // namespace

RunResult RunProgram(const RunSpec& spec) {
  testing_support::TempDir io;
  std::string input = io.Join("stdin"), output = io.Join("stdout"), error = io.Join("stderr");
  testing_support::WriteFile(input, spec.input);

  // The given variables, and those a Windows program needs to run at all
  // (the system's folders, PATH) unless given.
  std::vector<std::wstring> entries;
  auto given = [&spec](const std::string& name) {
    return std::any_of(spec.environment.begin(), spec.environment.end(), [&](const auto& entry) {
      return CompareStringOrdinal(Wide(entry.first).c_str(), -1, Wide(name).c_str(), -1, TRUE) == CSTR_EQUAL;
    });
  };
  for (const char* passed : {"PATH", "SystemRoot", "windir", "SystemDrive", "COMSPEC", "TEMP", "TMP",
                             "USERPROFILE", "LOCALAPPDATA", "APPDATA"}) {
    std::wstring value;
    if (!given(passed) && Current(Wide(passed).c_str(), value))
      entries.push_back(Wide(passed) + L"=" + value);
  }
  for (const auto& [name, value] : spec.environment) entries.push_back(Wide(name) + L"=" + Wide(value));
  // The block is sorted by name, as Windows keeps it.
  std::sort(entries.begin(), entries.end(), [](const std::wstring& a, const std::wstring& b) {
    return CompareStringOrdinal(a.c_str(), -1, b.c_str(), -1, TRUE) == CSTR_LESS_THAN;
  });
  std::wstring block;
  for (const std::wstring& entry : entries) block += entry + L'\0';
  block += L'\0';

  std::wstring command_line = Quoted(Wide(spec.argv0.empty() ? spec.program : spec.argv0));
  for (const std::string& argument : spec.arguments) command_line += L" " + Quoted(Wide(argument));

  RunResult result;
  if (spec.unprivileged) return result;  // no unprivileged user here: such tests are left out
  PROCESS_INFORMATION info{};
  {
    Inherited in(input, false), out(output, true), err(error, true);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = spec.no_input ? nullptr : in.get();
    startup.hStdOutput = out.get();
    startup.hStdError = err.get();
    std::wstring program = platform::win32::WidePath(spec.program);
    std::wstring folder = platform::win32::WidePath(spec.folder);
    if (!CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, TRUE,
                        CREATE_UNICODE_ENVIRONMENT, block.data(),
                        spec.folder.empty() ? nullptr : folder.c_str(), &startup, &info))
      return result;
  }
  CloseHandle(info.hThread);
  result.pid = static_cast<int>(info.dwProcessId);
  if (WaitForSingleObject(info.hProcess, kTimeoutMs) == WAIT_OBJECT_0) {
    DWORD code = 0;
    GetExitCodeProcess(info.hProcess, &code);
    result.exit_code = static_cast<int>(code & 0xFF);
  } else {
    TerminateProcess(info.hProcess, 1);
    WaitForSingleObject(info.hProcess, 5000);
  }
  CloseHandle(info.hProcess);
  result.output = testing_support::ReadFile(output);
  result.error = testing_support::ReadFile(error);
  return result;
}

}  // namespace driver_testing
