#pragma once
// OutputFile: writes a file so that it appears whole or not at all. The bytes
// go to a temporary file beside the target, which Commit() moves into place;
// a file never committed (a failure, an exception) is removed. Only a
// regular file (or nothing) at the path is replaced: a symbolic link, a
// folder, a device or a FIFO there is refused and left alone. The path "-"
// is standard output, written on Commit().
//
//   OutputFile out("pkg.zs");
//   out.Write(bytes);   // false on a write error
//   out.Commit();       // false when it cannot be moved into place

#include <cstdio>
#include <string>

#include "common/cc_string.h"

class OutputFile {
 public:
  enum class Existing { kReplace, kRefuse };

  explicit OutputFile(std::string path, Existing existing = Existing::kReplace);
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  static bool IsStandardOutput(const std::string& path) { return path == "-"; }

  // Before Write: lets only the owner read the file (private keys).
  bool RestrictToOwner();
  bool Write(const CCString& bytes);
  bool Commit();
  // Why the last operation failed, naming the path.
  const std::string& GetError() const { return error_; }

 private:
  bool Open();
  // False, with the error set, when the path holds anything but a regular
  // file (or, with kRefuse, anything at all).
  bool TargetIsReplaceable();
  bool CommitToStandardOutput();
  void Discard();

  std::string path_;
  std::string temporary_;
  Existing existing_;
  std::FILE* stream_ = nullptr;
  bool opened_ = false;
  CCString held_;  // for standard output, until Commit
  std::string error_;
};
