#include "platform/memory.h"

#include <dirent.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>

namespace platform {
namespace {

// The virtio balloon's feature bit for free page reporting.
constexpr size_t kBalloonReportingBit = 5;

// Whether the kernel hands free memory back to a hypervisor (a virtio
// balloon with free page reporting). There the advice does not pay: the
// 2 MiB blocks a large-page fault takes are mostly ones already handed
// back, and the host fills each again on first touch, so a 200 MiB body
// now and then takes five to ten times as long as with small pages (the
// time shows in the page initialisation of the fault). Small pages come
// from recently freed memory that the host still backs.
bool FreeMemoryGoesToHost() {
  const char* const kDriver = "/sys/bus/virtio/drivers/virtio_balloon";
  DIR* folder = ::opendir(kDriver);
  if (!folder) return false;
  bool reporting = false;
  while (const dirent* entry = ::readdir(folder)) {
    if (std::strncmp(entry->d_name, "virtio", 6) != 0) continue;
    std::ifstream features(std::string(kDriver) + "/" + entry->d_name + "/features");
    std::string bits;  // one '0' or '1' per feature, bit 0 first
    if (std::getline(features, bits) && bits.size() > kBalloonReportingBit &&
        bits[kBalloonReportingBit] == '1')
      reporting = true;
  }
  ::closedir(folder);
  return reporting;
}

// Faults in the pages wholly inside the buffer in one call, so that the
// receive writing them takes no page fault of its own (a third less time
// for a 20 MiB body). Nothing happens where the system has no such advice.
void PopulateForWriting(void* data, size_t size, uintptr_t page) {
#ifdef MADV_POPULATE_WRITE
  uintptr_t begin = (reinterpret_cast<uintptr_t>(data) + page - 1) & ~(page - 1);
  uintptr_t end = (reinterpret_cast<uintptr_t>(data) + size) & ~(page - 1);
  // NOLINTNEXTLINE(performance-no-int-to-ptr): the buffer's own pages
  if (end > begin) (void)madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
#else
  (void)data;
  (void)size;
  (void)page;
#endif
}

// Asks for large pages over every page the buffer touches; false where
// they do not pay or do not exist. Advising only the pages inside it would
// split the allocator's mapping in three, and a mapping in pieces cannot be
// grown by mremap: realloc would then copy the whole buffer into fresh,
// unadvised memory on every growth.
bool AdviseLargePages(void* data, size_t size, uintptr_t page) {
#ifdef MADV_HUGEPAGE
  static const bool pays = !FreeMemoryGoesToHost();
  if (!pays) return false;
  uintptr_t begin = reinterpret_cast<uintptr_t>(data) & ~(page - 1);
  uintptr_t end = (reinterpret_cast<uintptr_t>(data) + size + page - 1) & ~(page - 1);
  // The address is the buffer's own, rounded down to its page.
  // NOLINTNEXTLINE(performance-no-int-to-ptr): see above
  return end > begin && madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE) == 0;
#else
  (void)data;
  (void)size;
  (void)page;
  return false;
#endif
}

}  // namespace

void AdviseLargeFill(void* data, size_t size) {
  static const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  if (!AdviseLargePages(data, size, page)) PopulateForWriting(data, size, page);
}

void AdviseLargeGrowth(void* data, size_t size) {
  static const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  (void)AdviseLargePages(data, size, page);
}

}  // namespace platform
