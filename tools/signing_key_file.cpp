/*
 * Reads RSA-1024 keys from PEM text or generates them through OpenSSL, then signs raw blocks and
 * writes PEM with them. ReadPrivate, ReadPublic and Generate all end in one constructor, which
 * refuses a key of the wrong type, size or exponent, so later methods need not check again. The
 * OpenSSL key stays owned by Key, while the modulus is copied into modulus_ and public_key_.
 * Signing and private output depend on has_private_, set by the path that loaded the key. Failures
 * leave as SigningKeyFile::Exception, with OpenSSL's own reason added where its calls fail.
 */
#include "tools/signing_key_file.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/decoder.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include "common/file.h"
#include "tools/input_file.h"
#include "trust/rsa_verifier.h"

namespace {

// This and the next three let unique_ptr release OpenSSL objects on every return and throw.
struct BIOFree {
  void operator()(BIO* bio) const { BIO_free(bio); }
};
struct BNFree {
  void operator()(BIGNUM* n) const { BN_free(n); }
};
struct PCtxFree {
  void operator()(EVP_PKEY_CTX* c) const { EVP_PKEY_CTX_free(c); }
};
struct DecoderFree {
  void operator()(OSSL_DECODER_CTX* c) const { OSSL_DECODER_CTX_free(c); }
};

// Only fills public_key_ in the constructor's initializer list, before the real modulus has been
// read.
const uint8_t kNoModulus[128] = {};

// Takes the oldest entry in OpenSSL's error queue, then clears the rest so that a later failure
// does not report a stale cause.
std::string OpenSSLError() {
  unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (!code) return "no details";
  char text[256];
  ERR_error_string_n(code, text, sizeof text);
  return text;
}

CCString ReadKeyFile(const std::string& path) {
  try {
    return ReadInputFile(path);
  } catch (const cc::File::Exception& e) {
    throw SigningKeyFile::Exception(std::string("cannot read key file: ") + e.what());
  }
}

// Returns a key the caller must free, or null. The selection says which parts are wanted: the key
// pair or just the public key.
EVP_PKEY* Decode(const CCString& pem, int selection) {
  EVP_PKEY* key = nullptr;
  std::unique_ptr<OSSL_DECODER_CTX, DecoderFree> decoder(
      OSSL_DECODER_CTX_new_for_pkey(&key, "PEM", nullptr, nullptr, selection, nullptr, nullptr));
  if (!decoder) return nullptr;
  const auto* data = reinterpret_cast<const unsigned char*>(pem.GetText());
  size_t length = static_cast<size_t>(pem.GetLength());
  // The call moves data and length forward as it reads, so both are local copies. Freeing key
  // afterwards is fine even if it is still null.
  if (!OSSL_DECODER_from_data(decoder.get(), &data, &length)) {
    EVP_PKEY_free(key);
    return nullptr;
  }
  return key;
}

}  // namespace

struct SigningKeyFile::Key {
  // EVP_PKEY_free accepts null, so a Key whose decoding or generation failed can be destroyed as
  // it is.
  ~Key() { EVP_PKEY_free(pkey); }
  EVP_PKEY* pkey = nullptr;
};

// Takes over the key. When a check throws, the key_ member is already built and is destroyed,
// which frees the OpenSSL key. The name serves only the messages.
SigningKeyFile::SigningKeyFile(std::unique_ptr<Key> key, bool has_private, const std::string& name)
    : key_(std::move(key)), has_private_(has_private), public_key_(kNoModulus, 128) {
  EVP_PKEY* pkey = key_->pkey;
  if (EVP_PKEY_get_base_id(pkey) != EVP_PKEY_RSA) throw Exception(name + " is not an RSA key");
  if (EVP_PKEY_get_bits(pkey) != 1024)
    throw Exception(name + " is a " + std::to_string(EVP_PKEY_get_bits(pkey)) +
                    "-bit RSA key; the program takes RSA-1024 keys only");
  BIGNUM* n = nullptr;
  BIGNUM* e = nullptr;
  if (!EVP_PKEY_get_bn_param(pkey, OSSL_PKEY_PARAM_RSA_N, &n) ||
      !EVP_PKEY_get_bn_param(pkey, OSSL_PKEY_PARAM_RSA_E, &e)) {
    // The modulus may have been allocated before reading the exponent failed, and no unique_ptr
    // owns it yet.
    BN_free(n);
    throw Exception(name + ": cannot read the RSA parameters (" + OpenSSLError() + ")");
  }
  std::unique_ptr<BIGNUM, BNFree> modulus(n), exponent(e);
  if (!BN_is_word(exponent.get(), RSAVerifier::kPublicExponent)) {
    char* decimal = BN_bn2dec(exponent.get());
    std::string value = decimal ? decimal : "?";
    OPENSSL_free(decimal);
    throw Exception(name + " has the public exponent " + value + "; the program uses 65537 for every key");
  }
  // Exactly 1024 bits means the first of the 128 bytes is 0x80 or higher, with no zero padding in
  // front.
  if (BN_num_bits(modulus.get()) != 1024 || BN_bn2binpad(modulus.get(), modulus_, 128) != 128)
    throw Exception(name + ": the modulus is not 1024 bits with its top bit set");
  public_key_ = RSAPublicKey(modulus_, 128);
}

// Defaulted here and not in the header because deleting through unique_ptr needs the complete Key
// type.
SigningKeyFile::SigningKeyFile(SigningKeyFile&&) noexcept = default;
SigningKeyFile& SigningKeyFile::operator=(SigningKeyFile&&) noexcept = default;
SigningKeyFile::~SigningKeyFile() = default;

SigningKeyFile SigningKeyFile::ReadPrivate(const std::string& path) {
  CCString pem = ReadKeyFile(path);
  // The text matches the end of both "PRIVATE KEY" and "RSA PRIVATE KEY" header lines. Testing it
  // first gives a public key file a clearer message than a decoding error.
  if (!pem.Contains("PRIVATE KEY-----"))
    throw Exception("'" + path + "' holds no private key (a PEM \"PRIVATE KEY\" block)");
  return FromPrivatePEM(pem, path);
}

SigningKeyFile SigningKeyFile::FromPrivatePEM(const CCString& pem, const std::string& path) {
  auto key = std::make_unique<Key>();
  key->pkey = Decode(pem, EVP_PKEY_KEYPAIR);
  if (!key->pkey)
    throw Exception("'" + path + "' is not a readable unencrypted PEM private key (" + OpenSSLError() + ")");
  return SigningKeyFile(std::move(key), /*has_private=*/true, "'" + path + "'");
}

SigningKeyFile SigningKeyFile::ReadPublic(const std::string& path) {
  CCString pem = ReadKeyFile(path);
  // The result keeps its private half, so HasPrivate can be true after ReadPublic.
  if (pem.Contains("PRIVATE KEY-----")) return FromPrivatePEM(pem, path);
  auto key = std::make_unique<Key>();
  key->pkey = Decode(pem, EVP_PKEY_PUBLIC_KEY);
  if (!key->pkey) throw Exception("'" + path + "' is not a readable PEM public key (" + OpenSSLError() + ")");
  return SigningKeyFile(std::move(key), /*has_private=*/false, "'" + path + "'");
}

SigningKeyFile SigningKeyFile::Generate() {
  std::unique_ptr<EVP_PKEY_CTX, PCtxFree> context(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
  std::unique_ptr<BIGNUM, BNFree> exponent(BN_new());
  auto key = std::make_unique<Key>();
  // The order matters: initialise, set size and exponent, then generate. EVP calls can return
  // negative values as well as 0, hence the "<= 0" tests.
  if (!context || !exponent || !BN_set_word(exponent.get(), RSAVerifier::kPublicExponent) ||
      EVP_PKEY_keygen_init(context.get()) <= 0 ||
      EVP_PKEY_CTX_set_rsa_keygen_bits(context.get(), 1024) <= 0 ||
      EVP_PKEY_CTX_set1_rsa_keygen_pubexp(context.get(), exponent.get()) <= 0 ||
      EVP_PKEY_keygen(context.get(), &key->pkey) <= 0)
    throw Exception("cannot generate an RSA-1024 key (" + OpenSSLError() + ")");
  return SigningKeyFile(std::move(key), /*has_private=*/true, "the new key");
}

// Applies no padding, so the caller must pass a fully formatted 128-byte block whose value is
// below the modulus.
CCString SigningKeyFile::RawPrivate(const uint8_t* block) const {
  if (!has_private_) throw Exception("signing needs a private key");
  std::unique_ptr<EVP_PKEY_CTX, PCtxFree> context(EVP_PKEY_CTX_new(key_->pkey, nullptr));
  uint8_t signature[512];
  // Holds the buffer size on entry to EVP_PKEY_sign and the signature's length afterwards, which
  // must be 128.
  size_t length = sizeof signature;
  if (!context || EVP_PKEY_sign_init(context.get()) <= 0 ||
      EVP_PKEY_CTX_set_rsa_padding(context.get(), RSA_NO_PADDING) <= 0 ||
      EVP_PKEY_sign(context.get(), signature, &length, block, 128) <= 0 || length != 128)
    throw Exception("the RSA private-key operation failed (" + OpenSSLError() + ")");
  CCString out;
  out.AppendBytes(signature, 128);
  return out;
}

namespace {

// The private key is written without a cipher or passphrase, so its text is unencrypted.
CCString PEMOf(EVP_PKEY* pkey, bool private_key) {
  std::unique_ptr<BIO, BIOFree> bio(BIO_new(BIO_s_mem()));
  int ok =
      bio && (private_key ? PEM_write_bio_PrivateKey(bio.get(), pkey, nullptr, nullptr, 0, nullptr, nullptr)
                          : PEM_write_bio_PUBKEY(bio.get(), pkey));
  char* data = nullptr;
  // The data pointer refers to memory owned by the BIO, so the bytes are copied into out before
  // bio is released.
  long length = ok ? BIO_get_mem_data(bio.get(), &data) : 0;
  if (!ok || length <= 0)
    throw SigningKeyFile::Exception("cannot write the key as PEM (" + OpenSSLError() + ")");
  CCString out;
  out.AppendBytes(data, static_cast<int>(length));
  return out;
}

}  // namespace

CCString SigningKeyFile::PrivatePEM() const {
  if (!has_private_) throw Exception("no private key");
  return PEMOf(key_->pkey, /*private_key=*/true);
}

CCString SigningKeyFile::PublicPEM() const { return PEMOf(key_->pkey, /*private_key=*/false); }
