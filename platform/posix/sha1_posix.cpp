// SHA-1 through OpenSSL's libcrypto digest.
#include "platform/sha1.h"

#include <openssl/evp.h>

#include <new>

namespace platform::sha1 {
namespace {

// Fetched once: the implicit lookup behind EVP_sha1() costs a little on
// every call.
const EVP_MD* Algorithm() {
  static const EVP_MD* const algorithm = EVP_sha1();
  return algorithm;
}

}  // namespace

void Digest(const void* data, size_t size, uint8_t (&digest)[kDigestSize]) {
  unsigned int length = 0;
  if (!EVP_Digest(data, size, digest, &length, Algorithm(), nullptr) || length != kDigestSize)
    throw std::bad_alloc();  // libcrypto fails here only when it cannot allocate
}

struct Hasher::State {
  struct Free {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
  };
  std::unique_ptr<EVP_MD_CTX, Free> md;
};

Hasher::Hasher() : state_(new State) {
  state_->md.reset(EVP_MD_CTX_new());
  if (!state_->md || !EVP_DigestInit_ex(state_->md.get(), Algorithm(), nullptr)) throw std::bad_alloc();
}

Hasher::~Hasher() = default;

void Hasher::Update(const void* data, size_t size) {
  if (size && !EVP_DigestUpdate(state_->md.get(), data, size)) throw std::bad_alloc();
}

void Hasher::Finish(uint8_t (&digest)[kDigestSize]) {
  unsigned int length = 0;
  if (!EVP_DigestFinal_ex(state_->md.get(), digest, &length) || length != kDigestSize ||
      !EVP_DigestInit_ex(state_->md.get(), Algorithm(), nullptr))
    throw std::bad_alloc();
}

}  // namespace platform::sha1
