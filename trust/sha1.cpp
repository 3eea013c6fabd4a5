/*
 * Both forms delegate to the platform's hasher; the incremental one hides it behind a pointer,
 * keeping platform headers out of the class's header.
 */
#include "trust/sha1.h"

#include "platform/sha1.h"

SHA1Digest SHA1Digest::Of(const void* data, size_t size) {
  static_assert(kSize == platform::sha1::kDigestSize);
  SHA1Digest digest;
  platform::sha1::Digest(data, size, digest.bytes);
  return digest;
}

struct SHA1Hasher::Context {
  platform::sha1::Hasher hasher;
};

SHA1Hasher::SHA1Hasher() : context_(new Context) {}

// Defined here because unique_ptr can delete Context only where it is complete.
SHA1Hasher::~SHA1Hasher() = default;

void SHA1Hasher::Update(const void* data, size_t size) { context_->hasher.Update(data, size); }

SHA1Digest SHA1Hasher::Finish() {
  SHA1Digest digest;
  context_->hasher.Finish(digest.bytes);
  return digest;
}
