#pragma once
// The check of platform/file_trust.h on open handles, for the library loader:
// the file and every folder above it are opened, checked on their handles and
// kept open without sharing the right to delete or rename (nor, for the file,
// to write), so what was checked stands unchanged until the load is done.

#include <string>
#include <vector>

#include "platform/file_trust.h"
#include "platform/win32/unique_handle.h"

namespace platform::win32 {

struct TrustedFile {
  UniqueHandle file;
  std::vector<UniqueHandle> folders;  // from the drive root down
  std::wstring path;                  // what was checked, links resolved: the path to load
  bool valid() const { return file.valid(); }
};

// Valid only when the verdict is trusted.
TrustedFile OpenTrusted(const char* path, file_trust::Verdict& verdict);

// The one message for a refused file; each path is reported once for each
// problem.
void ReportRefused(const char* path, const std::string& problem);

}  // namespace platform::win32
