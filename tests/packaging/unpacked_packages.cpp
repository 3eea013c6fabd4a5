/*
 * Runs dpkg-deb through a shell to unpack the built packages into one root and to answer questions
 * about them. The constructor does all the unpacking and fills a map from package name to .deb
 * path. Field lookups go back to the .deb through that map, not to the unpacked tree. Paths and
 * field names pass through Quote before they enter a command line.
 */
#include "tests/packaging/unpacked_packages.h"

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace packaging_testing {

std::string ReleaseTree() { return CC_SOURCE_DIR "/build/release"; }
std::string PackageFolder() { return ReleaseTree() + "/packages"; }

std::string ReleaseCacheValue(const std::string& name) {
  std::ifstream cache(ReleaseTree() + "/CMakeCache.txt");
  std::string line;
  while (std::getline(cache, line)) {
    // The colon is part of the match, so asking for FOO skips a line for FOO_BAR.
    if (line.compare(0, name.size() + 1, name + ":") != 0) continue;
    size_t equals = line.find('=');
    if (equals != std::string::npos) return line.substr(equals + 1);
  }
  return "";
}

ShellResult Shell(const std::string& command_line) {
  ShellResult result;
  FILE* pipe = popen((command_line + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return result;
  std::array<char, 4096> buffer{};
  size_t got = 0;
  while ((got = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) result.output.append(buffer.data(), got);
  int status = pclose(pipe);
  // A shell ended by a signal has no exit code and gives -1, as does a failed pclose.
  result.status = status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

std::string Quote(const std::string& text) {
  std::string quoted = "'";
  // Nothing can be escaped inside single quotes, so the quote is closed and reopened: it's becomes
  // 'it'\''s'.
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

UnpackedPackages::UnpackedPackages() {
  std::error_code error;
  // With an error code passed in, a missing folder gives no entries instead of an exception.
  for (const auto& entry : std::filesystem::directory_iterator(PackageFolder(), error)) {
    if (entry.path().extension() != ".deb") continue;
    std::string deb = entry.path().string();
    ShellResult name = Shell("dpkg-deb --field " + Quote(deb) + " Package");
    ShellResult unpacked = Shell("dpkg-deb -x " + Quote(deb) + " " + Quote(root()));
    if (name.status != 0 || unpacked.status != 0)
      throw std::runtime_error("cannot unpack " + deb + ": " + name.output + unpacked.output);
    files_[name.output.substr(0, name.output.find('\n'))] = deb;
  }
}

std::string UnpackedPackages::Field(const std::string& package, const std::string& field) const {
  auto found = files_.find(package);
  if (found == files_.end()) return "";
  ShellResult value = Shell("dpkg-deb --field " + Quote(found->second) + " " + Quote(field));
  if (value.status != 0) return "";
  while (!value.output.empty() && value.output.back() == '\n') value.output.pop_back();
  return value.output;
}

}  // namespace packaging_testing
