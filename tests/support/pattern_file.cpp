// Large pseudo-random files for downloads, and their digest.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/nginx_server.h"

namespace testing_support {
namespace {

// The path's UTF-8 bytes as the file system's own form.
std::filesystem::path FilePath(const std::string& utf8) { return std::u8string(utf8.begin(), utf8.end()); }

}  // namespace

// The result can be passed as `state` of the next call: hashing two pieces in turn equals hashing
// them joined. Size 0 returns `state` unchanged, and the product wraps modulo 2^64.
uint64_t Fnv1a64(const void* data, size_t size, uint64_t state) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  for (size_t i = 0; i < size; ++i) {
    state ^= bytes[i];
    state *= 1099511628211ull;
  }
  return state;
}

uint64_t WritePatternFile(const std::string& path, uint64_t size, uint32_t seed) {
  std::ofstream out(FilePath(path), std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("cannot write " + path);
  std::vector<char> block(1 << 20);
  uint64_t digest = 1469598103934665603ull;
  // Xorshift never leaves 0, so seed 0 becomes 1 and both seeds give the same file. `x` carries on
  // across blocks, so the content doesn't depend on the block size.
  uint32_t x = seed ? seed : 1;
  uint64_t written = 0;
  while (written < size) {
    // The last block may be short: 2.5 MiB is written as 1, 1 and 0.5 MiB.
    size_t n = static_cast<size_t>(std::min<uint64_t>(block.size(), size - written));
    for (size_t i = 0; i < n; ++i) {
      x ^= x << 13;  // xorshift32
      x ^= x >> 17;
      x ^= x << 5;
      // Takes the top byte: seed 1 first gives x = 270369, hence a byte of 0.
      block[i] = static_cast<char>(x >> 24);
    }
    digest = Fnv1a64(block.data(), n, digest);
    out.write(block.data(), static_cast<std::streamsize>(n));
    written += n;
  }
  if (!out) throw std::runtime_error("cannot write " + path);
  // Readable by a server's unprivileged worker.
  std::filesystem::permissions(FilePath(path),
                               std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                                   std::filesystem::perms::group_read | std::filesystem::perms::others_read);
  return digest;
}

}  // namespace testing_support
