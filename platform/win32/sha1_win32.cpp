// SHA-1 from the system's CNG provider, through a hash object (the one-call
// BCryptHash exists only from Windows 10 on; the object form from Vista).
#include <windows.h>
// Needs the Windows types first.
#include <bcrypt.h>

#include <climits>
#include <new>

#include "platform/sha1.h"

namespace platform::sha1 {
namespace {

bool Succeeded(NTSTATUS status) { return status >= 0; }

// The provider is opened once for the process and never closed: the
// system closes it at exit.
BCRYPT_ALG_HANDLE Provider() {
  static BCRYPT_ALG_HANDLE const provider = [] {
    BCRYPT_ALG_HANDLE handle = nullptr;
    if (!Succeeded(BCryptOpenAlgorithmProvider(&handle, BCRYPT_SHA1_ALGORITHM, nullptr, 0))) handle = nullptr;
    return handle;
  }();
  if (!provider) throw std::bad_alloc();
  return provider;
}

// The CNG calls take 32-bit lengths: larger inputs go in pieces.
constexpr size_t kLargestPiece = ULONG_MAX & ~size_t{0xFFFF};

BCRYPT_HASH_HANDLE NewHash() {
  BCRYPT_HASH_HANDLE hash = nullptr;
  if (!Succeeded(BCryptCreateHash(Provider(), &hash, nullptr, 0, nullptr, 0, 0))) throw std::bad_alloc();
  return hash;
}

void HashData(BCRYPT_HASH_HANDLE hash, const void* data, size_t size) {
  auto* bytes = static_cast<PUCHAR>(const_cast<void*>(data));
  while (size > 0) {
    ULONG piece = static_cast<ULONG>(size < kLargestPiece ? size : kLargestPiece);
    if (!Succeeded(BCryptHashData(hash, bytes, piece, 0))) throw std::bad_alloc();
    bytes += piece;
    size -= piece;
  }
}

}  // namespace

void Digest(const void* data, size_t size, uint8_t (&digest)[kDigestSize]) {
  Hasher hasher;
  hasher.Update(data, size);
  hasher.Finish(digest);
}

struct Hasher::State {
  BCRYPT_HASH_HANDLE hash = nullptr;
  ~State() {
    if (hash) BCryptDestroyHash(hash);
  }
};

Hasher::Hasher() : state_(new State) { state_->hash = NewHash(); }

Hasher::~Hasher() = default;

void Hasher::Update(const void* data, size_t size) { HashData(state_->hash, data, size); }

void Hasher::Finish(uint8_t (&digest)[kDigestSize]) {
  if (!Succeeded(BCryptFinishHash(state_->hash, digest, kDigestSize, 0))) throw std::bad_alloc();
  // A finished hash object cannot take more input: start a fresh one.
  BCryptDestroyHash(state_->hash);
  state_->hash = nullptr;
  state_->hash = NewHash();
}

}  // namespace platform::sha1
