#pragma once
// VerifySignature: checks a signed blob, a payload followed by a 128-byte RSA
// signature block, against one of the built-in public keys.
//
// The block, read as a big-endian integer below the modulus and raised to the
// public exponent, must hold in its byte 1 a digest length of at least 20
// and in bytes 2 to 21 the SHA-1 digest of the payload. Bytes 0 and 22 to 127
// are not examined.
//
//   blob of 128 bytes or fewer        => ""
//   block >= modulus (e.g. all 0xFF)  => ""
//   good blob "x" + block             => "x"

#include "common/cc_string.h"
#include "trust/rsa_public_key.h"

inline constexpr int kSignatureBlockSize = 128;

// The payload (the blob without its last 128 bytes) when the blob verifies,
// otherwise an empty string. Throws std::bad_alloc only when memory runs out.
CCString VerifySignature(const RSAPublicKey& key, CCString blob);
