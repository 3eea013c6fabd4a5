#pragma once
// A real temporary folder, removed with everything in it at scope end.

#include <string>

namespace testing_support {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // path() + "/" + name
  std::string Join(const std::string& name) const;

 private:
  std::string path_;
};

// The path with every "/" and "\\" as the system writes its separator
// ("/" on POSIX, "\\" on Windows).
std::string NativePath(std::string path);

// Writes `bytes` to `path` (creating or replacing it).
void WriteFile(const std::string& path, const std::string& bytes);
std::string ReadFile(const std::string& path);
bool Exists(const std::string& path);

}  // namespace testing_support
