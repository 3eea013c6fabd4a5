/*
 * Runs a program in a forked child whose standard streams are files in a temporary folder. The
 * parent polls the child against a deadline and kills it when that passes. The input is written
 * before the fork, and the outputs are read only after the child is reaped, when they are
 * complete.
 */
#include "tests/support/oracle_tool.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <thread>

#include "tests/support/nginx_server.h"
#include "tests/support/temp_dir.h"

namespace testing_support {

ToolRun RunOracleTool(const std::string& tool, const std::vector<std::string>& arguments,
                      const std::string& input, int timeout_seconds) {
  std::string program = FindProgram(tool);
  if (program.empty()) throw std::runtime_error(tool + " is not installed");
  // Input and outputs go through files: a tool that stops reading early, or
  // writes much, never blocks on a pipe.
  TempDir dir;
  WriteFile(dir.Join("in"), input);
  pid_t child = fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    int in = open(dir.Join("in").c_str(), O_RDONLY);
    int out = open(dir.Join("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err = open(dir.Join("err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // The parent sees 126 here, or 127 after a failed execv, as the tool's exit code, not as an
    // exception. _exit skips the exit handlers and stream buffers copied from the parent.
    if (in < 0 || out < 0 || err < 0) _exit(126);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  ToolRun run;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_seconds);
  int status = 0;
  while (waitpid(child, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(child, SIGKILL);
      // SIGKILL can't be ignored, so this blocking wait ends and leaves no zombie.
      waitpid(child, &status, 0);
      run.timed_out = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // -1 stands for a timeout or an end by a signal.
  run.exit_code = !run.timed_out && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.output = ReadFile(dir.Join("out"));
  run.error = ReadFile(dir.Join("err"));
  return run;
}

}  // namespace testing_support
