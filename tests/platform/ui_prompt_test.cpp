// Message boxes on the terminal: the answer table, what is printed and what
// is read.
#include "platform/posix/terminal_prompt.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "platform/posix/terminal_user_interface.h"
#include "tests/support/pipe.h"
#include "tests/support/temp_dir.h"

namespace {

using platform::MessageAnswer;
using platform::MessageButtons;
using testing_support::Pipe;

TEST(UiPromptTest, OnlyYOrYesInAnyCaseIsYes) {
  struct Case {
    const char* line;
    bool yes;
  } cases[] = {
      {"y", true},     {"Y", true},        {"yes", true},     {"YES", true},   {"yEs", true},
      {"  y  ", true}, {"\tyes\r", true},  {" Yes \n", true}, {"", false},     {" ", false},
      {"n", false},    {"no", false},      {"ye", false},     {"yess", false}, {"yep", false},
      {"y es", false}, {"yes!", false},    {"ja", false},     {"1", false},    {"\"y\"", false},
      {"oui", false},  {"yes yes", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("'") + c.line + "'");
    EXPECT_EQ(c.yes, platform::IsYesAnswer(c.line));
  }
}

TEST(UiPromptTest, YesNoBoxAsksReadsOneLineAndLeavesTheRest) {
  struct Case {
    std::string input;
    bool close_input;  // end of input after `input`
    MessageAnswer answer;
    std::string left;  // what the box must not consume
  } cases[] = {
      {"y\nnext line\n", false, MessageAnswer::kYes, "next line\n"},
      {"  YES \nrest", false, MessageAnswer::kYes, "rest"},
      {"no\ny\n", false, MessageAnswer::kNo, "y\n"},
      {"\ny\n", false, MessageAnswer::kNo, "y\n"},
      {"yes", true, MessageAnswer::kYes, ""},  // the last line without a line feed
      {"", true, MessageAnswer::kNo, ""},      // end of input
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    Pipe input, output;
    input.Put(c.input);
    if (c.close_input) input.CloseWrite();
    platform::TerminalUserInterface ui(input.read_fd(), output.write_fd());
    EXPECT_EQ(c.answer, ui.ShowMessage("Are you sure you want to uninstall Skyreach?", "Uninstall",
                                       MessageButtons::kYesNo));
    // The input is a pipe, so nothing echoed the line feed: the box ends
    // the prompt line itself.
    EXPECT_EQ("Uninstall: Are you sure you want to uninstall Skyreach? [y/N] \n", output.Drain());
    EXPECT_EQ(c.left, input.Drain());
  }
}

TEST(UiPromptTest, UnreadableInputIsNo) {
  testing_support::TempDir dir;
  int folder = open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);  // read() fails with EISDIR
  ASSERT_GE(folder, 0);
  Pipe output;
  platform::TerminalUserInterface ui(folder, output.write_fd());
  EXPECT_EQ(MessageAnswer::kNo, ui.ShowMessage("Continue?", "Update", MessageButtons::kYesNo));
  close(folder);
  EXPECT_EQ("Update: Continue? [y/N] \n", output.Drain());

  platform::TerminalUserInterface closed(-1, -1);  // nothing to read from or write to
  EXPECT_EQ(MessageAnswer::kNo, closed.ShowMessage("Continue?", "Update", MessageButtons::kYesNo));
}

TEST(UiPromptTest, OkBoxPrintsCaptionAndTextAndReadsNothing) {
  Pipe input, output;
  input.Put("y\n");
  platform::TerminalUserInterface ui(input.read_fd(), output.write_fd());
  EXPECT_EQ(MessageAnswer::kOk,
            ui.ShowMessage("There was a problem during the uninstall (5)", "Error", MessageButtons::kOk));
  EXPECT_EQ(MessageAnswer::kOk, ui.ShowMessage("caf\xC3\xA9\r\nsecond\tline", "", MessageButtons::kOk));
  // No escape sequence from a folder or product name reaches the terminal.
  EXPECT_EQ(MessageAnswer::kOk,
            ui.ShowMessage("/games/\x1b[2JSky\rreach\x7F", "E\x07rror", MessageButtons::kOk));
  EXPECT_EQ(
      "Error: There was a problem during the uninstall (5)\ncaf\xC3\xA9\nsecond\tline\n"
      "E?rror: /games/?[2JSky?reach?\n",
      output.Drain());
  EXPECT_EQ("y\n", input.Drain());
}

TEST(UiPromptTest, LongAnswerIsCutButConsumedToItsLineEnd) {
  Pipe input;
  input.Put(std::string(5000, 'x') + "\nafter\n");
  auto line = platform::ReadAnswerLine(input.read_fd());
  ASSERT_TRUE(line.has_value());
  EXPECT_EQ(std::string(4096, 'x'), line->text);
  EXPECT_TRUE(line->ended_by_newline);
  EXPECT_EQ("after\n", input.Drain());
}

}  // namespace
