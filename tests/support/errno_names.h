#pragma once
// errno names of the Linux sockets that the Windows C runtime does not
// define, with Linux's numbers, so that the tables of the mapping to
// WinSock codes build everywhere (the mapping itself is tested on POSIX
// only: tests/windows-excluded.txt).

#include <cerrno>

#ifndef EHOSTDOWN
#define EHOSTDOWN 112
#endif
#ifndef ESHUTDOWN
#define ESHUTDOWN 108
#endif
