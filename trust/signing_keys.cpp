/*
 * Builds both keys at compile time; constinit rejects an initialiser that needs run-time code.
 */
#include "trust/signing_keys.h"

#include "signing_keys_data.h"

constinit const RSAPublicKey PackageSigningKey(kPackageSigningKeyModulus, sizeof kPackageSigningKeyModulus);
constinit const RSAPublicKey URLCertSigningKey(kURLCertSigningKeyModulus, sizeof kURLCertSigningKeyModulus);
