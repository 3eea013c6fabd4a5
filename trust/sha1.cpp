#include "trust/sha1.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <new>

namespace {

// Fetched once: the implicit lookup behind EVP_sha1() costs a little on
// every call. The library starts without reading the system's openssl.cnf:
// SHA-1 of the built-in provider needs no configuration, and reading it
// was most of the first digest's cost (and made it depend on that file).
const EVP_MD* Algorithm() {
  static const EVP_MD* const algorithm = [] {
    OPENSSL_init_crypto(OPENSSL_INIT_NO_LOAD_CONFIG, nullptr);
    return EVP_sha1();
  }();
  return algorithm;
}

}  // namespace

SHA1Digest SHA1Digest::Of(const void* data, size_t size) {
  SHA1Digest digest;
  unsigned int length = 0;
  if (!EVP_Digest(data, size, digest.bytes, &length, Algorithm(), nullptr) || length != kSize)
    throw std::bad_alloc();  // libcrypto fails here only when it cannot allocate
  return digest;
}

struct SHA1Hasher::Context {
  struct Free {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
  };
  std::unique_ptr<EVP_MD_CTX, Free> md;
};

SHA1Hasher::SHA1Hasher() : context_(new Context) {
  context_->md.reset(EVP_MD_CTX_new());
  if (!context_->md || !EVP_DigestInit_ex(context_->md.get(), Algorithm(), nullptr)) throw std::bad_alloc();
}

SHA1Hasher::~SHA1Hasher() = default;

void SHA1Hasher::Update(const void* data, size_t size) {
  if (size && !EVP_DigestUpdate(context_->md.get(), data, size)) throw std::bad_alloc();
}

SHA1Digest SHA1Hasher::Finish() {
  SHA1Digest digest;
  unsigned int length = 0;
  if (!EVP_DigestFinal_ex(context_->md.get(), digest.bytes, &length) || length != SHA1Digest::kSize ||
      !EVP_DigestInit_ex(context_->md.get(), Algorithm(), nullptr))
    throw std::bad_alloc();
  return digest;
}
