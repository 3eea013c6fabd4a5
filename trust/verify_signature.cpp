/*
 * Hashes the payload, recovers the signed digest from the trailing block with the public key, and
 * returns the payload only if they agree.
 */
#include "trust/verify_signature.h"

#include <cstring>

#include "trust/rsa_verifier.h"
#include "trust/sha1.h"

CCString VerifySignature(const RSAPublicKey& key, CCString blob) {
  const int length = blob.GetLength();
  // A blob of exactly 128 bytes would leave an empty payload, which FetchURL could not tell from a
  // failed check.
  if (length <= kSignatureBlockSize) return CCString();
  const int payload_length = length - kSignatureBlockSize;
  const auto* bytes = reinterpret_cast<const uint8_t*>(blob.GetText());

  SHA1Digest digest = SHA1Digest::Of(bytes, static_cast<size_t>(payload_length));

  RSAVerifier verifier(key, kSignatureBlockSize);
  verifier.LoadValue(bytes + payload_length, kSignatureBlockSize);
  if (!(verifier.GetValue() < key.modulus)) return CCString();
  verifier.ApplyPublicKey();
  // The array belongs to the verifier, so it must not outlive it.
  const uint8_t* decoded = verifier.GetBytes();
  if (decoded[1] < SHA1Digest::kSize) return CCString();
  if (std::memcmp(decoded + 2, digest.bytes, SHA1Digest::kSize) != 0) return CCString();

  // Sole holder (the caller moved the blob in): cut in place; otherwise the
  // payload is copied once.
  blob.SetLength(payload_length);
  return blob;
}
