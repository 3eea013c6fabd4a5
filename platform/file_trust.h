#pragma once
// Whether a file could have been written by a user other than the running one,
// before it is loaded as code (the plug-in, later a front-end module).
//
// A file is trusted when it is a regular file (a symbolic link is not
// followed), owned by the running user or by root, not writable by anyone
// else, and every folder above it up to "/" is the same; a folder that others
// may write passes only with the sticky bit (as /tmp), since they then cannot
// replace what is in it. Group write counts as "no one else" only for the
// owner's private group (the owner's primary group, named like the owner).
//
//   /home/ann/.local/share/Veltrane/npvtxact.dll, all ann's   => trusted
//   /tmp/npvtxact.dll owned by bob, checked by ann or root    => refused
//   /srv/drop/ (mode 0777, not sticky)/npvtxact.dll          => refused
//   a link to a trusted file                                  => refused
//
// On Windows the same question is asked of the owner and the DACL: the file
// (a reparse point is not followed) and every folder above it up to the
// drive root must be owned by the running user, BUILTIN\Administrators,
// SYSTEM or TrustedInstaller, and no entry of a DACL may let anyone else
// (CREATOR OWNER and OWNER RIGHTS stand for the owner) write the file,
// change its DACL or owner, or delete it; in the file's own folder neither
// add an entry (the folder is searched first for what the library needs)
// nor delete one, in the folders further up not delete one (adding cannot
// replace what stands, as the sticky bit). A null DACL lets everyone.
//
//   C:\Program Files\Sky\npvtxact.dll (TrustedInstaller, Users read)  => trusted
//   C:\Games\Sky\ with "Authenticated Users: Modify"                  => refused
//   C:\ with "Authenticated Users: add a folder" above a trusted file  => trusted

#include <string>

namespace platform::file_trust {

struct Verdict {
  bool exists = false;  // something stands at the path
  std::string problem;  // why another user could have written it; "" when none
  bool Trusted() const { return exists && problem.empty(); }
};

// Paths are UTF-8, either separator.
Verdict Check(const char* path);

// True when the file exists and is trusted. An existing file that is refused
// is reported (once per path and problem) in the run's log and on standard
// error, as "Not loading PATH: REASON", so the message lives in one place.
bool IsSafeToLoad(const char* path);

}  // namespace platform::file_trust
