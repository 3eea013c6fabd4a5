#pragma once
// Turns the plug-in's progress reports into the system's progress dialog,
// and the dialog's Cancel into the callback's cancel answer (2).
//
//   ProgressRecord record;                 // owned by the caller
//   record.animation = platform::kUninstallAnimation;
//   record.title = CCWideString::FromUTF8("Sky");
//   ReportProgress(record, 0, 100);        // creates and shows the dialog
//   int result = PLG_Uninstall2(..., ProgressCallback, &record, 0);
//   FinishProgress(record, result);        // the outcome, then TeardownProgress
//   TeardownProgress(record);              // closes it; safe to repeat
//
// The dialog is created lazily by the first report; a failed creation drops
// that report and the next one tries again.

#include <cstdint>
#include <memory>

#include "common/cc_string.h"
#include "platform/library.h"
#include "platform/ui.h"

struct ProgressRecord {
  ProgressRecord() = default;
  ProgressRecord(const ProgressRecord&) = delete;
  ProgressRecord& operator=(const ProgressRecord&) = delete;
  // Tears the dialog down, then lets go of the texts.
  ~ProgressRecord();

  int animation = platform::kNoAnimation;
  void* parent_window = nullptr;                          // no owner window
  platform::library::Module animation_library = nullptr;  // the shell library, while shown
  std::unique_ptr<platform::ProgressDialog> dialog;       // null until the first report
  CCWideString title;
  CCWideString line1;
  CCWideString line2;
  CCWideString line1_second;  // shown on line 1 in place of the first text
  uint64_t done = 0;
  uint64_t total = 0;
};

// PLG_PROGRESS_CANCEL (2) when the user asked to cancel, otherwise
// PLG_PROGRESS_CONTINUE (0).
int ReportProgress(ProgressRecord& record, uint64_t done, uint64_t total);

// The plug-in's progress callback: `user` is the record.
int ProgressCallback(uint64_t done, uint64_t total, uint64_t reserved1, uint64_t reserved2, void* user);

// Closes the dialog and frees what the first report acquired; nothing
// happens without a dialog.
void TeardownProgress(ProgressRecord& record);

// Tells the dialog how the work ended (0 done, otherwise the plug-in's
// result), so that it can end with that, then tears it down.
void FinishProgress(ProgressRecord& record, int result);
