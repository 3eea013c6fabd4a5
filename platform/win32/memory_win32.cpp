#include "platform/memory.h"

namespace platform {

// No large pages: on Windows they come only from VirtualAlloc with
// MEM_LARGE_PAGES, which needs the "lock pages in memory" privilege that a
// normal user does not hold, and never for memory already allocated.
bool AdviseLargePages(void* /*data*/, size_t /*size*/) { return false; }

// Nothing either: the system has no call that faults in committed pages
// ahead of their first write (PrefetchVirtualMemory reads, it does not
// prepare pages for writing).
void FaultInForWriting(void* /*data*/, size_t /*size*/) {}

}  // namespace platform
