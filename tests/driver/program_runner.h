#pragma once
// Runs a real program in a child process with a given environment, current
// folder and standard input, and collects its exit code and output. The
// child may drop root first, so that file permissions apply.
//
//   RunSpec spec;
//   spec.program = "/tmp/x/game/uninstaller";
//   spec.arguments = {"-q", "/tmp/x/sky/"};
//   spec.environment = {{"PLG_RECORD", "/tmp/x/record"}};
//   RunResult result = RunProgram(spec);   // result.exit_code, result.error

#include <string>
#include <utility>
#include <vector>

namespace driver_testing {

struct RunSpec {
  std::string program;
  std::string argv0;  // empty: the program path
  std::vector<std::string> arguments;
  // The whole environment of the child, besides PATH and the sanitizer
  // settings, which are passed on unless set here.
  std::vector<std::pair<std::string, std::string>> environment;
  std::string folder;     // current folder; empty keeps the test's
  std::string input;      // standard input
  bool no_input = false;  // standard input closed instead
  bool unprivileged = false;
};

struct RunResult {
  int exit_code = -1;  // 0..255, or -1 when the child did not exit normally
  int pid = 0;
  std::string output;  // standard output
  std::string error;   // standard error
};

RunResult RunProgram(const RunSpec& spec);

}  // namespace driver_testing
