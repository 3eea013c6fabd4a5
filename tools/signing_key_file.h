#pragma once
// The maker's RSA keys as PEM files, through OpenSSL's libcrypto: reading a
// private or public key, checking that it is a key the program can use
// (RSA-1024 with its top bit set, exponent 65537), making a new pair, and
// the raw private-key operation that signs.

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

#include "common/cc_string.h"
#include "trust/rsa_public_key.h"

class SigningKeyFile {
 public:
  // Every failure: what went wrong, naming the file.
  class Exception : public std::runtime_error {
   public:
    using std::runtime_error::runtime_error;
  };

  // A private key file ("PRIVATE KEY" or "RSA PRIVATE KEY", unencrypted).
  static SigningKeyFile ReadPrivate(const std::string& path);
  // A public key file ("PUBLIC KEY" or "RSA PUBLIC KEY"); a private key file
  // is taken too, for its public half.
  static SigningKeyFile ReadPublic(const std::string& path);
  // A new RSA-1024 pair with exponent 65537.
  static SigningKeyFile Generate();

  SigningKeyFile(SigningKeyFile&&) noexcept;
  SigningKeyFile& operator=(SigningKeyFile&&) noexcept;
  ~SigningKeyFile();

  bool HasPrivate() const { return has_private_; }
  // The modulus, 128 bytes big-endian, and as the verifier's key.
  const uint8_t* Modulus() const { return modulus_; }
  const RSAPublicKey& PublicKey() const { return public_key_; }
  // block^d mod n: the 128-byte signature of a 128-byte block below n.
  CCString RawPrivate(const uint8_t* block) const;
  // PEM texts: PKCS#8 private key (unencrypted), SubjectPublicKeyInfo.
  CCString PrivatePEM() const;
  CCString PublicPEM() const;

 private:
  struct Key;
  SigningKeyFile(std::unique_ptr<Key> key, bool has_private, const std::string& name);
  // The key pair in `pem`, a text with a "PRIVATE KEY" block read from `path`.
  static SigningKeyFile FromPrivatePEM(const CCString& pem, const std::string& path);

  std::unique_ptr<Key> key_;
  bool has_private_;
  uint8_t modulus_[128] = {};
  RSAPublicKey public_key_;
};
