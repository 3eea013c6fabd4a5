#pragma once
// The part of the programs' usage text that belongs to the system they run
// on: the environment variables they read and where their log is, as the
// closing paragraphs of "--help".

#include <string_view>

namespace platform {

// "Environment:\n..." then "\nLog: ...\n", each line ending in "\n".
std::string_view UsageNotes();

}  // namespace platform
