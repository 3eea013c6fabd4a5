#pragma once
// A recording fake of the user interface for in-process tests: message boxes
// are recorded and answered from a script; progress dialogs record every call
// into one shared log, and can be made to fail creation or to report Cancel.
//
//   testing_support::RecordingUserInterface ui;   // installed for the scope
//   ui.answers.push_back(platform::MessageAnswer::kYes);
//   ... code under test ...
//   EXPECT_EQ(ui.messages[0].caption, "Uninstall");
//   EXPECT_THAT(ui.dialog_calls, ElementsAre("create", "title Sky", ...));

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "common/cc_string.h"
#include "platform/ui.h"

namespace testing_support {

struct RecordedMessage {
  std::string text;
  std::string caption;
  platform::MessageButtons buttons;
};

class RecordingUserInterface final : public platform::UserInterface {
 public:
  RecordingUserInterface() : use_(*this) {}

  platform::MessageAnswer ShowMessage(const char* text, const char* caption,
                                      platform::MessageButtons buttons) override {
    messages.push_back({text ? text : "", caption ? caption : "", buttons});
    if (buttons == platform::MessageButtons::kOk) return platform::MessageAnswer::kOk;
    if (answers.empty()) return platform::MessageAnswer::kNo;
    platform::MessageAnswer answer = answers.front();
    answers.pop_front();
    return answer;
  }

  std::unique_ptr<platform::ProgressDialog> CreateProgressDialog() override {
    ++creation_attempts;
    if (failing_creations > 0) {
      --failing_creations;
      dialog_calls.emplace_back("create failed");
      return nullptr;
    }
    dialog_calls.emplace_back("create");
    return std::make_unique<Dialog>(*this);
  }

  // Messages shown, in order.
  std::vector<RecordedMessage> messages;
  // Answers for the Yes/No boxes, in order; No when none is left.
  std::deque<platform::MessageAnswer> answers;
  // Every dialog call: "create", "animation <library set|null> <id>",
  // "title <text>", "line <n> <text>", "start auto|manual",
  // "progress <done>/<total>", "cancelled? <yes|no>", "outcome <result>",
  // "stop", "destroy".
  std::vector<std::string> dialog_calls;
  int failing_creations = 0;  // creations that fail before one succeeds
  int creation_attempts = 0;
  bool cancelled = false;  // what HasUserCancelled reports

 private:
  class Dialog final : public platform::ProgressDialog {
   public:
    explicit Dialog(RecordingUserInterface& owner) : owner_(owner) {}
    ~Dialog() override { owner_.dialog_calls.emplace_back("destroy"); }
    void SetAnimation(void* library, int id) override {
      owner_.dialog_calls.push_back(std::string("animation ") + (library ? "library set " : "null ") +
                                    std::to_string(id));
    }
    void SetTitle(const char16_t* title) override { owner_.dialog_calls.push_back("title " + Narrow(title)); }
    void SetLine(int line, const char16_t* text) override {
      owner_.dialog_calls.push_back("line " + std::to_string(line) + " " + Narrow(text));
    }
    void Start(bool automatic_time) override {
      owner_.dialog_calls.emplace_back(automatic_time ? "start auto" : "start manual");
    }
    void SetProgress(uint64_t done, uint64_t total) override {
      owner_.dialog_calls.push_back("progress " + std::to_string(done) + "/" + std::to_string(total));
    }
    bool HasUserCancelled() override {
      owner_.dialog_calls.emplace_back(owner_.cancelled ? "cancelled? yes" : "cancelled? no");
      return owner_.cancelled;
    }
    void SetOutcome(int result) override {
      owner_.dialog_calls.push_back("outcome " + std::to_string(result));
    }
    void Stop() override { owner_.dialog_calls.emplace_back("stop"); }

   private:
    static std::string Narrow(const char16_t* text) {
      return text ? std::string(CCString::FromWide(text).GetText()) : std::string("(null)");
    }
    RecordingUserInterface& owner_;
  };

  platform::ScopedOverride<platform::UserInterface> use_;
};

}  // namespace testing_support
