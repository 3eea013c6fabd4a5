#pragma once
// Folders with a given mode and FIFOs, for the tests of files and folders:
//
//   ASSERT_EQ(testing_support::MakeFolder(locked, 0555), 0);   // as mkdir(2)
//   ASSERT_EQ(testing_support::MakeFifo(fifo), 0);
//
// On Windows a mode without the owner's write bit makes the folder
// read-only, and one without group and other bits gives it a DACL for its
// owner alone (as the program's private folders have); there are no FIFOs
// and no owner ids (MakeFifo and ChangeOwner fail, and their tests are left
// out in tests/windows-excluded.txt).

#include <string>

namespace testing_support {

// 0, or -1 with errno set.
int MakeFolder(const std::string& path, unsigned mode);
int MakeFifo(const std::string& path);
// A real folder that its owner, the running user, may do everything with and
// no one else anything: mode 0700, or on Windows an owner-only DACL.
bool IsOwnerOnlyFolder(const std::string& path);
// chown(2); on Windows files have no owner ids (it fails).
int ChangeOwner(const std::string& path, unsigned uid, unsigned gid);

}  // namespace testing_support
