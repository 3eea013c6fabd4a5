#pragma once
// Path utilities: free functions over UTF-8 paths in one of two styles.
//
// Windows style (backslash output, drive letters, "\\server" paths):
//   Normalize("  C:/a//b/  ")   => "C:\a\b\"
//   Normalize("\\srv//x")       => "\\srv\x"
//   Normalize("//srv/x")        => "\srv\x"
//   Combine("C:\a", "b")        => "C:\a\b"
//   Combine("C:\a\", "\b")      => "\b"
//   GetParentFolder("C:\a\b\")  => "C:\a\"
//   GetParentFolder("C:\")      => ""
// POSIX style ("/" output, no drive or server rules):
//   Normalize(" /a\\b//c ")     => "/a/b/c"
//   Combine("/a", "b")          => "/a/b"
//   Combine("/a", "/b")         => "/b"
//
// Both styles accept "/" and "\" as separators on input.

#include <exception>

#include "common/cc_string.h"
#include "platform/files.h"

namespace PathUtil {

enum class Style { kWindows, kPosix };

// The style of the machine the program runs on, the default of the
// functions below.
inline const Style kNativeStyle = platform::files::kNativeSeparator == '\\' ? Style::kWindows : Style::kPosix;

// The separator that Normalize writes in a style.
constexpr char Separator(Style style) { return style == Style::kWindows ? '\\' : '/'; }

class PathError : public std::exception {
 public:
  PathError(const CCString& message, const CCString& path);
  const char* what() const noexcept override;
  const CCString& GetPath() const { return path_; }

 private:
  CCString message_;
  CCString path_;
};

CCString Normalize(const CCString& path, Style style = kNativeStyle);
CCString Combine(const CCString& folder, const CCString& name, Style style = kNativeStyle);
CCString GetFileName(const CCString& path);
CCString GetBaseName(const CCString& path);
CCString GetParentFolder(const CCString& path);
int FindLastSlash(const CCString& text);

bool FileExists(const CCString& path);
bool ClearFileAttributes(const CCString& path);
// Creates the folder (with its missing parents when recursive) and returns
// the normalised path; throws PathError unless it exists afterwards.
CCString CreateFolder(const CCString& path, bool recursive, Style style = kNativeStyle);
bool RemoveFile(const CCString& path, bool clear_first);
// Fails when `new_path` exists.
bool RenameFile(const CCString& old_path, const CCString& new_path);
bool CopyFileTo(const CCString& source, const CCString& destination);
// Puts `source` at `destination` with one replacing rename; a destination
// that cannot be replaced (in use) is renamed to its ".bak" name first, and
// put back when the source cannot follow. True when the source now stands
// at the destination; on failure both files are as they were.
bool MoveIntoPlace(const CCString& destination, const CCString& source);

// Reads a whole regular file; throws cc::File::Exception, also for a FIFO
// or a device at the path (never waiting on it) and for a file of 2 GiB or
// more.
CCString ReadWholeFile(const CCString& path);

enum class WriteResult { kWritten, kOpenFailed, kWriteFailed, kMoveFailed };
enum class WriteMode {
  kDirect,                // the file at the path itself is written
  kThroughTemporaryFile,  // "<path>.tmp" is written, then moved into place
};
// Writes `bytes` as the whole file at `path` (opened with both repairs). A
// file not written whole (a full disk) or not moved is removed again: no
// partial copy is ever left under either name.
WriteResult WriteWholeFile(const CCString& path, const CCString& bytes, WriteMode mode);

}  // namespace PathUtil
