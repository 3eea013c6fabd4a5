/*
 * Checks fixed-size big-number arithmetic and the RSA public-key step built on it, mostly by
 * comparing results with libcrypto's. Operands travel as big-endian byte arrays: they are loaded
 * into a number, changed in place, then written out again at full width, so stray high-order bits
 * fail a comparison too. The verifier tests depend on call order, because the multiplication takes
 * its second factor from state kept in the verifier, and the output bytes are read only after a
 * value has been loaded.
 */
#include "trust/big_number.h"

#include <gtest/gtest.h>

#include "tests/trust/openssl_oracle.h"
#include "trust/rsa_verifier.h"

namespace {

using oracle::Bytes;

const std::string kDevPackagePublic = CC_SOURCE_DIR "/keys/dev/package-signing.pub.pem";

BigNumber Load(const Bytes& bytes) {
  BigNumber number;
  BigNumber::LoadBytes(number, bytes.data(), static_cast<uint16_t>(bytes.size()));
  return number;
}

Bytes Words(const BigNumber& number) {  // all 132 bytes, big-endian
  Bytes out;
  // Word 0 is the most significant, so walking the array forwards and each word from its top byte
  // gives big-endian order: 33 words of 4 bytes make 132.
  for (uint32_t word : number.words)
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(word >> shift));
  return out;
}

// Takes at most 132 bytes; the unsigned subtraction would wrap round for a longer array.
Bytes Pad132(const Bytes& bytes) {
  Bytes out(132 - bytes.size(), 0);
  out.insert(out.end(), bytes.begin(), bytes.end());
  return out;
}

TEST(BigNumberTest, LoadBytesRightAlignsBigEndian) {
  struct Case {
    Bytes bytes;
    int word;
    uint32_t expected;
  } cases[] = {
      {{0x01, 0x02}, 32, 0x0102},
      {{0xAA, 0xBB, 0xCC, 0xDD, 0xEE}, 32, 0xBBCCDDEE},
      {{0xAA, 0xBB, 0xCC, 0xDD, 0xEE}, 31, 0xAA},
      {{}, 32, 0},
  };
  for (const Case& c : cases) {
    BigNumber number = Load(c.bytes);
    EXPECT_EQ(number.words[c.word], c.expected) << "bytes " << c.bytes.size() << " word " << c.word;
  }
  // 128 bytes fill words 1 to 32, word 0 stays clear; 132 fill all.
  Bytes full(128, 0xFF);
  BigNumber number = Load(full);
  EXPECT_EQ(number.words[0], 0u);
  EXPECT_EQ(number.words[1], 0xFFFFFFFFu);
  Bytes all(132);
  // Each byte gets a different value, 0 to 131, so a swapped byte or word shows up.
  for (size_t i = 0; i < all.size(); ++i) all[i] = static_cast<uint8_t>(i);
  EXPECT_EQ(Words(Load(all)), all);
  // Of a longer array only the low-order 132 bytes fit.
  Bytes longer(140, 0x11);
  // 140 filler bytes come first, so the last 132 of the 272 are the ones that must remain.
  longer.insert(longer.end(), all.begin(), all.end());
  EXPECT_EQ(Words(Load(longer)), all);
}

TEST(BigNumberTest, LoadBytesClearsWhatWasThere) {
  // Starting with every bit set makes any word that the one-byte load fails to clear visible.
  BigNumber number = Load(Bytes(132, 0xFF));
  Bytes one = {0x01};
  BigNumber::LoadBytes(number, one.data(), 1);
  EXPECT_EQ(Words(number), Pad132(one));
}

TEST(BigNumberTest, ComparisonIsFromTheMostSignificantWord) {
  struct Case {
    Bytes a, b;
    int expected;
  } cases[] = {
      {{0x01}, {0x02}, -1},
      {{0x02}, {0x01}, 1},
      {{0x01, 0x00}, {0xFF}, 1},
      {{0x00, 0x00, 0x00, 0x00, 0x01}, {0x01}, 0},
      {Bytes(128, 0xFF), Bytes(128, 0xFF), 0},
      {Bytes(132, 0), {}, 0},
  };
  for (const Case& c : cases) {
    BigNumber a = Load(c.a), b = Load(c.b);
    int got = a.Compare(b);
    // Only the sign of Compare is checked, reduced here to -1, 0 or 1.
    EXPECT_EQ((got > 0) - (got < 0), c.expected);
    EXPECT_EQ(a < b, c.expected < 0);
    EXPECT_EQ(a == b, c.expected == 0);
  }
}

TEST(BigNumberTest, HighestBitAndTestBit) {
  EXPECT_EQ(Load({}).HighestBit(), -1);
  EXPECT_EQ(Load({0x01}).HighestBit(), 0);
  // Four zero bytes follow the 1, so it is bit 0 of word 31, which is bit 32 of the number.
  EXPECT_EQ(Load({0x01, 0x00, 0x00, 0x00, 0x00}).HighestBit(), 32);
  // The top bit of the highest of 128 bytes: 127 * 8 + 7 = 1023.
  EXPECT_EQ(Load(Bytes(128, 0x80)).HighestBit(), 1023);
  BigNumber n = Load({0x05});
  EXPECT_TRUE(n.TestBit(0));
  EXPECT_FALSE(n.TestBit(1));
  EXPECT_TRUE(n.TestBit(2));
}

// Doubling and addition against libcrypto, with random operands below the
// development package modulus and the corner where the result equals it.
TEST(BigNumberTest, ModularDoublingAndAdditionMatchLibcrypto) {
  const Bytes modulus = oracle::ModulusBytes(kDevPackagePublic);
  const BigNumber n = Load(modulus);
  for (int round = 0; round < 200; ++round) {
    Bytes a = oracle::RandomBelow(modulus), b = oracle::RandomBelow(modulus);
    BigNumber x = Load(a);
    x.DoubleMod(n);
    EXPECT_EQ(Words(x), oracle::ModMul(a, {0x02}, modulus)) << "round " << round;
    BigNumber y = Load(a);
    y.AddMod(Load(b), n);
    oracle::BN sum(BN_new());
    BN_add(sum.get(), oracle::FromBytes(a).get(), oracle::FromBytes(b).get());
    // The sum can reach 2n - 2, one bit more than n may need, hence 132 bytes; multiplying by 1
    // just reduces it modulo n.
    Bytes expected = oracle::ModMul(oracle::ToBytes(sum.get(), 132), {0x01}, modulus);
    EXPECT_EQ(Words(y), expected) << "round " << round;
  }
  // n - 1 + 1 is n itself: exactly one subtraction gives 0.
  oracle::BN below(BN_dup(oracle::FromBytes(modulus).get()));
  BN_sub_word(below.get(), 1);
  BigNumber z = Load(oracle::ToBytes(below.get(), 128));
  z.AddMod(Load({0x01}), n);
  EXPECT_TRUE(z.IsZero());
}

TEST(RSAVerifierTest, MulModMatchesLibcrypto) {
  const Bytes modulus = oracle::ModulusBytes(kDevPackagePublic);
  RSAPublicKey key(modulus.data(), 128);
  RSAVerifier verifier(key, 128);
  const Bytes special[] = {{}, {0x01}, {0x02}};
  for (int round = 0; round < 60; ++round) {
    Bytes a = round < 3 ? special[round] : oracle::RandomBelow(modulus);
    Bytes b = oracle::RandomBelow(modulus);
    // MulMod multiplies its argument by Square() in place, so the factor has to be set first.
    verifier.Square() = Load(a);
    BigNumber x = Load(b);
    verifier.MulMod(x);
    EXPECT_EQ(Words(x), oracle::ModMul(a.empty() ? Bytes{0x00} : a, b, modulus)) << "round " << round;
    // b = square: the square of the number.
    verifier.Square() = Load(b);
    // Argument and factor are the same object here, so the result must not overwrite words that
    // are still to be read.
    verifier.MulMod(verifier.Square());
    EXPECT_EQ(Words(verifier.Square()), oracle::ModMul(b, b, modulus)) << "round " << round;
  }
}

TEST(RSAVerifierTest, ApplyPublicKeyRaisesToTheExponent65537) {
  EXPECT_EQ(RSAVerifier::kPublicExponent, 65537u);
  const Bytes modulus = oracle::ModulusBytes(kDevPackagePublic);
  RSAPublicKey key(modulus.data(), 128);
  for (int round = 0; round < 20; ++round) {
    Bytes x = round == 0 ? Bytes{0x01} : oracle::RandomBelow(modulus);
    RSAVerifier verifier(key, 128);
    verifier.LoadValue(x.data(), static_cast<uint16_t>(x.size()));
    verifier.ApplyPublicKey();
    const uint8_t* bytes = verifier.GetBytes();
    EXPECT_EQ(Bytes(bytes, bytes + 128), oracle::ModExp(x, 65537, modulus)) << "round " << round;
  }
}

TEST(RSAVerifierTest, GetBytesIsCachedUntilTheValueChanges) {
  const Bytes modulus = oracle::ModulusBytes(kDevPackagePublic);
  RSAPublicKey key(modulus.data(), 128);
  RSAVerifier verifier(key, 128);
  Bytes two = {0x02};
  verifier.LoadValue(two.data(), 1);
  const uint8_t* first = verifier.GetBytes();
  EXPECT_EQ(first[127], 2);
  EXPECT_EQ(verifier.GetBytes(), first);
  verifier.ApplyPublicKey();  // 2^65537 mod n
  // Both calls must return the same pointer, since together they delimit one range. The bytes
  // cached before ApplyPublicKey would still give 2 here.
  Bytes after(verifier.GetBytes(), verifier.GetBytes() + 128);
  EXPECT_EQ(after, oracle::ModExp(two, 65537, modulus));

  // A shorter output length gives the low-order bytes only.
  RSAVerifier short_output(key, 4);
  Bytes value = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
  short_output.LoadValue(value.data(), 6);
  const uint8_t* low = short_output.GetBytes();
  EXPECT_EQ(Bytes(low, low + 4), (Bytes{0x33, 0x44, 0x55, 0x66}));
}

}  // namespace
