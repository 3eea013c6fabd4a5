// Shows one of the Windows forms of the user interface, for pictures of it
// (screenshot_under_wine.sh):
//
//   ui_demo question|error|progress [--product NAME] [--seconds N]
//
// question: the Yes/No box "Are you sure you want to uninstall NAME?"
// (caption "Uninstall"); prints "answer: yes" or "answer: no".
// error: the OK box "There was a problem during the uninstall (1223)"
// (caption "Error"); prints "answer: ok".
// progress: the progress dialog (title NAME, "Removing NAME" on line 1, the
// step on line 2) moving over N seconds; prints "cancelled at step K" or
// "finished".
// Each prints "shown" once its window is on screen. A box nobody answers is
// answered No (or OK) after N seconds (default 10, at most 600). The product name defaults to "Sky Lands"; it
// is taken from the wide command line, so any script reaches the box intact.
#include <windows.h>

#include <shellapi.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cwchar>
#include <memory>
#include <string>
#include <thread>

#include "platform/ui.h"
#include "platform/win32/wide_text.h"

namespace {

constexpr int kSteps = 50;

// This process's visible top-level window with the caption, or null.
HWND OwnWindow(const wchar_t* caption) {
  HWND window = FindWindowW(nullptr, caption);
  DWORD process = 0;
  if (window) GetWindowThreadProcessId(window, &process);
  return window && process == GetCurrentProcessId() && IsWindowVisible(window) ? window : nullptr;
}

// Prints "shown" once the window with the caption is on screen, and answers
// it with `command` after `seconds` unless it went away by then.
class Watcher {
 public:
  Watcher(std::wstring caption, WPARAM command, long seconds)
      : thread_([this, caption = std::move(caption), command, seconds] {
          auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
          bool shown = false;
          while (!done_ && std::chrono::steady_clock::now() < end) {
            if (!shown && OwnWindow(caption.c_str())) {
              shown = true;
              std::printf("shown\n");
              std::fflush(stdout);
            }
            Sleep(50);
          }
          HWND window = done_ || command == 0 ? nullptr : OwnWindow(caption.c_str());
          if (window) PostMessageW(window, WM_COMMAND, command, 0);
        }) {}
  ~Watcher() {
    done_ = true;
    thread_.join();
  }
  Watcher(const Watcher&) = delete;
  Watcher& operator=(const Watcher&) = delete;

 private:
  std::atomic<bool> done_{false};
  std::thread thread_;
};

std::u16string U16(const std::string& text) { return platform::Utf8ToUtf16(text); }

int Usage() {
  std::fprintf(stderr, "usage: ui_demo question|error|progress [--product NAME] [--seconds N]\n");
  return 2;
}

}  // namespace

int main() {
  int count = 0;
  std::unique_ptr<LPWSTR, decltype(&LocalFree)> argv(CommandLineToArgvW(GetCommandLineW(), &count),
                                                     &LocalFree);
  if (!argv || count < 2) return Usage();
  LPWSTR* args = argv.get();
  std::wstring form = args[1];
  std::string product = "Sky Lands";
  long seconds = 10;
  for (int i = 2; i < count; ++i) {
    if (std::wcscmp(args[i], L"--product") == 0 && i + 1 < count) {
      product = platform::win32::Narrow(args[++i]);
    } else if (std::wcscmp(args[i], L"--seconds") == 0 && i + 1 < count) {
      seconds = std::wcstol(args[++i], nullptr, 10);
    } else {
      return Usage();
    }
  }
  if (seconds < 1 || seconds > 600) return Usage();

  platform::UserInterface& ui = platform::CurrentUserInterface();
  if (form == L"question") {
    Watcher watcher(L"Uninstall", IDNO, seconds);
    std::string text = "Are you sure you want to uninstall " + product + "?";
    platform::MessageAnswer answer =
        ui.ShowMessage(text.c_str(), "Uninstall", platform::MessageButtons::kYesNo);
    std::printf("answer: %s\n", answer == platform::MessageAnswer::kYes ? "yes" : "no");
    return 0;
  }
  if (form == L"error") {
    Watcher watcher(L"Error", IDOK, seconds);
    ui.ShowMessage("There was a problem during the uninstall (1223)", "Error", platform::MessageButtons::kOk);
    std::printf("answer: ok\n");
    return 0;
  }
  if (form != L"progress") return Usage();

  std::unique_ptr<platform::ProgressDialog> dialog = ui.CreateProgressDialog();
  if (!dialog) {
    std::fprintf(stderr, "ui_demo: no progress dialog\n");
    return 1;
  }
  dialog->SetAnimation(nullptr, platform::kUninstallAnimation);
  dialog->SetTitle(U16(product).c_str());
  dialog->SetLine(1, U16("Removing " + product).c_str());
  dialog->Start(true);
  Watcher watcher(platform::win32::Wide(product), 0, seconds);
  for (int step = 0; step <= kSteps; ++step) {
    dialog->SetLine(2, U16("Step " + std::to_string(step) + " of " + std::to_string(kSteps)).c_str());
    dialog->SetProgress(static_cast<uint64_t>(step), kSteps);
    if (dialog->HasUserCancelled()) {
      std::printf("cancelled at step %d\n", step);
      return 0;
    }
    Sleep(static_cast<DWORD>(seconds * 1000 / kSteps));
  }
  dialog->Stop();
  std::printf("finished\n");
  return 0;
}
