#pragma once
// Shortens (or lengthens) the client time-out, or the low-speed window, of
// the trusted downloads for the scope and restores it:
//
//   testing_support::ScopedDownloadTimeout shortened(100);     // a stall costs 100 ms
//   testing_support::ScopedLowSpeedWindow window(200);         // < 1024 bytes in 200 ms: time-out
//
// Header-only: the including test links `trust`.

#include <cstdint>

#include "trust/fetch_url.h"

namespace testing_support {

template <int32_t (*Get)(), void (*Set)(int32_t)>
class ScopedDownloadSetting {
 public:
  explicit ScopedDownloadSetting(int32_t ms) : saved_(Get()) { Set(ms); }
  ~ScopedDownloadSetting() { Set(saved_); }
  ScopedDownloadSetting(const ScopedDownloadSetting&) = delete;
  ScopedDownloadSetting& operator=(const ScopedDownloadSetting&) = delete;

 private:
  int32_t saved_;
};

using ScopedDownloadTimeout = ScopedDownloadSetting<GetDownloadTimeoutMs, SetDownloadTimeoutMs>;
using ScopedLowSpeedWindow = ScopedDownloadSetting<GetDownloadLowSpeedTimeMs, SetDownloadLowSpeedTimeMs>;

}  // namespace testing_support
