#pragma once
// The Debian packages of the release build (made by the ctest fixture
// packaging.build into build/release/packages/), unpacked with dpkg-deb -x
// into one temporary root, as dpkg would lay them out:
//
//   UnpackedPackages packages;               // every *.deb there
//   packages.Path("usr/bin/publisher")        // <root>/usr/bin/publisher
//   packages.Field("veltrane-uninstaller", "Depends")
//
// Shell runs a command line with /bin/sh; Quote makes a word of any text.

#include <map>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace packaging_testing {

// The release preset's build tree and its packages.
std::string ReleaseTree();
std::string PackageFolder();
// A cache value of the release build ("" when absent).
std::string ReleaseCacheValue(const std::string& name);

struct ShellResult {
  int status = -1;     // the exit code, or -1 when it did not exit normally
  std::string output;  // standard output and error together
};
ShellResult Shell(const std::string& command_line);
std::string Quote(const std::string& text);

class UnpackedPackages {
 public:
  UnpackedPackages();  // throws std::runtime_error when a package cannot be unpacked

  const std::string& root() const { return root_.path(); }
  std::string Path(const std::string& relative) const { return root_.Join(relative); }
  // Package name => .deb file.
  const std::map<std::string, std::string>& Files() const { return files_; }
  bool Has(const std::string& package) const { return files_.count(package) != 0; }
  // A control field of a package ("" when absent).
  std::string Field(const std::string& package, const std::string& field) const;

 private:
  testing_support::TempDir root_;
  std::map<std::string, std::string> files_;
};

}  // namespace packaging_testing
