// The terminal user interface in a real pseudo-terminal: the test program
// asks its question, the test types the answer and Ctrl-C through the
// terminal, and checks the bytes that reached the screen.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/text_count.h"

namespace {

using testing_support::Count;

constexpr int kTimeoutMs = 20000;  // per expected output; never reached when all is well

// progress_demo running on the slave side of a new pseudo-terminal, as the
// session leader with it as its controlling terminal, so that a typed 0x03
// becomes SIGINT for it.
class PtyProgram {
 public:
  // `term` is the child's TERM; `columns` the terminal's width.
  explicit PtyProgram(const std::vector<std::string>& arguments, int columns = 100,
                      const std::string& term = "xterm") {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
    std::string slave_name = ptsname(master_);
    struct winsize size = {};
    size.ws_col = static_cast<unsigned short>(columns);
    size.ws_row = 30;
    ioctl(master_, TIOCSWINSZ, &size);
    std::vector<std::string> copies = arguments;
    std::string program = PROGRESS_DEMO_PATH;
    std::vector<char*> argv{program.data()};
    for (auto& argument : copies) argv.push_back(argument.data());
    argv.push_back(nullptr);
    child_ = fork();
    if (child_ == 0) {
      setsid();
      int slave = open(slave_name.c_str(), O_RDWR);
      if (slave < 0) _exit(126);
      ioctl(slave, TIOCSCTTY, 0);
      dup2(slave, 0);
      dup2(slave, 1);
      dup2(slave, 2);
      if (slave > 2) close(slave);
      signal(SIGINT, SIG_DFL);
      setenv("TERM", term.c_str(), 1);
      setenv("VELTRANE_UI", "terminal", 1);
      execv(program.c_str(), argv.data());
      _exit(127);
    }
  }

  ~PtyProgram() {
    if (child_ > 0 && !reaped_) {
      kill(child_, SIGKILL);
      waitpid(child_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
  }

  bool started() const { return master_ >= 0 && child_ > 0; }
  const std::string& screen() const { return screen_; }

  // Reads until `text` appears at or after `from` (npos: anywhere after what
  // was read so far); false on time-out or end of output.
  bool WaitFor(const std::string& text, size_t from = std::string::npos) {
    size_t start = from == std::string::npos ? screen_.size() : from;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kTimeoutMs);
    while (screen_.find(text, start) == std::string::npos) {
      if (std::chrono::steady_clock::now() > deadline || !ReadSome(100)) return false;
    }
    return true;
  }

  void Type(const std::string& bytes) const {
    ssize_t n = write(master_, bytes.data(), bytes.size());
    EXPECT_EQ(static_cast<ssize_t>(bytes.size()), n);
  }

  // Reads to the end of the output and returns the child's wait status.
  int Finish() {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kTimeoutMs);
    while (std::chrono::steady_clock::now() < deadline && ReadSome(100)) {
    }
    int status = -1;
    if (waitpid(child_, &status, 0) == child_) reaped_ = true;
    return status;
  }

 private:
  // False at the end of the output (EIO once the child closed the terminal).
  bool ReadSome(int wait_ms) {
    struct pollfd item = {master_, POLLIN, 0};
    int ready = poll(&item, 1, wait_ms);
    if (ready < 0) return errno == EINTR;
    if (ready == 0) return true;
    char buffer[4096];
    ssize_t n = read(master_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) return true;
    if (n <= 0) return false;
    screen_.append(buffer, static_cast<size_t>(n));
    return true;
  }

  int master_ = -1;
  pid_t child_ = -1;
  bool reaped_ = false;
  std::string screen_;
};

const std::string kRedraw = "\r[uninstall] Removing Skyreach [";

TEST(UiPtyTest, AnswerIsReadAndCtrlCCancelsTheRedrawnDisplay) {
  PtyProgram program({"--steps", "2000", "--delay", "10"});
  ASSERT_TRUE(program.started());
  ASSERT_TRUE(program.WaitFor("Uninstall: Remove the saved games too? [y/N] ")) << program.screen();
  program.Type("y\n");
  ASSERT_TRUE(program.WaitFor("answer: yes\r\n")) << program.screen();
  size_t display = program.screen().size();
  // Half a second in, the automatic-time estimate appears in the redraw.
  ASSERT_TRUE(program.WaitFor(" left\x1b[K", display)) << program.screen();
  program.Type("\x03");
  ASSERT_TRUE(program.WaitFor("cancelled at step ")) << program.screen();
  int status = program.Finish();
  const std::string& screen = program.screen();
  SCOPED_TRACE(screen);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(0, WEXITSTATUS(status));

  // The terminal echoed the typed answer; the program then printed what it read.
  EXPECT_NE(std::string::npos,
            screen.find("Uninstall: Remove the saved games too? [y/N] y\r\nanswer: yes\r\n"));
  // Redrawn in place: several frames, each starting with a carriage return
  // and clearing the rest of the line, no line feed between them, at most
  // about ten a second (the steps come every 10 ms).
  std::string frames = screen.substr(display, screen.find("\r\nCancelling") - display);
  EXPECT_GE(Count(frames, kRedraw), 5u);
  EXPECT_EQ(Count(frames, kRedraw), Count(frames, "%\x1b[K") + Count(frames, " left\x1b[K"));
  EXPECT_EQ(std::string::npos, frames.find('\n'));
  EXPECT_NE(std::string::npos, frames.find("]   0%\x1b[K"));
  EXPECT_NE(std::string::npos, frames.find("% about "));
  EXPECT_EQ(0u, Count(frames, kRedraw + "####################] 100%"));
  // Ctrl-C: the notice, the last frame marked as cancelling, the program
  // saw the cancel and stopped well before the end.
  size_t notice = screen.find("Cancelling... press Ctrl-C again to quit.\r\n");
  ASSERT_NE(std::string::npos, notice);
  size_t last_frame = screen.rfind(kRedraw);
  EXPECT_GT(last_frame, notice);
  EXPECT_NE(std::string::npos, screen.find("(cancelling)\x1b[K\r\nCancelled\r\n", last_frame));
  size_t cancelled = screen.find("cancelled at step ");
  EXPECT_GT(cancelled, last_frame);
  int step = std::atoi(screen.c_str() + cancelled + 18);
  EXPECT_GT(step, 0);
  EXPECT_LT(step, 2000);
  EXPECT_EQ(std::string::npos, screen.find("finished"));
}

TEST(UiPtyTest, SecondCtrlCEndsTheProgram) {
  PtyProgram program({"--steps", "2000", "--delay", "10", "--keep-going"});
  ASSERT_TRUE(program.started());
  ASSERT_TRUE(program.WaitFor("[y/N] ")) << program.screen();
  program.Type("nope\n");
  ASSERT_TRUE(program.WaitFor("answer: no\r\n")) << program.screen();
  ASSERT_TRUE(program.WaitFor(kRedraw)) << program.screen();
  program.Type("\x03");
  ASSERT_TRUE(program.WaitFor("press Ctrl-C again to quit.")) << program.screen();
  ASSERT_TRUE(program.WaitFor("(cancelling)")) << program.screen();  // it goes on after the first
  program.Type("\x03");
  int status = program.Finish();
  SCOPED_TRACE(program.screen());
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(SIGINT, WTERMSIG(status));
  EXPECT_EQ(std::string::npos, program.screen().find("finished"));
  EXPECT_EQ(std::string::npos, program.screen().find("cancelled at step"));
}

// The line at the terminal's width (one column kept free): every frame
// fits, the percentage always stays, and what gives way goes in its order.
// The steps come faster than the redraw, so frames in between may be left
// out; the first and the last are always drawn.
TEST(UiPtyTest, TheLineFitsTheTerminalsWidth) {
  struct Case {
    int columns;
    std::string before_percent;  // the frame up to the percentage
    bool bar;
  } cases[] = {
      {120, "[uninstall] Removing Skyreach ", true},
      {40, "Removing Skyreach ", false},
      {20, "Removing Sk... ", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.columns);
    PtyProgram program({"--steps", "4", "--no-time"}, c.columns);
    ASSERT_TRUE(program.started());
    ASSERT_TRUE(program.WaitFor("[y/N] ")) << program.screen();
    program.Type("y\n");
    ASSERT_TRUE(program.WaitFor("finished 4 steps\r\n")) << program.screen();
    int status = program.Finish();
    ASSERT_TRUE(WIFEXITED(status));
    const std::string& screen = program.screen();
    SCOPED_TRACE(screen);
    size_t begin = screen.find("answer: yes\r\n");
    size_t end = screen.find("\r\nDone\r\nfinished 4 steps\r\n");
    ASSERT_NE(begin, std::string::npos);
    ASSERT_NE(end, std::string::npos);
    std::string frames = screen.substr(begin + 13, end - begin - 13);
    std::vector<std::string> expected;
    for (int step = 0; step <= 4; ++step) {
      std::string bar = c.bar ? "[" + std::string(static_cast<size_t>(step * 5), '#') +
                                    std::string(static_cast<size_t>(20 - step * 5), '-') + "] "
                              : "";
      std::string number = std::to_string(step * 25);
      expected.push_back("\r" + c.before_percent + bar + std::string(3 - number.size(), ' ') + number +
                         "%\x1b[K");
    }
    EXPECT_EQ(frames.rfind(expected.front(), 0), 0u);
    EXPECT_EQ(frames.substr(frames.size() - expected.back().size()), expected.back());
    size_t frame_count = 0;
    for (size_t at = 0; at < frames.size(); ++frame_count) {
      size_t next = frames.find('\r', at + 1);
      std::string frame = frames.substr(at, next == std::string::npos ? std::string::npos : next - at);
      EXPECT_NE(std::find(expected.begin(), expected.end(), frame), expected.end()) << frame;
      EXPECT_LT(frame.size() - 4, static_cast<size_t>(c.columns));  // "\r" and "\x1b[K" take no room
      at = next == std::string::npos ? frames.size() : next;
    }
    EXPECT_GE(frame_count, 2u);
  }
}

// TERM=dumb: plain lines at each tenth, cut to the width, and not one
// escape byte; a result other than 0 ends the display with "Failed (N)".
TEST(UiPtyTest, ADumbTerminalGetsPlainLinesWithoutEscapeCodes) {
  PtyProgram program({"--steps", "10", "--delay", "1", "--result", "7"}, 20, "dumb");
  ASSERT_TRUE(program.started());
  ASSERT_TRUE(program.WaitFor("[y/N] ")) << program.screen();
  program.Type("y\n");
  ASSERT_TRUE(program.WaitFor("finished 10 steps\r\n")) << program.screen();
  int status = program.Finish();
  ASSERT_TRUE(WIFEXITED(status));
  const std::string& screen = program.screen();
  SCOPED_TRACE(screen);
  EXPECT_EQ(screen.find('\x1b'), std::string::npos);
  std::string expected = "answer: yes\r\n";
  for (int tenth = 0; tenth <= 10; ++tenth) {
    std::string number = std::to_string(tenth * 10);
    expected += "Removing Sk... " + std::string(3 - number.size(), ' ') + number + "%\r\n";
  }
  expected += "Failed (7)\r\nfinished 10 steps\r\n";
  EXPECT_NE(screen.find(expected), std::string::npos);
}

}  // namespace
