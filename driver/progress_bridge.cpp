#include "driver/progress_bridge.h"

#include "plugin/plg_api.h"

// The system's progress dialog is a COM object that needs COM initialised on
// the thread (and uninitialised after). The platform layer's progress display
// needs no such set-up, so those steps are left out here.

ProgressRecord::~ProgressRecord() { TeardownProgress(*this); }

int ReportProgress(ProgressRecord& record, uint64_t done, uint64_t total) {
  if (!record.dialog) {
    record.dialog = platform::CurrentUserInterface().CreateProgressDialog();
    if (!record.dialog) return PLG_PROGRESS_CONTINUE;  // dropped; the next report tries again
    platform::ProgressDialog& dialog = *record.dialog;
    if (record.animation != platform::kNoAnimation) {
      record.animation_library = platform::library::LoadNarrow("Shell32.dll");
      dialog.SetAnimation(record.animation_library, record.animation);
    }
    if (!record.title.IsEmpty()) dialog.SetTitle(record.title.GetText());
    if (!record.line1.IsEmpty()) dialog.SetLine(1, record.line1.GetText());
    if (!record.line2.IsEmpty()) dialog.SetLine(2, record.line2.GetText());
    if (!record.line1_second.IsEmpty()) dialog.SetLine(1, record.line1_second.GetText());
    dialog.Start(true);  // automatic time estimate
  }
  record.dialog->SetProgress(done, total);
  record.done = done;
  record.total = total;
  return record.dialog->HasUserCancelled() ? PLG_PROGRESS_CANCEL : PLG_PROGRESS_CONTINUE;
}

int ProgressCallback(uint64_t done, uint64_t total, uint64_t, uint64_t, void* user) {
  if (!user) return PLG_PROGRESS_CONTINUE;
  // Nothing may unwind into the plug-in's C code.
  try {
    return ReportProgress(*static_cast<ProgressRecord*>(user), done, total);
  } catch (...) {
    return PLG_PROGRESS_CONTINUE;
  }
}

void TeardownProgress(ProgressRecord& record) {
  if (!record.dialog) return;
  record.dialog->Stop();
  record.dialog.reset();
  if (record.animation_library) {
    platform::library::Free(record.animation_library);
    record.animation_library = nullptr;
  }
}

void FinishProgress(ProgressRecord& record, int result) {
  if (record.dialog) record.dialog->SetOutcome(result);
  TeardownProgress(record);
}
