// The PEM stage of Load: the first private key block of a source.
#pragma once

#include "encoding/openssl_owners.h"

#include <cstddef>

// Reads the first private key block of the source, which must be at its start and seekable.
// An encrypted traditional block is decrypted here (whole password, ciphers of the private
// library context), an ENCRYPTED PRIVATE KEY block goes through the component's PKCS#8
// decryption, and anything else through OpenSSL's PEM reader in the private context. Never
// prompts. Null when no key was read.
hvn::EvpPkeyPtr ReadPemPrivateKey(BIO* source, const char* password, size_t passwordLength);

// The key in the decrypted DER body of a "<TYPE> PRIVATE KEY" or "PRIVATE KEY" block.
hvn::EvpPkeyPtr KeyFromDecryptedPem(const char* pemName, const unsigned char* der, long length);
