// The system's entry point on POSIX: the arguments are already bytes.
#include "platform/entry.h"

int main(int argc, char** argv) { return ProgramMain(argc, argv); }
