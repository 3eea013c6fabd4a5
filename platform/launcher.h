#pragma once
// Handing the work over to another copy of the program. Replaceable in tests
// (a recording fake), since a real hand-over ends the test process.

#include "platform/service.h"

namespace platform {

class ProcessLauncher {
 public:
  virtual ~ProcessLauncher() = default;
  // Starts `application` with `command_line` (its first word names the
  // program; double quotes group words and are removed) in `folder`. The
  // copy's private folder (platform/private_copy.h), or "", reaches it in the
  // environment as kPrivateCopyFolderVariable, replacing any inherited value.
  // All texts are UTF-8.
  //
  // On POSIX the running program is replaced by the copy (exec): the call
  // returns only when that failed, with false and nothing changed. On Windows
  // the copy starts beside this process and the call answers true.
  virtual bool HandOver(const char* application, const char* command_line, const char* folder,
                        const char* private_folder) = 0;
};

template <>
ProcessLauncher& Service<ProcessLauncher>::Default();

inline ProcessLauncher& CurrentProcessLauncher() { return Service<ProcessLauncher>::Get(); }

}  // namespace platform
