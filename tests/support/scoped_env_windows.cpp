// The Windows form of scoped_env.cpp. The process's environment block
// (GetEnvironmentVariableW) and the C runtime's copies of it (getenv,
// _wgetenv) are separate: both change, so that code reading either sees
// the test's values.
#include "tests/support/scoped_env.h"

#include <windows.h>

#include <cstdlib>

#include "platform/win32/wide_text.h"

namespace testing_support {

std::optional<std::string> ScopedEnv::Current(const std::string& name) {
  std::wstring wide_name = platform::win32::Wide(name);
  DWORD size = GetEnvironmentVariableW(wide_name.c_str(), nullptr, 0);
  if (size == 0) {
    // An empty value still exists.
    if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
    return std::string();
  }
  std::wstring value(size, L'\0');
  DWORD length = GetEnvironmentVariableW(wide_name.c_str(), value.data(), size);
  value.resize(length);
  return platform::win32::Narrow(value);
}

void ScopedEnv::Apply(const std::string& name, const std::optional<std::string>& value) {
  std::wstring wide_name = platform::win32::Wide(name);
  std::wstring wide_value = value ? platform::win32::Wide(*value) : std::wstring();
  SetEnvironmentVariableW(wide_name.c_str(), value ? wide_value.c_str() : nullptr);
  // The C runtime removes a variable set to an empty value, so an empty
  // value is in the process's block only.
  _wputenv_s(wide_name.c_str(), wide_value.c_str());
  if (value && value->empty()) SetEnvironmentVariableW(wide_name.c_str(), L"");
}

}  // namespace testing_support
