/*
 * Collects output out of sight and publishes it in Commit(). Writing, restricting and committing
 * all go through Open(), which does its work once and afterwards reports how that went. For a real
 * path the bytes go through stream_ into the file named by temporary_; for "-" they wait in held_.
 * A temporary_ that is not empty marks a file still to be removed, so the destructor's Discard()
 * cleans up whatever Commit() did not move into place.
 */
#include "tools/output_file.h"

#include <cerrno>
#include <cstring>
#include <random>

#include "platform/files.h"

namespace {

std::string ErrnoText() { return std::strerror(errno); }

}  // namespace

OutputFile::OutputFile(std::string path, Existing existing) : path_(std::move(path)), existing_(existing) {}

OutputFile::~OutputFile() { Discard(); }

bool OutputFile::TargetIsReplaceable() {
  switch (platform::files::GetKind(path_.c_str())) {
    case platform::files::Kind::kNothing:
      return true;
    case platform::files::Kind::kRegularFile:
      if (existing_ == Existing::kReplace) return true;
      error_ = "'" + path_ + "' exists already (give --force to replace it)";
      return false;
    case platform::files::Kind::kOther:
      break;
  }
  error_ = "'" + path_ +
           "' is not a regular file: a symbolic link, folder, device or pipe is never replaced (give '-' for "
           "standard output)";
  return false;
}

bool OutputFile::Open() {
  // After a failed open or a Commit() stream_ is null, so later calls on a real path return false
  // and never start a second temporary file.
  if (opened_) return stream_ != nullptr || IsStandardOutput(path_);
  opened_ = true;
  if (IsStandardOutput(path_)) return true;
  if (!TargetIsReplaceable()) return false;
  std::random_device random;
  char suffix[32];
  (void)std::snprintf(suffix, sizeof suffix, ".tmp-%08x", static_cast<unsigned>(random()));  // 13 characters
  // The name extends the full target path, so the temporary lies in the same folder and can be
  // renamed into place.
  temporary_ = path_ + suffix;
  stream_ = platform::files::Open(temporary_.c_str(), "wb");
  if (!stream_) {
    error_ = "cannot create '" + temporary_ + "': " + ErrnoText();
    temporary_.clear();
    return false;
  }
  return true;
}

bool OutputFile::RestrictToOwner() {
  if (IsStandardOutput(path_)) {
    error_ = "a private key is never written to standard output";
    return false;
  }
  if (!Open()) return false;
  // Works by name on the file Open() has just created; called before Write(), it narrows the
  // access while the file is still empty.
  if (!platform::files::RestrictToOwner(temporary_.c_str())) {
    error_ = "cannot restrict the permissions of '" + temporary_ + "': " + ErrnoText();
    return false;
  }
  return true;
}

bool OutputFile::Write(const CCString& bytes) {
  if (!Open()) return false;
  if (IsStandardOutput(path_)) {
    held_.Append(bytes);
    return true;
  }
  const size_t length = static_cast<size_t>(bytes.GetLength());
  if (length && std::fwrite(bytes.GetText(), 1, length, stream_) != length) {
    error_ = "cannot write '" + temporary_ + "': " + ErrnoText();
    return false;
  }
  return true;
}

bool OutputFile::CommitToStandardOutput() {
  const size_t length = static_cast<size_t>(held_.GetLength());
  if ((length && std::fwrite(held_.GetText(), 1, length, stdout) != length) || std::fflush(stdout) != 0) {
    error_ = "cannot write to standard output: " + ErrnoText();
    return false;
  }
  return true;
}

bool OutputFile::Commit() {
  if (!Open()) return false;
  if (IsStandardOutput(path_)) return CommitToStandardOutput();
  std::FILE* stream = stream_;
  // Cleared before the close, because Discard() would otherwise close the same stream again when
  // fclose fails.
  stream_ = nullptr;
  // Closing flushes buffered bytes, so a full disk may show up here even though each fwrite
  // succeeded.
  if (std::fclose(stream) != 0) {
    error_ = "cannot write '" + temporary_ + "': " + ErrnoText();
    Discard();
    return false;
  }
  // Looked at again: something else may have taken the path meanwhile.
  if (!TargetIsReplaceable()) {
    Discard();
    return false;
  }
  // The rename refuses to replace: an old file steps aside first, and comes
  // back when the new one cannot take its place.
  std::string aside;
  if (platform::files::GetKind(path_.c_str()) == platform::files::Kind::kRegularFile) {
    // For the target "pkg.zs" the old file may wait as "pkg.zs.tmp-0000002a.old".
    aside = temporary_ + ".old";
    if (!platform::files::Rename(path_.c_str(), aside.c_str())) {
      // The message is built before Discard(), whose own file calls may change errno.
      error_ = "cannot replace '" + path_ + "': " + ErrnoText();
      Discard();
      return false;
    }
  }
  if (!platform::files::Rename(temporary_.c_str(), path_.c_str())) {
    error_ = "cannot move '" + temporary_ + "' to '" + path_ + "': " + ErrnoText();
    // The result is not looked at, so error_ keeps the reason the new file could not be moved.
    if (!aside.empty()) platform::files::Rename(aside.c_str(), path_.c_str());
    Discard();
    return false;
  }
  if (!aside.empty()) platform::files::RemoveFile(aside.c_str());
  // The temporary name no longer exists; emptying it leaves Discard() nothing to remove.
  temporary_.clear();
  return true;
}

void OutputFile::Discard() {
  if (stream_) {
    (void)std::fclose(stream_);  // what it held is thrown away
    stream_ = nullptr;
  }
  if (!temporary_.empty()) {
    platform::files::RemoveFile(temporary_.c_str());
    temporary_.clear();
  }
}
