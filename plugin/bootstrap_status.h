#pragma once
// What the progress display shows while the bootstrap works on the network,
// and its Cancel: the bootstrap makes one BootstrapStatus and arms its
// network deadline with it, so that socket waits and retry waits ask the
// display every 100 ms whether the user cancelled, and a cancel ends the
// network work as a network failure would.
//
//   Checking for updates                                   [#####----]
//   Checking for updates - No answer from the update server, trying again in 5 s
//   Downloading the plug-in - 81920 bytes
//   Verifying
//
// The bar counts the bootstrap's steps (checking, the package host,
// downloading, verifying). The stages below reach the current status, if
// any; without one they do nothing.

#include <cstdint>
#include <memory>

#include "common/cc_string.h"
#include "net/socket/network_deadline.h"
#include "platform/ui.h"

enum class BootstrapStep { kChecking, kPackageHost, kDownloading, kVerifying };

class BootstrapStatus final : public cc::NetworkWatcher {
 public:
  // Shows the display (when one can be created) and becomes the current one.
  BootstrapStatus();
  ~BootstrapStatus() override;
  BootstrapStatus(const BootstrapStatus&) = delete;
  BootstrapStatus& operator=(const BootstrapStatus&) = delete;

  static void Show(BootstrapStep step);
  // True once the user asked to cancel the current bootstrap.
  static bool Cancelled();

  bool ShouldStop() override;
  void Waiting(uint32_t milliseconds) override;
  void Received(int64_t bytes) override;

 private:
  void Draw(const CCString& detail);

  std::unique_ptr<platform::ProgressDialog> dialog_;
  BootstrapStatus* previous_;
  BootstrapStep step_ = BootstrapStep::kChecking;
  int64_t bytes_ = 0;  // received since the step began
  bool cancelled_ = false;
};
