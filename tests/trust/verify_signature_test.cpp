#include "trust/verify_signature.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "tests/support/cc_text.h"
#include "tests/support/temp_dir.h"
#include "tests/trust/openssl_oracle.h"
#include "trust/rsa_verifier.h"
#include "trust/sha1.h"
#include "trust/signing_keys.h"

namespace {

using oracle::Bytes;
using testing_support::Str;
using testing_support::ToCC;

const std::string kKeys = CC_SOURCE_DIR "/keys/dev/";
const std::string kPackagePrivate = kKeys + "package-signing.key.pem";
const std::string kPackagePublic = kKeys + "package-signing.pub.pem";
const std::string kURLCertPrivate = kKeys + "urlcert-signing.key.pem";
const std::string kURLCertPublic = kKeys + "urlcert-signing.pub.pem";

std::string AsString(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// The decoded block the maker signs: byte 0, the length byte, the digest,
// then filler.
Bytes Block(const std::string& payload, uint8_t byte0 = 0, uint8_t length = 20, uint8_t filler = 0xFF) {
  Bytes block(128, filler);
  block[0] = byte0;
  block[1] = length;
  SHA1Digest digest = SHA1Digest::Of(payload.data(), payload.size());
  std::memcpy(block.data() + 2, digest.bytes, 20);
  return block;
}

class Signer {
 public:
  explicit Signer(const std::string& private_pem, const std::string& public_pem)
      : key_(oracle::ReadKey(private_pem, true)),
        modulus_(oracle::ModulusBytes(public_pem)),
        public_key_(modulus_.data(), 128) {}
  // Blocks at or above the modulus cannot be signed; tests keep byte 0 small.
  std::string Sign(const std::string& payload, const Bytes& block) const {
    return payload + AsString(oracle::RawPrivate(key_.get(), block));
  }
  const RSAPublicKey& Key() const { return public_key_; }
  const Bytes& Modulus() const { return modulus_; }

 private:
  oracle::PKey key_;
  Bytes modulus_;
  RSAPublicKey public_key_;
};

const Signer& Package() {
  static const Signer signer(kPackagePrivate, kPackagePublic);
  return signer;
}
const Signer& URLCert() {
  static const Signer signer(kURLCertPrivate, kURLCertPublic);
  return signer;
}

// A blob signed by the openssl command (raw RSA over a block built here)
// verifies and yields exactly the payload.
TEST(VerifySignatureTest, BlobSignedByOpensslCommandVerifies) {
  testing_support::TempDir dir;
  std::string payload = "The plug-in, or anything else the maker publishes.\n";
  for (int i = 0; i < 1000; ++i) payload += static_cast<char>(i * 7);
  testing_support::WriteFile(dir.Join("block"), AsString(Block(payload)));
  // The raw private-key operation (block^d mod n); pkeyutl offers it as a
  // decryption without padding.
  std::string command = "openssl pkeyutl -decrypt -inkey '" + kPackagePrivate +
                        "' -pkeyopt rsa_padding_mode:none -in '" + dir.Join("block") + "' -out '" +
                        dir.Join("signature") + "'";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  std::string signature = testing_support::ReadFile(dir.Join("signature"));
  ASSERT_EQ(signature.size(), 128u);
  CCString result = VerifySignature(Package().Key(), ToCC(payload + signature));
  EXPECT_EQ(Str(result), payload);
}

// What the check looks at in the decoded block, and what it leaves alone.
TEST(VerifySignatureTest, DecodedBlockRules) {
  const std::string payload = "payload bytes \x01\x02\x03";
  std::mt19937 random(7);
  Bytes free_bytes = Block(payload, 0x5A);
  for (int i = 22; i < 128; ++i) free_bytes[i] = static_cast<uint8_t>(random());
  Bytes bad_digest = Block(payload);
  bad_digest[21] ^= 0x01;
  Bytes digest_of_other = Block(payload + "x");
  struct Case {
    const char* name;
    Bytes block;
    bool verifies;
  } cases[] = {
      {"length byte 20", Block(payload, 0, 20), true},
      {"length byte 255", Block(payload, 0, 255), true},
      {"length byte 19", Block(payload, 0, 19), false},
      {"length byte 0", Block(payload, 0, 0), false},
      {"byte 0 and bytes 22-127 hold anything", free_bytes, true},
      {"filler of zeros", Block(payload, 0, 20, 0x00), true},
      {"last digest byte wrong", bad_digest, false},
      {"digest of another payload", digest_of_other, false},
  };
  for (const Case& c : cases) {
    CCString result = VerifySignature(Package().Key(), ToCC(Package().Sign(payload, c.block)));
    EXPECT_EQ(Str(result), c.verifies ? payload : std::string()) << c.name;
  }
}

TEST(VerifySignatureTest, BlobLengthLimits) {
  // 128 bytes: no payload, even when the block is a good signature of the
  // empty payload.
  std::string empty_signed = Package().Sign("", Block(""));
  ASSERT_EQ(empty_signed.size(), 128u);
  EXPECT_TRUE(VerifySignature(Package().Key(), ToCC(empty_signed)).IsEmpty());
  EXPECT_TRUE(VerifySignature(Package().Key(), CCString()).IsEmpty());
  EXPECT_TRUE(VerifySignature(Package().Key(), ToCC(std::string(127, 'a'))).IsEmpty());
  // 129 bytes: a one-byte payload.
  CCString one = VerifySignature(Package().Key(), ToCC(Package().Sign("Z", Block("Z"))));
  EXPECT_EQ(Str(one), "Z");
}

TEST(VerifySignatureTest, BlockAtOrAboveTheModulusFails) {
  std::string payload = "anything";
  EXPECT_TRUE(VerifySignature(Package().Key(), ToCC(payload + std::string(128, '\xFF'))).IsEmpty());
  EXPECT_TRUE(VerifySignature(Package().Key(), ToCC(payload + AsString(Package().Modulus()))).IsEmpty());
}

TEST(VerifySignatureTest, WrongKeyFails) {
  const std::string payload = "url.cert lines\n.example.test\n";
  std::string by_url_key = URLCert().Sign(payload, Block(payload));
  EXPECT_EQ(Str(VerifySignature(URLCert().Key(), ToCC(by_url_key))), payload);
  EXPECT_TRUE(VerifySignature(Package().Key(), ToCC(by_url_key)).IsEmpty());
  std::string by_package_key = Package().Sign(payload, Block(payload));
  EXPECT_TRUE(VerifySignature(URLCert().Key(), ToCC(by_package_key)).IsEmpty());
}

TEST(VerifySignatureTest, AnyFlippedByteFails) {
  std::string payload;
  for (int i = 0; i < 64; ++i) payload += static_cast<char>(i * 13 + 1);
  const std::string blob = Package().Sign(payload, Block(payload));
  ASSERT_EQ(Str(VerifySignature(Package().Key(), ToCC(blob))), payload);
  // Every payload byte, and every eighth byte of the signature block, each
  // with a different bit.
  for (size_t at = 0; at < blob.size(); at += at < payload.size() ? 1 : 8) {
    std::string changed = blob;
    changed[at] = static_cast<char>(changed[at] ^ (1 << (at % 8)));
    EXPECT_TRUE(VerifySignature(Package().Key(), ToCC(changed)).IsEmpty()) << "byte " << at;
  }
  // A byte more or less in front of the block fails too.
  EXPECT_TRUE(
      VerifySignature(Package().Key(), ToCC(payload.substr(1) + blob.substr(payload.size()))).IsEmpty());
  EXPECT_TRUE(VerifySignature(Package().Key(), ToCC("x" + blob)).IsEmpty());
}

// With exponent 3 a block whose top 22 bytes are chosen can be forged without
// the private key: the integer cube root of the block, rounded up, cubes to a
// number that keeps those bytes. The check with exponent 65537 refuses it.
TEST(VerifySignatureTest, CubeRootForgeryIsRejected) {
  const std::string payload = "a forged plug-in";
  Bytes target = Block(payload, 0, 20, 0x00);
  Bytes forged = oracle::CubeRootUp(target);
  // The forgery is real: under exponent 3 it decodes to a passing block.
  Bytes decoded_e3 = oracle::ModExp(forged, 3, Package().Modulus());
  ASSERT_EQ(Bytes(decoded_e3.begin(), decoded_e3.begin() + 22), Bytes(target.begin(), target.begin() + 22));
  EXPECT_TRUE(VerifySignature(Package().Key(), ToCC(payload + AsString(forged))).IsEmpty());
  EXPECT_TRUE(VerifySignature(URLCert().Key(), ToCC(payload + AsString(forged))).IsEmpty());
}

TEST(VerifySignatureTest, SoleHolderIsCutInPlaceAndSharedInputIsLeftAlone) {
  const std::string payload(4096, 'p');
  CCString blob = ToCC(Package().Sign(payload, Block(payload)));
  CCString kept = blob;
  CCString result = VerifySignature(Package().Key(), kept);
  EXPECT_EQ(Str(result), payload);
  EXPECT_EQ(kept.GetLength(), 4096 + 128);  // the caller's string is unchanged
  const char* storage = blob.GetText();
  kept.Clear();
  CCString moved = VerifySignature(Package().Key(), std::move(blob));
  EXPECT_EQ(moved.GetText(), storage);  // no copy of the payload
  EXPECT_EQ(moved.GetLength(), 4096);
}

// The built-in keys hold the moduli of the configured key files.
TEST(SigningKeysTest, BuiltInKeysAreTheConfiguredOnes) {
  RSAPublicKey package(oracle::ModulusBytes(CC_PACKAGE_SIGNING_KEY_FILE).data(), 128);
  RSAPublicKey urlcert(oracle::ModulusBytes(CC_URLCERT_SIGNING_KEY_FILE).data(), 128);
  EXPECT_EQ(PackageSigningKey.modulus, package.modulus);
  EXPECT_EQ(URLCertSigningKey.modulus, urlcert.modulus);
  EXPECT_EQ(PackageSigningKey.modulus.words[0], 0u);
  EXPECT_EQ(PackageSigningKey.modulus.HighestBit(), 1023);
  EXPECT_EQ(URLCertSigningKey.modulus.HighestBit(), 1023);
  EXPECT_FALSE(PackageSigningKey.modulus == URLCertSigningKey.modulus);
}

TEST(SigningKeysTest, DevelopmentBlobsVerifyWithTheBuiltInKeys) {
  if (!(PackageSigningKey.modulus == Package().Key().modulus) ||
      !(URLCertSigningKey.modulus == URLCert().Key().modulus))
    GTEST_SKIP() << "the build uses other keys than the development keys in keys/dev";
  const std::string payload = "signed with a development key";
  EXPECT_EQ(Str(VerifySignature(PackageSigningKey, ToCC(Package().Sign(payload, Block(payload))))), payload);
  EXPECT_EQ(Str(VerifySignature(URLCertSigningKey, ToCC(URLCert().Sign(payload, Block(payload))))), payload);
}

}  // namespace
