#pragma once
// RSAPublicKey: the modulus of a 1024-bit RSA public key. The public exponent
// is not stored: it is one value for every key, built into
// RSAVerifier::ApplyPublicKey.

#include <cstdint>

#include "trust/big_number.h"

struct RSAPublicKey {
  // `bytes` holds the modulus in big-endian order; `count` is its length
  // (128 for a 1024-bit key). constexpr, so the built-in keys are ready
  // before any other static object could use them.
  constexpr RSAPublicKey(const uint8_t* bytes, uint16_t count) {
    BigNumber::LoadBytes(modulus, bytes, count);
  }

  BigNumber modulus;
};
