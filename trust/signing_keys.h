#pragma once
// The two public keys built into the program, fixed at build time by the
// cache variables PACKAGE_SIGNING_KEY and URLCERT_SIGNING_KEY (see
// cmake/SigningKeys.cmake). Read-only for the whole process.

#include "trust/rsa_public_key.h"

// Guards the compressed plug-in package and the plug-in file.
extern const RSAPublicKey PackageSigningKey;
// Guards "url.cert", the extension of the trusted host list.
extern const RSAPublicKey URLCertSigningKey;
