#pragma once
// SHA-1 from the system's own provider: libcrypto on Linux (which uses the
// processor's SHA instructions), the CNG provider (BCrypt) on Windows.
// Failures are those of allocation (std::bad_alloc).

#include <cstddef>
#include <cstdint>
#include <memory>

namespace platform::sha1 {

inline constexpr int kDigestSize = 20;

void Digest(const void* data, size_t size, uint8_t (&digest)[kDigestSize]);

// Incremental form.
class Hasher {
 public:
  Hasher();
  ~Hasher();
  Hasher(const Hasher&) = delete;
  Hasher& operator=(const Hasher&) = delete;

  void Update(const void* data, size_t size);
  // The digest of everything given so far; the hasher then starts over.
  void Finish(uint8_t (&digest)[kDigestSize]);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace platform::sha1
