#pragma once
// Files and folders. Paths are UTF-8 and may use "/" or "\\" as separators.
// Failures leave a C runtime error code in errno (17 exists, 13 access denied,
// 2 no such path, ...), as the Windows C runtime does.

#include <cstdint>
#include <cstdio>
#include <optional>

namespace platform::files {

// The separator of the system's own paths, the ones shown to the user and
// passed to the system: '/' on POSIX. On Windows '\\'.
extern const char kNativeSeparator;

struct Attributes {
  bool directory = false;
  bool read_only = false;  // the owner may not write
};

std::optional<Attributes> GetAttributes(const char* path);

// What stands at the path itself: a symbolic link is not followed, and a
// path that cannot be examined counts as something other than a file.
enum class Kind { kNothing, kRegularFile, kOther };
Kind GetKind(const char* path);
// Makes the file writable for its owner; false when that fails.
bool ClearAttributes(const char* path);
bool MakeFolder(const char* path);
// Lets only the owner read and write the file (for a private key); false
// when that fails.
bool RestrictToOwner(const char* path);
bool RemoveFile(const char* path);
// Fails (errno 17) when `to` exists already.
bool Rename(const char* from, const char* to);
// Moves `from` to `to` in one step, replacing a file at `to`: at every
// moment `to` names either the old file or the new one.
bool Replace(const char* from, const char* to);
// Copies bytes and permission bits, replacing the destination.
bool Copy(const char* from, const char* to);

// Opens a binary stream: "rb" reads a regular file (anything else at the
// path, a FIFO or a device, is refused with errno 13, without waiting on
// it), "wb" creates a fresh file (the old one
// is removed first, never rewritten in place, and a symbolic link is never
// followed), "ab+" appends and reads. Null on failure.
std::FILE* Open(const char* path, const char* mode);
// 64-bit seek with SEEK_SET, SEEK_CUR or SEEK_END; 0 on success.
int Seek(std::FILE* stream, int64_t offset, int origin);
// Size of the open stream's file, -1 when the query fails.
int64_t Size(std::FILE* stream);

}  // namespace platform::files
