/*
 * Forks a child, puts the ceiling on it and returns its exit code, so the parent's memory is never
 * limited. The ceiling has two forms, chosen at compile time: a running count kept by allocator
 * hooks, or an address-space limit kept by the kernel.
 */
#include "tests/support/memory_ceiling.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <string>

#if defined(__SANITIZE_ADDRESS__)
#define CC_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CC_ASAN 1
#endif
#endif

#ifdef CC_ASAN
// The sanitizer runtime's allocator interface (its header is not always
// installed); the names are the runtime's.
// NOLINTBEGIN(bugprone-reserved-identifier)
extern "C" {
int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, size_t),
                                              void (*free_hook)(const volatile void*));
size_t __sanitizer_get_allocated_size(const volatile void* pointer);
}
// NOLINTEND(bugprone-reserved-identifier)
#endif

namespace testing_support {
namespace {

// A field of /proc/self/status in bytes ("VmSize", "VmHWM"), 0 when absent.
uint64_t StatusBytes(const std::string& field) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    // The kernel gives these fields in kB: "VmHWM:  2048 kB" yields 2048 * 1024 = 2097152, as
    // stoull skips the leading blanks and stops at the unit.
    if (line.rfind(field + ":", 0) == 0) return std::stoull(line.substr(field.size() + 1)) * 1024;
  }
  return 0;
}

#ifdef CC_ASAN
std::atomic<int64_t> allocated{0};
int64_t ceiling = 0;

void OnMalloc(const volatile void* /*pointer*/, size_t size) {
  // fetch_add returns the count before this allocation, so the size is added once more to compare
  // the new total.
  if (allocated.fetch_add(static_cast<int64_t>(size)) + static_cast<int64_t>(size) > ceiling) {
    // This runs inside malloc, so the message goes out by a plain write, without allocating.
    static const char kMessage[] = "memory ceiling passed\n";
    (void)!write(2, kMessage, sizeof kMessage - 1);
    _exit(kOverCeiling);
  }
}

void OnFree(const volatile void* pointer) {
  allocated.fetch_sub(static_cast<int64_t>(__sanitizer_get_allocated_size(pointer)));
}
#endif

void Limit(uint64_t bytes) {
#ifdef CC_ASAN
  // Set before the hooks go in: with the ceiling still 0 the first allocation would end the child.
  ceiling = static_cast<int64_t>(bytes);
  __sanitizer_install_malloc_and_free_hooks(OnMalloc, OnFree);
#else
  const uint64_t total = StatusBytes("VmSize") + bytes;
  rlimit limit{total, total};
  if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(125);
#endif
}

}  // namespace

bool MemoryCeilingBySanitizer() {
#ifdef CC_ASAN
  return true;
#else
  return false;
#endif
}

int RunWithMemoryCeiling(uint64_t bytes, const std::function<int()>& body) {
  pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) {
    Limit(bytes);
    _exit(body());
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

uint64_t PeakResidentBytes() { return StatusBytes("VmHWM"); }

}  // namespace testing_support
