#include "platform/memory.h"

namespace platform {

// Nothing to do: large pages on Windows come only from VirtualAlloc with
// MEM_LARGE_PAGES, which needs the "lock pages in memory" privilege that a
// normal user does not hold, and never for memory already allocated.
void AdviseLargeFill(void* /*data*/, size_t /*size*/) {}

}  // namespace platform
