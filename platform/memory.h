#pragma once
// Hints about memory the program is about to fill.

#include <cstddef>

namespace platform {

// The buffer is about to be written from start to end (a large download
// received straight into its final place): let the system back it with
// large pages, so filling it takes far fewer page faults. Only a hint, given
// for whole pages (those the buffer shares with its neighbours included):
// nothing changes when the system does not offer it, nor where large pages
// cost more than they save (a virtual machine whose free memory goes back
// to its host).
void AdviseLargeFill(void* data, size_t size);

}  // namespace platform
