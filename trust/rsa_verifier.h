#pragma once
// RSAVerifier: the working record of one signature check. It raises a number
// below the key's modulus to the public exponent with its own fixed-width
// arithmetic and hands back the result as bytes.
//
//   RSAVerifier verifier(PackageSigningKey, 128);
//   verifier.LoadValue(block, 128);   // the signature block, big-endian
//   verifier.ApplyPublicKey();        // value = value^65537 mod n
//   const uint8_t* decoded = verifier.GetBytes();

#include <cstdint>
#include <memory>

#include "trust/big_number.h"
#include "trust/rsa_public_key.h"

class RSAVerifier {
 public:
  // The public exponent of every key the program trusts. It must not be
  // small: the decoded block is checked on only 21 of its 128 bytes (the
  // length byte and the SHA-1 digest). With an exponent such as 3, a forger
  // picks a block whose top bytes hold the wanted digest, takes the integer
  // cube root, and the cube of that root reproduces those top bytes without
  // any knowledge of the private key. With 65537 the power wraps around the
  // modulus many times and no such shortcut exists.
  static constexpr uint32_t kPublicExponent = 65537;

  RSAVerifier(const RSAPublicKey& key, uint16_t output_length);
  RSAVerifier(const RSAVerifier&) = delete;
  RSAVerifier& operator=(const RSAVerifier&) = delete;

  // Loads value from big-endian bytes (BigNumber::LoadBytes) and drops the
  // cached output bytes.
  void LoadValue(const uint8_t* bytes, uint16_t count);
  const BigNumber& GetValue() const { return value_; }
  const RSAPublicKey& GetKey() const { return *key_; }

  // value = value^kPublicExponent mod n by square-and-multiply; value must
  // be below the modulus. Drops the cached output bytes.
  void ApplyPublicKey();
  // b = (square * b) mod n by right-to-left shift-and-add; b is the value
  // or the square (or any number below the modulus).
  void MulMod(BigNumber& b);
  // The running power of ApplyPublicKey; tests set it to check MulMod.
  BigNumber& Square() { return square_; }

  // The least significant output-length bytes of value, big-endian; computed
  // on the first call after value changed, the same array afterwards.
  const uint8_t* GetBytes();
  uint16_t GetOutputLength() const { return output_length_; }

 private:
  BigNumber value_;
  const RSAPublicKey* key_;
  BigNumber square_;
  BigNumber multiplicand_;
  BigNumber accumulator_;
  std::unique_ptr<uint8_t[]> output_bytes_;
  uint16_t output_length_;
};
