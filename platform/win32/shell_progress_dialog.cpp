#include "platform/win32/shell_progress_dialog.h"

#include <new>

namespace platform::win32 {
namespace {

const wchar_t* Text(const char16_t* text) {
  static_assert(sizeof(wchar_t) == sizeof(char16_t));
  return text ? reinterpret_cast<const wchar_t*>(text) : L"";
}

}  // namespace

std::unique_ptr<ProgressDialog> ShellProgressDialog::Create() {
  // S_FALSE (already initialised on this thread) still needs its
  // CoUninitialize; a thread already in the multithreaded apartment
  // (RPC_E_CHANGED_MODE) can use the object but must not be uninitialised.
  bool com_initialised = SUCCEEDED(CoInitialize(nullptr));
  IProgressDialog* dialog = nullptr;
  HRESULT made = CoCreateInstance(CLSID_ProgressDialog, nullptr, CLSCTX_INPROC_SERVER, IID_IProgressDialog,
                                  reinterpret_cast<void**>(&dialog));
  if (FAILED(made) || !dialog) {
    if (com_initialised) CoUninitialize();
    return nullptr;
  }
  std::unique_ptr<ProgressDialog> made_dialog(new (std::nothrow)
                                                  ShellProgressDialog(dialog, com_initialised));
  if (!made_dialog) {
    dialog->Release();
    if (com_initialised) CoUninitialize();
  }
  return made_dialog;
}

ShellProgressDialog::ShellProgressDialog(IProgressDialog* dialog, bool com_initialised)
    : dialog_(dialog), com_initialised_(com_initialised) {}

ShellProgressDialog::~ShellProgressDialog() {
  ShellProgressDialog::Stop();
  dialog_->Release();
  if (own_library_) FreeLibrary(own_library_);
  if (com_initialised_) CoUninitialize();
}

void ShellProgressDialog::SetAnimation(void* library, int id) {
  if (id == kNoAnimation) return;
  HMODULE module = static_cast<HMODULE>(library);
  if (!module) {
    if (!own_library_) own_library_ = LoadLibraryW(L"shell32.dll");
    module = own_library_;
  }
  if (module) dialog_->SetAnimation(module, static_cast<UINT>(id));
}

void ShellProgressDialog::SetTitle(const char16_t* title) { dialog_->SetTitle(Text(title)); }

void ShellProgressDialog::SetLine(int line, const char16_t* text) {
  dialog_->SetLine(static_cast<DWORD>(line), Text(text), FALSE, nullptr);
}

void ShellProgressDialog::Start(bool automatic_time) {
  if (started_) return;
  // Parent null: the program has no window of its own.
  HRESULT shown = dialog_->StartProgressDialog(nullptr, nullptr,
                                               automatic_time ? PROGDLG_AUTOTIME : PROGDLG_NORMAL, nullptr);
  started_ = SUCCEEDED(shown);
}

void ShellProgressDialog::SetProgress(uint64_t done, uint64_t total) {
  // Some shells (Wine's among them) hand the figures to a bar that counts in
  // signed 32 bits: halved together until they fit, they keep their fraction.
  while (total > 0x7FFFFFFF) {
    total >>= 1;
    done >>= 1;
  }
  dialog_->SetProgress64(done, total);
}

bool ShellProgressDialog::HasUserCancelled() { return dialog_->HasUserCancelled() != FALSE; }

void ShellProgressDialog::Stop() {
  if (!started_) return;
  started_ = false;
  dialog_->StopProgressDialog();
}

}  // namespace platform::win32
