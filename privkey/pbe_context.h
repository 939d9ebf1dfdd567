// The library context for password-based decryption of PKCS#12 and PKCS#8 content.
#pragma once

#include <openssl/types.h>

#include <cstdint>

// A context with OpenSSL's default and, when installed, legacy providers: PKCS#12 files from
// older tools encrypt their certificates with RC2-40 and their keys with ciphers that OpenSSL 3
// keeps in the legacy provider. The context is private to these decryptions, so no key or random
// generator of the component depends on it. Null (the default context) when it cannot be made.
OSSL_LIB_CTX* PbeLibraryContext();

// Charges the key derivation work of a password-based encryption (PBES1, PKCS#12 PBE, PBES2
// with PBKDF2 or scrypt) to the current Load's budget (keyfile/kdf_budget.h) before anything is
// derived. False when its parameters cannot be read or the work passes the budget.
bool ChargePbeWork(const X509_ALGOR* algorithm);
