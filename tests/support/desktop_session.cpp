#include "tests/support/desktop_session.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string_view>
#include <thread>

namespace testing_support {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kToolTimeoutMs = 20000;
constexpr int kPollMs = 50;
constexpr int kStartTimeoutMs = 15000;
// A window that has been drawn has its text's shades; a blank one a colour
// or two.
constexpr long kDrawnColours = 16;

std::string Required(const std::string& program, const std::string& package) {
  std::string path = FindProgram(program);
  if (path.empty()) throw std::runtime_error(program + " is not installed (Debian's " + package + ")");
  return path;
}

// An extended regular expression (xdotool's) that matches `text` alone.
std::string Exactly(const std::string& text) {
  std::string pattern = "^";
  for (char c : text) {
    if (std::string_view(".[]()*+?{}|^$\\").find(c) != std::string_view::npos) pattern += '\\';
    pattern += c;
  }
  return pattern + "$";
}

bool Elapsed(Clock::time_point start, int ms) { return Clock::now() - start > std::chrono::milliseconds(ms); }

void Pause() { std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs)); }

}  // namespace

bool RunningInCi() {
  const char* ci = std::getenv("CI");
  return ci && std::string(ci) == "true";
}

bool StartDesktop(std::unique_ptr<DesktopSession>& session, std::string& why) {
  try {
    session = std::make_unique<DesktopSession>();
    return true;
  } catch (const std::exception& e) {
    why = e.what();
    return false;
  }
}

bool SkipsWithout(const std::string& why) {
  return why.find("not installed") != std::string::npos && !RunningInCi();
}

std::string ScreenshotFolder() { return CC_SCREENSHOT_DIR; }

std::string DesktopModuleOfThisBuild() { return CC_DESKTOP_MODULE; }

DesktopSession::DesktopSession() {
  std::string xvfb = Required("Xvfb", "xvfb");
  Required("xdotool", "xdotool");
  Required("import", "imagemagick");
  std::string module = DesktopModuleOfThisBuild();
  if (module.empty() || !Exists(module))
    throw std::runtime_error("the GTK module is not installed in this build (Debian's libgtk-3-dev)");
  // -displayfd: Xvfb takes a free display number and writes it to its
  // standard output once it accepts clients. -noreset: by default the server
  // resets when its last client leaves, and a program that connects during
  // the reset (the next row's, on a busy machine) finds no display.
  server_ = std::make_unique<ChildProcess>(
      std::vector<std::string>{"/bin/sh", "-c",
                               "exec '" + xvfb +
                                   "' -displayfd 1 -noreset -nolisten tcp -screen 0 1024x768x24 2>'" +
                                   dir_.Join("xvfb.log") + "'"},
      dir_.path());
  try {
    display_ = ":" + server_->ReadLine(kStartTimeoutMs);
  } catch (const std::exception& e) {
    throw std::runtime_error(std::string("Xvfb did not start: ") + e.what() + "; " +
                             ReadFile(dir_.Join("xvfb.log")));
  }
}

DesktopSession::~DesktopSession() = default;

std::vector<std::pair<std::string, std::string>> DesktopSession::ProgramEnvironment() const {
  const char* leak_options = std::getenv("LSAN_OPTIONS");
  std::string leaks = leak_options && *leak_options ? std::string(leak_options) + ":" : "";
  leaks += "suppressions=" CC_GTK_LEAK_SUPPRESSIONS ":print_suppressions=0";
  // GDK_BACKEND: GTK would try a Wayland session of the desktop the tests
  // run on before the X display.
  return {{"DISPLAY", display_},
          {"GDK_BACKEND", "x11"},
          {"VELTRANE_UI_MODULE", DesktopModuleOfThisBuild()},
          {"LSAN_OPTIONS", leaks}};
}

// Runs a tool on this display and returns its standard output; a tool that
// does not end in time is killed.
std::string DesktopSession::Tool(const std::vector<std::string>& arguments, int* status) const {
  std::vector<std::string> command{"/usr/bin/env", "DISPLAY=" + display_};
  command.insert(command.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& argument : command) argv.push_back(argument.data());
  argv.push_back(nullptr);
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) return "";
  pid_t child = fork();
  if (child == 0) {
    dup2(out[1], 1);
    int null_fd = open("/dev/null", O_RDWR);
    dup2(null_fd, 0);
    dup2(null_fd, 2);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(out[1]);
  std::string output;
  auto start = Clock::now();
  while (child > 0 && !Elapsed(start, kToolTimeoutMs)) {
    pollfd item{out[0], POLLIN, 0};
    if (poll(&item, 1, kPollMs) <= 0) continue;
    char buffer[4096];
    ssize_t n = read(out[0], buffer, sizeof buffer);
    if (n <= 0) break;
    output.append(buffer, static_cast<size_t>(n));
  }
  close(out[0]);
  int result = -1;
  if (child > 0) {
    if (waitpid(child, &result, WNOHANG) == 0) {
      kill(child, SIGKILL);
      waitpid(child, &result, 0);
    }
  }
  if (status) *status = WIFEXITED(result) ? WEXITSTATUS(result) : -1;
  return output;
}

std::string DesktopSession::WaitForWindow(const std::string& title, int timeout_ms) const {
  auto start = Clock::now();
  do {
    std::string found = Tool({"xdotool", "search", "--onlyvisible", "--name", Exactly(title)});
    size_t end = found.find('\n');
    if (end != std::string::npos && end > 0) return found.substr(0, end);
    Pause();
  } while (!Elapsed(start, timeout_ms));
  return "";
}

bool DesktopSession::WaitUntilGone(const std::string& title, int timeout_ms) const {
  auto start = Clock::now();
  do {
    if (Tool({"xdotool", "search", "--onlyvisible", "--name", Exactly(title)}).empty()) return true;
    Pause();
  } while (!Elapsed(start, timeout_ms));
  return false;
}

bool DesktopSession::PressKeys(const std::string& window, const std::string& keys) const {
  int status = -1;
  Tool({"xdotool", "windowfocus", "--sync", window, "key", "--clearmodifiers", keys}, &status);
  return status == 0;
}

std::pair<int, int> DesktopSession::WindowSize(const std::string& window) const {
  std::string shell = Tool({"xdotool", "getwindowgeometry", "--shell", window});
  auto value = [&shell](const std::string& name) {
    size_t at = shell.find(name + "=");
    return at == std::string::npos
               ? 0
               : static_cast<int>(std::strtol(shell.c_str() + at + name.size() + 1, nullptr, 10));
  };
  return {value("WIDTH"), value("HEIGHT")};
}

// A window can be on the screen before the toolkit has drawn it: taken again
// until it shows more than a blank.
bool DesktopSession::SaveScreenshot(const std::string& window, const std::string& name) const {
  std::filesystem::create_directories(ScreenshotFolder());
  std::string path = ScreenshotFolder() + "/" + name;
  auto start = Clock::now();
  do {
    int status = -1;
    Tool({"import", "-window", window, path}, &status);
    if (status == 0) {
      std::string colours = Tool({"identify", "-format", "%k", path});
      if (std::strtol(colours.c_str(), nullptr, 10) > kDrawnColours) return true;
    }
    Pause();
  } while (!Elapsed(start, kWindowWaitMs));
  return false;
}

}  // namespace testing_support
