#pragma once
// The program's own entry: the system's entry point (main on POSIX, the
// windowless wWinMain on Windows; library platform_entry) passes it the
// arguments as UTF-8, the program's name first.

int ProgramMain(int argc, char** argv);
