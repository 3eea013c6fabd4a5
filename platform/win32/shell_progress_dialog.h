#pragma once
// The platform progress display over the shell's progress dialog
// (IProgressDialog). The object initialises COM for its thread while it
// lives, so it must be made, driven and destroyed on one thread.
//
//   std::unique_ptr<ProgressDialog> dialog = ShellProgressDialog::Create();
//   if (dialog) {                       // null: no dialog object could be made
//     dialog->SetAnimation(nullptr, kUninstallAnimation);  // shell32's own
//     dialog->SetTitle(u"Sky Lands");
//     dialog->SetLine(1, u"Removing Sky Lands");
//     dialog->Start(true);              // with the time-left estimate
//     dialog->SetProgress(40, 100);
//   }                                   // stopped, released, COM let go

#include <windows.h>

#include <shlobj.h>

#include <memory>

#include "platform/ui.h"

namespace platform::win32 {

class ShellProgressDialog final : public ProgressDialog {
 public:
  // Null when the shell's dialog object cannot be created.
  static std::unique_ptr<ProgressDialog> Create();

  ~ShellProgressDialog() override;
  ShellProgressDialog(const ShellProgressDialog&) = delete;
  ShellProgressDialog& operator=(const ShellProgressDialog&) = delete;

  // A null `library` with an animation id uses shell32.dll's own animations,
  // loaded here and kept until the dialog goes. Id 0 shows none.
  void SetAnimation(void* library, int id) override;
  void SetTitle(const char16_t* title) override;
  void SetLine(int line, const char16_t* text) override;
  void Start(bool automatic_time) override;
  void SetProgress(uint64_t done, uint64_t total) override;
  bool HasUserCancelled() override;
  void Stop() override;

 private:
  ShellProgressDialog(IProgressDialog* dialog, bool com_initialised);

  IProgressDialog* dialog_;
  bool com_initialised_;  // this object's CoInitialize succeeded and must be undone
  HMODULE own_library_ = nullptr;
  bool started_ = false;
};

}  // namespace platform::win32
