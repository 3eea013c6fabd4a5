// The Windows form of temp_dir.cpp: a new folder in the user's temporary
// folder; paths cross as UTF-8 and reach the file system as UTF-16.
#include "tests/support/temp_dir.h"

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include "platform/win32/wide_text.h"

namespace testing_support {
namespace {

std::filesystem::path FilePath(const std::string& utf8) { return platform::win32::Wide(utf8); }

}  // namespace

TempDir::TempDir() {
  wchar_t base[MAX_PATH + 1];
  DWORD length = GetTempPathW(MAX_PATH + 1, base);
  if (length == 0 || length > MAX_PATH) throw std::runtime_error("GetTempPathW failed");
  std::random_device seed;
  std::mt19937 random(seed() ^ GetCurrentProcessId());
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = "cctest-";
    for (int i = 0; i < 6; ++i) name += kLetters[random() % 36];
    // Without a trailing separator: Join adds "/".
    std::wstring folder = std::wstring(base, length) + platform::win32::Wide(name);
    if (CreateDirectoryW(folder.c_str(), nullptr)) {
      path_ = platform::win32::Narrow(folder);
      return;
    }
    if (GetLastError() != ERROR_ALREADY_EXISTS) break;
  }
  throw std::runtime_error("cannot make a temporary folder");
}

TempDir::~TempDir() {
  std::error_code ignored;
  // Read-only leftovers first become writable (on Windows the read-only
  // attribute keeps a file from being removed).
  for (auto it = std::filesystem::recursive_directory_iterator(FilePath(path_), ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
  }
  std::filesystem::remove_all(FilePath(path_), ignored);
}

std::string TempDir::Join(const std::string& name) const { return path_ + "/" + name; }

std::string NativePath(std::string path) {
  for (char& c : path)
    if (c == '/') c = '\\';
  return path;
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(FilePath(path), std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(FilePath(path), std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

bool Exists(const std::string& path) { return std::filesystem::exists(FilePath(path)); }

}  // namespace testing_support
