#pragma once
// Hints about memory the program is about to fill.

#include <cstddef>

namespace platform {

// The buffer is about to be written (a large download received straight
// into its final place): let the system back it with large pages, so
// filling it takes far fewer page faults. True when it does; false where it
// offers none or where they cost more than they save (a virtual machine
// whose free memory goes back to its host). Only a hint, given for whole
// pages (those the buffer shares with its neighbours included).
bool AdviseLargePages(void* data, size_t size);

// Faults in the pages wholly inside the range at once, ready for writing,
// so that the receive filling them takes no page fault of its own (for
// memory without large pages). Only a hint: nothing happens where the
// system has no such call.
void FaultInForWriting(void* data, size_t size);

}  // namespace platform
