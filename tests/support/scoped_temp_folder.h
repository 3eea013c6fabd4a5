#pragma once
// Points the user's temporary folder at a test folder for the scope. POSIX
// programs read $TMPDIR, Windows programs $TMP (then $TEMP): all three are
// set, so the same fixture serves both, and a child's environment can be
// given the same names.
//
//   testing_support::ScopedTempFolder temp(dir.Join("tmp"));
//   for (const char* name : testing_support::kTempFolderVariables) env[name] = dir.Join("tmp");

#include <string>

#include "tests/support/scoped_env.h"

namespace testing_support {

inline constexpr const char* kTempFolderVariables[] = {"TMPDIR", "TMP", "TEMP"};

class ScopedTempFolder {
 public:
  explicit ScopedTempFolder(const std::string& folder) { Set(folder); }
  ScopedTempFolder(const ScopedTempFolder&) = delete;
  ScopedTempFolder& operator=(const ScopedTempFolder&) = delete;

  void Set(const std::string& folder) {
    for (const char* name : kTempFolderVariables) env_.Set(name, folder);
  }

 private:
  ScopedEnv env_;
};

}  // namespace testing_support
