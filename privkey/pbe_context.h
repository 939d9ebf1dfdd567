// The library context for password-based decryption of PKCS#12 and PKCS#8 content.
#pragma once

#include <openssl/types.h>

#include <cstdint>

// A context with OpenSSL's default and, when installed, legacy providers: PKCS#12 files from
// older tools encrypt their certificates with RC2-40 and their keys with ciphers that OpenSSL 3
// keeps in the legacy provider. The context is private to these decryptions, so no key or random
// generator of the component depends on it. Null (the default context) when it cannot be made.
OSSL_LIB_CTX* PbeLibraryContext();

// Tools write a few thousand PBKDF2 iterations (OpenSSL's default is 2048, Java's keytool
// 10000, Windows 2000 or 10000) and guidance for stored passwords reaches 600000; a count of
// 2^31 - 1 would keep one Load busy for minutes with any password. Counts above this cap,
// about three seconds of SHA-256 on this class of machine, are refused before deriving.
constexpr int64_t kMaxPbeIterations = 10000000;

// False when the algorithm of a password-based encryption (PBES1, PKCS#12 PBE or PBES2 with
// PBKDF2) asks for more than kMaxPbeIterations, or its iteration count cannot be read. Other
// schemes (scrypt has its own memory cap in OpenSSL) are left to the decryption.
bool PbeIterationsAcceptable(const X509_ALGOR* algorithm);
