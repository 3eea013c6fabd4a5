#pragma once
// Runs a check in a child process whose heap may grow only so far, so that
// a memory bound is tested functionally: the check must end in its clean
// refusal below the ceiling.
//
//   int code = testing_support::RunWithMemoryCeiling(64 << 20, [] { return Fetch() ? 0 : 1; });
//   EXPECT_EQ(code, 0);   // kOverCeiling: the check needed more
//
// Under AddressSanitizer, which reserves terabytes of address space (so
// RLIMIT_AS cannot work), the sanitizer allocator's malloc and free hooks
// count the bytes allocated since the fork and end the child with
// kOverCeiling as soon as they pass the ceiling. Without it RLIMIT_AS is set
// to the address space in use plus the ceiling, and larger allocations fail.

#include <cstdint>
#include <functional>

namespace testing_support {

inline constexpr int kOverCeiling = 86;

// `body`'s exit code, kOverCeiling, or -1 when the fork failed or the child
// died by a signal.
int RunWithMemoryCeiling(uint64_t bytes, const std::function<int()>& body);

// Whether the ceiling is kept by the sanitizer's allocator hooks (else by
// RLIMIT_AS).
bool MemoryCeilingBySanitizer();

// The peak resident memory of this process so far (VmHWM), in bytes.
uint64_t PeakResidentBytes();

}  // namespace testing_support
