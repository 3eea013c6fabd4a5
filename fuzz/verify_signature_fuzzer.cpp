// Fuzz target: VerifySignature and the RSAVerifier arithmetic beneath it,
// each outcome compared with libcrypto as the oracle. The first input byte
// chooses the form of the rest:
//
//   mode 0  the rest is a blob, checked against both built-in keys;
//   mode 1  the rest is a payload and a decoded block (length byte, digest
//           damage, filler); the block is signed with the private half of
//           the development package key, so the blob verifies whenever the
//           length byte is at least 20 and the digest is intact;
//   mode 2  the rest is a payload whose signature block lies within 128 of
//           the modulus, on either side.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <openssl/sha.h>

#include "tests/trust/openssl_oracle.h"
#include "trust/rsa_verifier.h"
#include "trust/signing_keys.h"
#include "trust/verify_signature.h"

namespace {

// The development key pair: the fuzzer holds the private half, so it can
// make blobs that verify.
struct FuzzKey {
  oracle::PKey private_key = oracle::ReadKey(CC_SOURCE_DIR "/keys/dev/package-signing.key.pem", true);
  oracle::Bytes modulus = oracle::ToBytes(oracle::Modulus(private_key.get()).get(), kSignatureBlockSize);
  RSAPublicKey key{modulus.data(), static_cast<uint16_t>(modulus.size())};
};

const FuzzKey& TheFuzzKey() {
  static const FuzzKey* key = new FuzzKey();
  return *key;
}

CCString Blob(const uint8_t* bytes, size_t size) {
  CCString blob;
  blob.Assign(reinterpret_cast<const char*>(bytes), static_cast<int>(size));
  return blob;
}

// What VerifySignature must answer, computed with libcrypto.
CCString Expected(const oracle::Bytes& modulus, const CCString& blob) {
  const int length = blob.GetLength();
  if (length <= kSignatureBlockSize) return CCString();
  const auto* bytes = reinterpret_cast<const uint8_t*>(blob.GetText());
  const int payload_length = length - kSignatureBlockSize;
  oracle::Bytes block(bytes + payload_length, bytes + length);
  oracle::BN value = oracle::FromBytes(block), n = oracle::FromBytes(modulus);
  if (BN_cmp(value.get(), n.get()) >= 0) return CCString();
  oracle::Bytes decoded = oracle::ModExp(block, RSAVerifier::kPublicExponent, modulus);
  uint8_t digest[SHA_DIGEST_LENGTH];
  SHA1(bytes, static_cast<size_t>(payload_length), digest);
  if (decoded[1] < SHA_DIGEST_LENGTH || std::memcmp(decoded.data() + 2, digest, SHA_DIGEST_LENGTH) != 0)
    return CCString();
  return blob.Mid(0, payload_length);
}

void Check(const RSAPublicKey& key, const oracle::Bytes& modulus, const CCString& blob) {
  CCString expected = Expected(modulus, blob);
  CCString copy = blob;  // VerifySignature may cut a sole holder's record in place
  CCString got = VerifySignature(key, copy);
  if (got.GetLength() != expected.GetLength() ||
      std::memcmp(got.GetText(), expected.GetText(), static_cast<size_t>(got.GetLength())) != 0)
    std::abort();
}

// The built-in keys' moduli, read by libcrypto from the public key files
// the build took them from.
const oracle::Bytes& BuiltInModulus(bool package) {
  static const oracle::Bytes package_modulus = oracle::ModulusBytes(CC_PACKAGE_PUBLIC_KEY);
  static const oracle::Bytes cert_modulus = oracle::ModulusBytes(CC_URLCERT_PUBLIC_KEY);
  return package ? package_modulus : cert_modulus;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > 65536) return 0;
  const uint8_t mode = data[0] % 3;
  ++data;
  --size;

  if (mode == 0) {
    CCString blob = Blob(data, size);
    Check(PackageSigningKey, BuiltInModulus(true), blob);
    Check(URLCertSigningKey, BuiltInModulus(false), blob);
    return 0;
  }

  const FuzzKey& fuzz = TheFuzzKey();
  if (mode == 1) {
    // length byte, digest damage (0: none), up to 106 filler bytes, payload.
    if (size < 2) return 0;
    const uint8_t length_byte = data[0];
    const uint8_t damage = data[1];
    data += 2;
    size -= 2;
    const size_t filler = size < 106 ? size : 106;
    CCString payload = Blob(data + filler, size - filler);

    oracle::Bytes block(kSignatureBlockSize, 0);  // byte 0 stays 0: below the modulus
    block[1] = length_byte;
    SHA1(reinterpret_cast<const uint8_t*>(payload.GetText()), static_cast<size_t>(payload.GetLength()),
         block.data() + 2);
    if (damage) block[2 + damage % SHA_DIGEST_LENGTH] ^= static_cast<uint8_t>(damage | 1);
    std::memcpy(block.data() + 22, data, filler);
    oracle::Bytes signature = oracle::RawPrivate(fuzz.private_key.get(), block);

    // The verifier's pieces undo the private operation exactly.
    RSAVerifier verifier(fuzz.key, kSignatureBlockSize);
    verifier.LoadValue(signature.data(), static_cast<uint16_t>(signature.size()));
    verifier.ApplyPublicKey();
    if (std::memcmp(verifier.GetBytes(), block.data(), block.size()) != 0) std::abort();

    CCString blob = payload;
    blob.AppendBytes(signature.data(), static_cast<int>(signature.size()));
    CCString got = VerifySignature(fuzz.key, blob);
    const bool valid = length_byte >= SHA_DIGEST_LENGTH && damage == 0;
    if (valid != !got.IsEmpty() && !(valid && payload.IsEmpty())) std::abort();
    if (valid && got.Compare(payload) != 0) std::abort();
    Check(fuzz.key, fuzz.modulus, blob);
    return 0;
  }

  // mode 2: delta (signed), payload.
  if (size < 1) return 0;
  const int delta = static_cast<int8_t>(data[0]);
  CCString blob = Blob(data + 1, size - 1);
  oracle::BN near = oracle::FromBytes(fuzz.modulus);
  if (delta < 0)
    BN_sub_word(near.get(), static_cast<BN_ULONG>(-delta));
  else
    BN_add_word(near.get(), static_cast<BN_ULONG>(delta));
  if (BN_num_bytes(near.get()) > kSignatureBlockSize) return 0;
  oracle::Bytes block = oracle::ToBytes(near.get(), kSignatureBlockSize);
  blob.AppendBytes(block.data(), static_cast<int>(block.size()));
  Check(fuzz.key, fuzz.modulus, blob);
  return 0;
}
