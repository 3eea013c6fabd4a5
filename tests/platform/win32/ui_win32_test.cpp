// The Windows user interface on a real desktop: the system's message boxes
// and the shell's progress dialog are found on screen by another thread,
// read back and answered there, as a user would.
#include <windows.h>

#include <gtest/gtest.h>
#include <objbase.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "platform/ui.h"
#include "platform/win32/wide_text.h"

namespace platform {

void PrintTo(MessageAnswer answer, std::ostream* out) {
  *out << (answer == MessageAnswer::kOk ? "OK" : answer == MessageAnswer::kYes ? "Yes" : "No");
}

}  // namespace platform

namespace {

using platform::MessageAnswer;
using platform::MessageButtons;
using platform::win32::Narrow;
using platform::win32::Wide;

constexpr auto kWindowWait = std::chrono::seconds(10);
// Outside the system's code page, so the narrow call would garble it.
constexpr const char* kProduct = "Sky Lands \xE2\x80\x93 \xC3\x86r\xC3\xB8 \xE5\xA4\xA9\xE7\xA9\xBA";
constexpr const char16_t* kProduct16 = u"Sky Lands \u2013 \u00C6r\u00F8 \u5929\u7A7A";

std::string Text(HWND window) {
  wchar_t buffer[1024] = {};
  GetWindowTextW(window, buffer, static_cast<int>(std::size(buffer)));
  return Narrow(buffer);
}

std::string ClassOf(HWND window) {
  wchar_t buffer[256] = {};
  GetClassNameW(window, buffer, static_cast<int>(std::size(buffer)));
  return Narrow(buffer);
}

std::vector<HWND> Children(HWND parent) {
  std::vector<HWND> children;
  EnumChildWindows(
      parent,
      [](HWND child, LPARAM list) {
        reinterpret_cast<std::vector<HWND>*>(list)->push_back(child);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&children));
  return children;
}

// The texts of the window's static controls, in their order.
std::vector<std::string> StaticTexts(HWND parent) {
  std::vector<std::string> texts;
  for (HWND child : Children(parent)) {
    if (_stricmp(ClassOf(child).c_str(), "Static") != 0) continue;
    std::string text = Text(child);
    if (!text.empty()) texts.push_back(text);
  }
  return texts;
}

HWND ButtonWithText(HWND parent, const std::string& text) {
  for (HWND child : Children(parent)) {
    if (_stricmp(ClassOf(child).c_str(), "Button") == 0 && Text(child) == text) return child;
  }
  return nullptr;
}

// The visible top-level window with this caption, within the bound.
HWND WaitForWindow(const std::string& caption) {
  std::wstring wide = Wide(caption);
  auto end = std::chrono::steady_clock::now() + kWindowWait;
  while (std::chrono::steady_clock::now() < end) {
    HWND window = FindWindowW(nullptr, wide.c_str());
    if (window && IsWindowVisible(window)) return window;
    Sleep(20);
  }
  return nullptr;
}

bool WaitUntil(const std::function<bool()>& done) {
  auto end = std::chrono::steady_clock::now() + kWindowWait;
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    Sleep(20);
  }
  return done();
}

// A user at the screen: waits on its own thread for the window with the
// caption and hands it to `act`. When the window never comes, it answers
// every dialog of the testing thread, so that a failing test ends instead
// of waiting on a box forever.
class ScreenUser {
 public:
  ScreenUser(std::string caption, std::function<void(HWND)> act)
      : testing_thread_(GetCurrentThreadId()),
        thread_([this, caption = std::move(caption), act = std::move(act)] {
          HWND window = WaitForWindow(caption);
          found_ = window != nullptr;
          if (window) {
            act(window);
          } else {
            AnswerEveryBox();
          }
        }) {}
  ~ScreenUser() {
    if (thread_.joinable()) thread_.join();
  }
  ScreenUser(const ScreenUser&) = delete;
  ScreenUser& operator=(const ScreenUser&) = delete;

  // Waits for the user to be done; true when the window was found.
  bool Finish() {
    thread_.join();
    return found_;
  }

 private:
  void AnswerEveryBox() {
    EnumThreadWindows(
        testing_thread_,
        [](HWND window, LPARAM) {
          for (WPARAM command : {IDNO, IDOK, IDCANCEL}) PostMessageW(window, WM_COMMAND, command, 0);
          return TRUE;
        },
        0);
  }

  DWORD testing_thread_;
  std::atomic<bool> found_{false};
  std::thread thread_;
};

// What the user saw of a message box.
struct SeenBox {
  std::vector<std::string> texts;
  HWND owner = nullptr;
  bool foreground = false;
  int default_button = 0;  // the one Enter presses
  HICON icon = nullptr;
};

HICON IconOf(HWND box) {
  for (HWND child : Children(box)) {
    if (_stricmp(ClassOf(child).c_str(), "Static") != 0) continue;
    if ((GetWindowLongW(child, GWL_STYLE) & SS_TYPEMASK) != SS_ICON) continue;
    return reinterpret_cast<HICON>(SendMessageW(child, STM_GETICON, 0, 0));
  }
  return nullptr;
}

int DefaultButton(HWND box) {
  for (HWND child : Children(box)) {
    if (_stricmp(ClassOf(child).c_str(), "Button") != 0) continue;
    if ((GetWindowLongW(child, GWL_STYLE) & BS_TYPEMASK) == BS_DEFPUSHBUTTON) return GetDlgCtrlID(child);
  }
  return 0;
}

// MB_TOPMOST is not looked at: Wine does not give the box WS_EX_TOPMOST.
SeenBox Look(HWND box) {
  SeenBox seen;
  // Being brought to the front also means the box has finished setting up.
  seen.foreground = WaitUntil([&] { return GetForegroundWindow() == box; });
  seen.texts = StaticTexts(box);
  seen.owner = GetWindow(box, GW_OWNER);
  seen.default_button = DefaultButton(box);
  seen.icon = IconOf(box);
  return seen;
}

struct BoxCase {
  const char* name;
  std::string text;
  std::string caption;
  MessageButtons buttons;
  int press;  // the button the user presses
  MessageAnswer answer;
  LPCTSTR icon;
  int default_button;
};

TEST(Win32MessageBox, ShownOwnerlessInFrontAndAnsweredOnScreen) {
  std::string question = std::string("Are you sure you want to uninstall ") + kProduct + "?";
  const BoxCase cases[] = {
      {"question answered Yes", question, "Uninstall", MessageButtons::kYesNo, IDYES, MessageAnswer::kYes,
       IDI_QUESTION, IDNO},
      {"question answered No", question, "Uninstall", MessageButtons::kYesNo, IDNO, MessageAnswer::kNo,
       IDI_QUESTION, IDNO},
      {"error", "There was a problem during the uninstall (1223)", "Error", MessageButtons::kOk, IDOK,
       MessageAnswer::kOk, IDI_ERROR, IDOK},
      {"notice under a caption of its own", std::string("Removed ") + kProduct, kProduct, MessageButtons::kOk,
       IDOK, MessageAnswer::kOk, IDI_INFORMATION, IDOK},
  };
  for (const BoxCase& c : cases) {
    SCOPED_TRACE(c.name);
    SeenBox seen;
    ScreenUser user(c.caption, [&](HWND box) {
      seen = Look(box);
      PostMessageW(box, WM_COMMAND, MAKEWPARAM(c.press, BN_CLICKED), 0);
    });
    MessageAnswer answer =
        platform::CurrentUserInterface().ShowMessage(c.text.c_str(), c.caption.c_str(), c.buttons);
    ASSERT_TRUE(user.Finish()) << "no window with the caption " << c.caption;
    EXPECT_EQ(answer, c.answer);
    EXPECT_EQ(seen.texts, std::vector<std::string>{c.text});
    EXPECT_EQ(seen.owner, nullptr);
    EXPECT_TRUE(seen.foreground);
    EXPECT_EQ(seen.default_button, c.default_button);
    EXPECT_EQ(seen.icon, LoadIcon(nullptr, c.icon));
  }
}

TEST(Win32ProgressDialog, ShowsItsTextsAndReportsCancel) {
  std::unique_ptr<platform::ProgressDialog> dialog = platform::CurrentUserInterface().CreateProgressDialog();
  ASSERT_NE(dialog, nullptr);
  dialog->SetAnimation(nullptr, platform::kUninstallAnimation);
  dialog->SetTitle(kProduct16);
  dialog->SetLine(1, u"Removing Sky Lands \u2013 \u00C6r\u00F8 \u5929\u7A7A");
  dialog->SetLine(2, u"C:\\Games\\Sky Lands\\data");
  dialog->Start(true);
  dialog->SetProgress(40, 100);
  EXPECT_FALSE(dialog->HasUserCancelled());

  std::vector<std::string> texts;
  HWND shown = nullptr;
  bool pressed = false;
  ScreenUser user(kProduct, [&](HWND window) {
    shown = window;
    // The lines may still be on their way to the dialog's own thread.
    WaitUntil([&] {
      texts = StaticTexts(window);
      return texts.size() >= 2;
    });
    HWND cancel = ButtonWithText(window, "Cancel");
    pressed = cancel != nullptr;
    if (cancel) SendMessageW(cancel, BM_CLICK, 0, 0);
  });
  ASSERT_TRUE(user.Finish()) << "no progress dialog on screen";
  EXPECT_EQ(GetWindow(shown, GW_OWNER), nullptr);
  EXPECT_EQ(Text(shown), kProduct);
  ASSERT_GE(texts.size(), 2u);
  EXPECT_EQ(texts[0], std::string("Removing ") + kProduct);
  EXPECT_EQ(texts[1], "C:\\Games\\Sky Lands\\data");
  ASSERT_TRUE(pressed) << "no Cancel button";

  EXPECT_TRUE(WaitUntil([&] {
    dialog->SetProgress(41, 100);
    return dialog->HasUserCancelled();
  }));
  EXPECT_TRUE(dialog->HasUserCancelled()) << "a cancel stays";
  EXPECT_TRUE(IsWindowVisible(shown)) << "the dialog stays until Stop";

  dialog->Stop();
  EXPECT_TRUE(WaitUntil([&] { return !IsWindow(shown) || !IsWindowVisible(shown); }));
}

// Each dialog initialises COM for its thread and undoes exactly that.
TEST(Win32ProgressDialog, LeavesTheThreadsComAsFound) {
  std::thread([] {
    {
      std::unique_ptr<platform::ProgressDialog> dialog =
          platform::CurrentUserInterface().CreateProgressDialog();
      EXPECT_NE(dialog, nullptr);
    }
    // Uninitialised again: the thread may still choose its apartment.
    HRESULT after = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    EXPECT_EQ(after, S_OK);
    if (SUCCEEDED(after)) CoUninitialize();
  }).join();

  std::thread([] {
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    {
      std::unique_ptr<platform::ProgressDialog> dialog =
          platform::CurrentUserInterface().CreateProgressDialog();
    }
    // The thread's own initialisation was not undone by the dialog.
    HRESULT again = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    EXPECT_EQ(again, S_FALSE);
    if (SUCCEEDED(again)) CoUninitialize();
    CoUninitialize();
  }).join();
}

}  // namespace
