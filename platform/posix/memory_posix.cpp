#include "platform/memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace platform {

void AdviseLargeFill(void* data, size_t size) {
#ifdef MADV_HUGEPAGE
  static const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  // The advice covers every page the buffer touches. Advising only the
  // pages inside it would split the allocator's mapping in three, and a
  // mapping in pieces cannot be grown by mremap: realloc would then copy
  // the whole buffer into fresh, unadvised memory on every growth.
  uintptr_t begin = reinterpret_cast<uintptr_t>(data) & ~(page - 1);
  uintptr_t end = (reinterpret_cast<uintptr_t>(data) + size + page - 1) & ~(page - 1);
  // The address is the buffer's own, rounded down to its page.
  // NOLINTNEXTLINE(performance-no-int-to-ptr): see above
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
  (void)data;
  (void)size;
#endif
}

}  // namespace platform
