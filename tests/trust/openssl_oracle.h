/*
 * Keys enter from PEM files as owning handles, and numbers travel between functions as big-endian
 * byte vectors that become BIGNUMs just for the arithmetic. Results are padded to a fixed width,
 * so equal numbers give equal vectors. Failures in reading a key, signing or fitting a number into
 * its width are thrown as std::runtime_error.
 */
#pragma once
// libcrypto as an independent oracle for the signature tests: reading PEM
// keys, raw RSA private and public operations, and big-number arithmetic.
// Nothing here is used by the code under test.

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace oracle {

using Bytes = std::vector<uint8_t>;

struct PKeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
using PKey = std::unique_ptr<EVP_PKEY, PKeyFree>;
struct BNFree {
  void operator()(BIGNUM* n) const { BN_free(n); }
};
using BN = std::unique_ptr<BIGNUM, BNFree>;
struct CtxFree {
  void operator()(BN_CTX* c) const { BN_CTX_free(c); }
};
struct PCtxFree {
  void operator()(EVP_PKEY_CTX* c) const { EVP_PKEY_CTX_free(c); }
};

inline PKey ReadKey(const std::string& path, bool private_key) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) throw std::runtime_error("cannot open " + path);
  EVP_PKEY* key = private_key ? PEM_read_PrivateKey(file, nullptr, nullptr, nullptr)
                              : PEM_read_PUBKEY(file, nullptr, nullptr, nullptr);
  // Closed before the key is tested, so the file is released on the throwing path too.
  std::fclose(file);
  if (!key) throw std::runtime_error("cannot read key " + path);
  return PKey(key);
}

inline BN Modulus(EVP_PKEY* key) {
  // Starting from null makes OpenSSL allocate the number; the caller then owns it, hence the BN
  // wrapper.
  BIGNUM* n = nullptr;
  if (!EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_RSA_N, &n)) throw std::runtime_error("no modulus");
  return BN(n);
}

// Pads with zeros on the left: 5 with size 4 gives 00 00 00 05. A number that needs more than size
// bytes throws instead of losing its high bytes.
inline Bytes ToBytes(const BIGNUM* n, int size) {
  Bytes out(static_cast<size_t>(size));
  if (BN_bn2binpad(n, out.data(), size) != size) throw std::runtime_error("number too large");
  return out;
}

inline BN FromBytes(const Bytes& bytes) {
  return BN(BN_bin2bn(bytes.data(), static_cast<int>(bytes.size()), nullptr));
}

inline Bytes ModulusBytes(const std::string& public_pem) {
  PKey key = ReadKey(public_pem, false);
  return ToBytes(Modulus(key.get()).get(), 128);
}

// block^d mod n with the private key (no padding): the 128-byte signature.
inline Bytes RawPrivate(EVP_PKEY* key, const Bytes& block) {
  std::unique_ptr<EVP_PKEY_CTX, PCtxFree> ctx(EVP_PKEY_CTX_new(key, nullptr));
  size_t length = 0;
  // Without padding the block must be exactly as long as the modulus. The sign call with a null
  // output only reports the buffer size needed.
  if (!ctx || EVP_PKEY_sign_init(ctx.get()) <= 0 ||
      EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_NO_PADDING) <= 0 ||
      EVP_PKEY_sign(ctx.get(), nullptr, &length, block.data(), block.size()) <= 0)
    throw std::runtime_error("raw sign set-up failed");
  Bytes out(length);
  if (EVP_PKEY_sign(ctx.get(), out.data(), &length, block.data(), block.size()) <= 0)
    throw std::runtime_error("raw sign failed");
  out.resize(length);
  return out;
}

// x^e mod n as bytes, e given.
inline Bytes ModExp(const Bytes& x, unsigned long e, const Bytes& n) {
  std::unique_ptr<BN_CTX, CtxFree> ctx(BN_CTX_new());
  BN bx = FromBytes(x), bn = FromBytes(n), be(BN_new()), r(BN_new());
  BN_set_word(be.get(), e);
  BN_mod_exp(r.get(), bx.get(), be.get(), bn.get(), ctx.get());
  return ToBytes(r.get(), 128);
}

inline Bytes ModMul(const Bytes& a, const Bytes& b, const Bytes& n) {
  std::unique_ptr<BN_CTX, CtxFree> ctx(BN_CTX_new());
  BN ba = FromBytes(a), bb = FromBytes(b), bn = FromBytes(n), r(BN_new());
  BN_mod_mul(r.get(), ba.get(), bb.get(), bn.get(), ctx.get());
  // Padded to 132 bytes, four more than the other results here, so the product starts with at
  // least four zero bytes when n has 128.
  return ToBytes(r.get(), 132);
}

// A random number below n, as 128 bytes.
inline Bytes RandomBelow(const Bytes& n) {
  BN bn = FromBytes(n), r(BN_new());
  // Zero is a possible result.
  BN_rand_range(r.get(), bn.get());
  return ToBytes(r.get(), 128);
}

// The smallest s with s^3 >= x (integer cube root, rounded up).
inline Bytes CubeRootUp(const Bytes& x) {
  std::unique_ptr<BN_CTX, CtxFree> ctx(BN_CTX_new());
  BN target = FromBytes(x), low(BN_new()), high(BN_new()), mid(BN_new()), cube(BN_new());
  BN_zero(low.get());
  BN_one(high.get());
  // For a target of b bits this is 2^(ceil(b/3)+1), whose cube exceeds 2^b, so the invariant holds
  // from the start. Target 28 has 5 bits, so high starts at 8; the search then tries 4, 2 and 3
  // and ends at 4, as 27 < 28 <= 64.
  BN_lshift(high.get(), high.get(), (BN_num_bits(target.get()) + 2) / 3 + 1);
  while (BN_cmp(low.get(), high.get()) < 0) {  // invariant: high^3 >= target
    BN_add(mid.get(), low.get(), high.get());
    BN_rshift1(mid.get(), mid.get());
    BN_sqr(cube.get(), mid.get(), ctx.get());
    BN_mul(cube.get(), cube.get(), mid.get(), ctx.get());
    if (BN_cmp(cube.get(), target.get()) >= 0) {
      BN_copy(high.get(), mid.get());
    } else {
      // mid is already known to be too small, so low moves past it. With low 3 and high 4, mid is
      // 3 again, and without the step the loop would never end.
      BN_add_word(mid.get(), 1);
      BN_copy(low.get(), mid.get());
    }
  }
  return ToBytes(high.get(), 128);
}

}  // namespace oracle
