#pragma once
// SHA-1 (FIPS 180) of a byte range, through the system's own provider
// (platform/sha1.h).
//
//   SHA1Digest::Of("abc", 3).bytes => a9 99 3e 36 ... 9c d0 d8 9d

#include <cstddef>
#include <cstdint>
#include <memory>

struct SHA1Digest {
  static constexpr int kSize = 20;
  uint8_t bytes[kSize] = {};

  static SHA1Digest Of(const void* data, size_t size);
};

// Incremental form, for input that arrives in pieces.
class SHA1Hasher {
 public:
  SHA1Hasher();
  ~SHA1Hasher();
  SHA1Hasher(const SHA1Hasher&) = delete;
  SHA1Hasher& operator=(const SHA1Hasher&) = delete;

  void Update(const void* data, size_t size);
  // The digest of everything given so far; the hasher then starts over.
  SHA1Digest Finish();

 private:
  struct Context;
  std::unique_ptr<Context> context_;
};
