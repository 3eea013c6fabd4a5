#pragma once
// The relaunch's copy of the program, in a private folder of its own inside
// the (shared) temporary folder, and its removal by the copy when it ends.
//
//   PrivateCopy copy = PrivateCopy::Make("/games/sky/uninstaller", "/tmp/",
//                                        "uninstaller-4242", "uninstaller-4242.exe");
//     => /tmp/uninstaller-4242-Xy3kQz/      new, owner-only, unpredictable
//        /tmp/uninstaller-4242-Xy3kQz/uninstaller-4242.exe
//
// The folder and the file are both created exclusively: nothing that stands
// in the temporary folder beforehand (a file, a link) is ever used.

#include <string>

namespace platform {

// The environment variable that carries the private folder to the copy.
inline constexpr char kPrivateCopyFolderVariable[] = "VELTRANE_RELAUNCH_FOLDER";

class PrivateCopy {
 public:
  // A new folder `folder_prefix` + "-" + six random characters in `parent`,
  // holding a copy of `program` (bytes and permission bits) named
  // `copy_name`. An empty copy when any step fails; nothing is left behind.
  static PrivateCopy Make(const char* program, const char* parent, const char* folder_prefix,
                          const char* copy_name);

  PrivateCopy() = default;
  PrivateCopy(PrivateCopy&& other) noexcept;
  PrivateCopy& operator=(PrivateCopy&& other) noexcept;
  PrivateCopy(const PrivateCopy&) = delete;
  PrivateCopy& operator=(const PrivateCopy&) = delete;
  // Removes the copy and its folder, unless Keep was called.
  ~PrivateCopy();

  bool IsEmpty() const { return path_.empty(); }
  const std::string& GetPath() const { return path_; }      // the copy, UTF-8
  const std::string& GetFolder() const { return folder_; }  // its folder, no trailing "/"
  // The copy runs now and removes itself (RemovePrivateCopy) when it ends.
  void Keep();

 private:
  std::string path_;
  std::string folder_;
};

// The private folder that the program that started this one named (passed in
// the environment by ProcessLauncher::HandOver); "" when none.
std::string GetPrivateCopyFolder();

// Removes `program` and then `folder`, only when the program lies directly
// in the folder, the folder is a real folder (not a link) of the running user
// that no one else may enter, and the program is a file. False when nothing
// was removed. A folder that holds anything else stays.
// On Windows a running program's own file cannot be removed: the copy's call
// for itself fails, and a later run's RemoveLeftoverPrivateCopies takes it.
bool RemovePrivateCopy(const char* program, const char* folder);

// Removes what earlier runs' copies left in `parent`: every folder named
// `base_name` + "-" + a process id + "-" + six letters and digits (as Make
// names them for `folder_prefix` = base name + "-" + process id) that is a
// real folder of the running user that no one else may enter and holds only
// files, with those files. The running program's own folder, a folder whose
// copy still runs, and anything else stay. Answers the number of folders
// removed.
//
//   RemoveLeftoverPrivateCopies("C:/Users/ann/AppData/Local/Temp/", "Uninstaller")
//     => removes Temp/Uninstaller-4242-Xy3kQz (and its Uninstaller-4242.exe)
//        keeps    Temp/Uninstaller-notes, Temp/Uninstaller-4242-Xy3kQz-old
//
// On POSIX it removes nothing: each copy removes itself when it ends.
int RemoveLeftoverPrivateCopies(const char* parent, const char* base_name);

}  // namespace platform
