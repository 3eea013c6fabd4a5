/*
 * Works on paths as text and carries out the file operations on them. Combine and CreateFolder
 * pass their input through Normalize first, so they need to look for one separator only, while
 * GetFileName and GetParentFolder take raw text and accept both. The file operations hand the path
 * to the platform layer and report failure as false, except CreateFolder, which throws PathError.
 * MoveIntoPlace combines the smaller operations in an order that lets a failed move be undone.
 */
#include "common/path_util.h"

#include <cerrno>

#include "platform/files.h"

namespace PathUtil {
namespace {

constexpr const char* kSeparators = "\\/";

bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Errors print as at least four upper-case hexadecimal digits: 13 => "000D".
void AppendErrorCode(CCString& text, int code) {
  // The 32-bit step keeps a negative code at eight digits: -1 gives "FFFFFFFF", not sixteen
  // digits.
  text.AppendUInt(static_cast<uint64_t>(static_cast<uint32_t>(code)), 16, 4);
}

}  // namespace

PathError::PathError(const CCString& message, const CCString& path)
    : message_(message.IsEmpty() ? CCString("Path Error") : message), path_(path) {}

const char* PathError::what() const noexcept { return message_.GetText(); }

CCString Normalize(const CCString& path, Style style) {
  CCString result;
  result.Assign(path.GetText(), path.GetLength());
  result.Trim();
  if (result.IsEmpty()) return result;
  if (style == Style::kPosix) {
    result.ReplaceAll("\\", "/");
    result.ReplaceAll("//", "/");
    return result;
  }
  // Tested before slashes are converted, so only a path written with two backslashes counts as a
  // server path.
  bool network = result.StartsWith("\\\\");
  if (network) {
    CCString rest = result.Mid(2);
    rest.ReplaceAll("/", "\\");
    result = CCString("\\\\");
    result.Append(rest);
  } else {
    result.ReplaceAll("/", "\\");
  }
  // This also shrinks the leading pair of a server path, which the next line restores: "\\srv//x"
  // becomes "\srv\x", then "\\srv\x".
  result.ReplaceAll("\\\\", "\\");
  if (network && result.StartsWith("\\")) result.Prepend("\\");
  return result;
}

CCString Combine(const CCString& folder, const CCString& name, Style style) {
  const char separator[2] = {Separator(style), 0};
  CCString tail = Normalize(name, style);
  if (!tail.IsEmpty() && tail.GetAt(0) == separator[0]) return tail;
  CCString result = Normalize(folder, style);
  // An empty folder gets no separator, so the result stays relative. An empty name leaves the
  // folder ending in one: "C:\a" gives "C:\a\".
  if (!result.IsEmpty() && result.GetAt(result.GetLength() - 1) != separator[0]) result.Append(separator);
  result.Append(tail);
  return result;
}

CCString GetFileName(const CCString& path) {
  int last = path.FindLastOf(kSeparators);
  if (last == -1) return path;
  return path.Mid(last + 1);
}

// The folder part is cut off first, so its dots do not count: "v1.2/readme" gives "readme". Only
// the last extension goes: "a.tar.gz" gives "a.tar".
CCString GetBaseName(const CCString& path) {
  CCString name = GetFileName(path);
  int dot = name.ReverseFind('.');
  if (dot == -1) return name;
  return name.Mid(0, dot);
}

CCString GetParentFolder(const CCString& path) {
  int last = path.FindLastOf(kSeparators);
  if (last == -1) return CCString();
  // A trailing separator belongs to the last folder, so the search restarts before it: in
  // "C:\a\b\" it moves from 6 to 4 and five characters remain. The test for last > 0 leaves "/" as
  // its own parent.
  if (last == path.GetLength() - 1 && last > 0) {
    last = path.FindLastOf(kSeparators, last - 1);
    if (last == -1) return CCString();
  }
  return path.Mid(0, last + 1);
}

int FindLastSlash(const CCString& text) { return text.ReverseFind('/'); }

bool FileExists(const CCString& path) {
  auto attributes = platform::files::GetAttributes(path.GetText());
  return attributes && !attributes->directory;
}

// A file that is not read-only counts as success and is left untouched.
bool ClearFileAttributes(const CCString& path) {
  auto attributes = platform::files::GetAttributes(path.GetText());
  if (!attributes) return false;
  if (!attributes->read_only) return true;
  return platform::files::ClearAttributes(path.GetText());
}

CCString CreateFolder(const CCString& path, bool recursive, Style style) {
  CCString normal = Normalize(path, style);
  if (normal.IsEmpty() || normal == ".") return normal;
  const char separator = Separator(style);
  // Index of the first part that may be created; a drive or server name before it cannot be made
  // as a folder. "C:\a" starts at 3 and "\\srv\x" at 6.
  int start = 0;
  if (style == Style::kWindows) {
    if (normal.StartsWith("\\\\")) {
      int after_server = normal.FindOneOf(kSeparators, 2);
      if (after_server == -1) return normal;  // a server name alone
      start = after_server + 1;
    } else if (normal.GetLength() >= 2 && IsLetter(normal.GetAt(0)) && normal.GetAt(1) == ':') {
      start = normal.GetAt(2) == '\\' ? 3 : 2;
    }
  }
  if (recursive) {
    const char* text = normal.GetText();
    // Starting one past start skips a leading "/". For "C:\a\b" the separator at 4 creates
    // "C:\a\", and the full path follows after the loop. Failures here are ignored because a
    // parent usually exists already; the last creation decides.
    for (int i = start + 1; i < normal.GetLength(); ++i) {
      if (text[i] != separator) continue;
      errno = 0;
      platform::files::MakeFolder(normal.Mid(0, i + 1).GetText());
    }
  }
  // A bare "C:\" has start equal to its length, so nothing is created.
  if (start < normal.GetLength()) {
    if (!platform::files::MakeFolder(normal.GetText())) {
      // Saved at once, since building the message may change errno.
      int code = errno;
      if (code == EEXIST) {
        errno = 0;
      } else {
        CCString message("Could not create destination folder ");
        message.Append(normal);
        message.Append(" due to err ");
        AppendErrorCode(message, code);
        throw PathError(message, normal);
      }
    }
  }
  return normal;
}

bool RemoveFile(const CCString& path, bool clear_first) {
  // The outcome of clearing is ignored; the removal alone decides the result.
  if (clear_first) ClearFileAttributes(path);
  return platform::files::RemoveFile(path.GetText());
}

bool RenameFile(const CCString& old_path, const CCString& new_path) {
  return platform::files::Rename(old_path.GetText(), new_path.GetText());
}

bool CopyFileTo(const CCString& source, const CCString& destination) {
  return platform::files::Copy(source.GetText(), destination.GetText());
}

bool MoveIntoPlace(const CCString& destination, const CCString& source) {
  // One replacing rename: whenever the run is cut off, the destination
  // names the old file or the new one, never nothing.
  if (platform::files::Replace(source.GetText(), destination.GetText())) return true;
  // A file in use cannot be replaced (Windows) but can be renamed: set it
  // aside to ".bak" and rename the source into its place, or put it back.
  if (!FileExists(destination) || !FileExists(source)) return false;
  CCString backup = destination + ".bak";
  // RenameFile fails when its target exists, so an old backup must go first. After a successful
  // fallback the new backup stays on disk.
  if (FileExists(backup)) RemoveFile(backup, /*clear_first=*/true);
  if (!RenameFile(destination, backup)) return false;
  if (RenameFile(source, destination)) return true;
  RenameFile(backup, destination);
  return false;
}

}  // namespace PathUtil
