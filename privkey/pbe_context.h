// The library context for password-based decryption of PKCS#12 and PKCS#8 content.
#pragma once

#include <openssl/types.h>

// A context with OpenSSL's default and, when installed, legacy providers: PKCS#12 files from
// older tools encrypt their certificates with RC2-40 and their keys with ciphers that OpenSSL 3
// keeps in the legacy provider. The context is private to these decryptions, so no key or random
// generator of the component depends on it. Null (the default context) when it cannot be made.
OSSL_LIB_CTX* PbeLibraryContext();
