#pragma once
// Shortens (or lengthens) the client time-out of the trusted downloads for
// the scope and restores it:
//
//   testing_support::ScopedDownloadTimeout shortened(100);  // a stall costs 100 ms
//
// Header-only: the including test links `trust`.

#include <cstdint>

#include "trust/fetch_url.h"

namespace testing_support {

class ScopedDownloadTimeout {
 public:
  explicit ScopedDownloadTimeout(int32_t ms) : saved_(GetDownloadTimeoutMs()) { SetDownloadTimeoutMs(ms); }
  ~ScopedDownloadTimeout() { SetDownloadTimeoutMs(saved_); }
  ScopedDownloadTimeout(const ScopedDownloadTimeout&) = delete;
  ScopedDownloadTimeout& operator=(const ScopedDownloadTimeout&) = delete;

 private:
  int32_t saved_;
};

}  // namespace testing_support
