/*
 * Each fake implements one platform interface and holds a ScopedOverride built from itself, so it
 * stands in for as long as the object lives. Its override hands back the value given at
 * construction, whatever the arguments. The launcher and the version fake also record their calls
 * in a public member, which the test reads afterwards.
 */
#pragma once
// Fakes for the program's own path, the hand-over to a copy and the system
// version; each is installed for the scope of the object.
//
//   testing_support::FakeProgramPath path("/games/sky/uninstaller");
//   testing_support::RecordingLauncher launcher(true);   // "started"
//   testing_support::FakeSystemVersion version(5);

#include <string>
#include <vector>

#include "platform/launcher.h"
#include "platform/program.h"
#include "platform/system_version.h"

namespace testing_support {

class FakeProgramPath final : public platform::ProgramLocation {
 public:
  explicit FakeProgramPath(std::string path) : path_(std::move(path)), use_(*this) {}
  std::string GetProgramPath() override { return path_; }

 private:
  std::string path_;
  // Declared after path_, so it is constructed last and destroyed first: path_ is still alive when
  // the override ends.
  platform::ScopedOverride<platform::ProgramLocation> use_;
};

struct RecordedHandOver {
  std::string application;
  std::string command_line;
  std::string folder;
  std::string private_folder;
};

class RecordingLauncher final : public platform::ProcessLauncher {
 public:
  explicit RecordingLauncher(bool result) : result_(result), use_(*this) {}
  bool HandOver(const char* application, const char* command_line, const char* folder,
                const char* private_folder) override {
    // A null argument is recorded as "", since a std::string must not be built from a null
    // pointer; a test cannot tell the two apart.
    calls.push_back({application ? application : "", command_line ? command_line : "", folder ? folder : "",
                     private_folder ? private_folder : ""});
    return result_;
  }
  std::vector<RecordedHandOver> calls;

 private:
  bool result_;
  platform::ScopedOverride<platform::ProcessLauncher> use_;
};

class FakeSystemVersion final : public platform::SystemVersion {
 public:
  explicit FakeSystemVersion(int major) : major_(major), use_(*this) {}
  int GetMajorVersion() override {
    ++queries;
    return major_;
  }
  int queries = 0;

 private:
  int major_;
  platform::ScopedOverride<platform::SystemVersion> use_;
};

}  // namespace testing_support
