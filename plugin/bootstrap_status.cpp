/*
 * Turns bootstrap steps and network callbacks into text and a bar on a progress dialog. The
 * constructor makes its object `current` and the destructor puts the previous one back, so nested
 * objects must end in reverse order. Show and Cancelled go to `current`, while the network
 * callbacks act on their own object.
 */
#include "plugin/bootstrap_status.h"

#include "plugin/bootstrap_log.h"

namespace {

constexpr uint64_t kSteps = 4;
BootstrapStatus* current = nullptr;

const char* StepText(BootstrapStep step) {
  switch (step) {
    case BootstrapStep::kChecking:
      return "Checking for updates";
    case BootstrapStep::kPackageHost:
      return "Checking the download's host";
    case BootstrapStep::kDownloading:
      return "Downloading the plug-in";
    case BootstrapStep::kVerifying:
      return "Verifying";
  }
  return "";
}

}  // namespace

BootstrapStatus::BootstrapStatus()
    : dialog_(platform::CurrentUserInterface().CreateProgressDialog()), previous_(current) {
  current = this;
  if (!dialog_) return;
  dialog_->SetAnimation(nullptr, platform::kNoAnimation);
  dialog_->SetLine(1, CCString(StepText(step_)).ToWide().GetText());
  dialog_->Start(/*automatic_time=*/false);
  dialog_->SetProgress(0, kSteps);
}

BootstrapStatus::~BootstrapStatus() {
  current = previous_;
  if (dialog_) dialog_->Stop();
}

void BootstrapStatus::Show(BootstrapStep step) {
  if (!current) return;
  current->step_ = step;
  current->bytes_ = 0;
  current->Draw(CCString());
}

bool BootstrapStatus::Cancelled() { return current && current->cancelled_; }

bool BootstrapStatus::ShouldStop() {
  // A cancel is latched: the dialog is not asked again and the failure is noted once.
  if (!cancelled_ && dialog_ && dialog_->HasUserCancelled()) {
    cancelled_ = true;
    bootstrap_log::Failure("Cancelled by the user; the network work was ended");
  }
  return cancelled_;
}

void BootstrapStatus::Waiting(uint32_t milliseconds) {
  CCString detail("No answer from the update server, trying again");
  // Rounded up to whole seconds: 4001 ms gives 5000 / 1000 = 5 s.
  if (milliseconds > 0)
    detail.Append(" in ").AppendInt(static_cast<int64_t>((milliseconds + 999) / 1000)).Append(" s");
  bootstrap_log::Note(detail);
  Draw(detail);
}

void BootstrapStatus::Received(int64_t bytes) {
  // Counted in every step, drawn only while downloading.
  bytes_ += bytes;
  if (step_ != BootstrapStep::kDownloading) return;
  CCString detail;
  detail.AppendInt(bytes_).Append(" bytes");
  Draw(detail);
}

void BootstrapStatus::Draw(const CCString& detail) {
  if (!dialog_) return;
  dialog_->SetLine(1, CCString(StepText(step_)).ToWide().GetText());
  dialog_->SetLine(2, detail.ToWide().GetText());
  // The bar counts the steps before this one: kVerifying gives 3 of 4, so it is not full yet.
  dialog_->SetProgress(static_cast<uint64_t>(step_), kSteps);
}
