/*
 * Starts a program with fork and execve, keeping its standard streams in temporary files rather
 * than pipes, so a child that writes a lot cannot block on a full pipe. The argument and
 * environment arrays and the user ids are prepared before the fork; the child only redirects,
 * changes folder and user, and executes. The parent polls under a deadline and reads the files
 * after waiting for the child.
 */
#include "tests/driver/program_runner.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <thread>

#include "tests/support/temp_dir.h"
#include "tests/support/unprivileged.h"

namespace driver_testing {
namespace {

constexpr int kTimeoutSeconds = 120;

}  // namespace

RunResult RunProgram(const RunSpec& spec) {
  testing_support::TempDir io;
  std::string input = io.Join("stdin"), output = io.Join("stdout"), error = io.Join("stderr");
  testing_support::WriteFile(input, spec.input);
  testing_support::WriteFile(output, "");
  testing_support::WriteFile(error, "");

  std::vector<std::string> environment;
  auto given = [&spec](const char* name) {
    for (const auto& entry : spec.environment)
      if (entry.first == name) return true;
    return false;
  };
  // A variable the caller gave wins over this process's own, so this step adds no second entry for
  // the name.
  for (const char* passed : {"PATH", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
    if (const char* value = std::getenv(passed); value && !given(passed))
      environment.push_back(std::string(passed) + "=" + value);
  for (const auto& [name, value] : spec.environment) environment.push_back(name + "=" + value);
  std::vector<std::string> arguments{spec.argv0.empty() ? spec.program : spec.argv0};
  arguments.insert(arguments.end(), spec.arguments.begin(), spec.arguments.end());
  // These pointers refer into the strings above, so both vectors must stay unchanged until execve.
  std::vector<char*> argv, envp;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);

  unsigned uid = 0, gid = 0;
  testing_support::UnprivilegedIds(uid, gid);
  pid_t child = fork();
  if (child < 0) return {};
  if (child == 0) {
    int in = open(input.c_str(), O_RDONLY);
    int out = open(output.c_str(), O_WRONLY | O_TRUNC);
    int err = open(error.c_str(), O_WRONLY | O_TRUNC);
    // Codes 120 to 123 tell which setup step failed and reach the caller as an ordinary exit code.
    // _exit skips the exit handlers and stdio buffers copied from the test process.
    if (in < 0 || out < 0 || err < 0) _exit(120);
    dup2(in, 0);
    if (spec.no_input) close(0);
    dup2(out, 1);
    dup2(err, 2);
    if (!spec.folder.empty() && chdir(spec.folder.c_str()) != 0) _exit(121);
    if (spec.unprivileged && geteuid() == 0) {
      // Groups and gid go first: after setuid the process no longer has the right to change them.
      if (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0) _exit(122);
    }
    execve(spec.program.c_str(), argv.data(), envp.data());
    _exit(123);
  }
  RunResult result;
  result.pid = child;
  int status = 0;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kTimeoutSeconds);
  while (true) {
    pid_t done = waitpid(child, &status, WNOHANG);
    if (done == child) break;
    if (done < 0 || std::chrono::steady_clock::now() > deadline) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      status = -1;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // An exit with 3 gives 3; a death by signal or a timeout gives -1.
  result.exit_code = status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.output = testing_support::ReadFile(output);
  result.error = testing_support::ReadFile(error);
  return result;
}

}  // namespace driver_testing
