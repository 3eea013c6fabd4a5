#pragma once
// Hints about memory the program is about to fill.

#include <cstddef>

namespace platform {

// The buffer is about to be written from start to end (a large download
// received straight into its final place): let the system back it with
// large pages, so filling it takes far fewer page faults, or where those
// cost more than they save (a virtual machine whose free memory goes back
// to its host) fault its pages in at once. Only a hint, given for whole
// pages (those the buffer shares with its neighbours included): nothing
// changes when the system offers neither.
void AdviseLargeFill(void* data, size_t size);

// The buffer may be written up to `size` bytes (a body of unknown length
// growing into its room): large pages where they pay, as above, but no
// page is faulted in ahead, since the room may stay unused.
void AdviseLargeGrowth(void* data, size_t size);

}  // namespace platform
