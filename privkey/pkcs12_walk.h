// The walk over a PKCS#12 structure that finds its private key. The MAC is not verified and
// certificates are not kept.
#pragma once

// openssl_owners.h first: it silences the deprecation of the key interfaces.
#include "encoding/openssl_owners.h"

#include <openssl/pkcs12.h>

// EVP_PKCS82PKEY, with RSA keys decoded directly (see the definition for why).
hvn::EvpPkeyPtr KeyFromPkcs8(const PKCS8_PRIV_KEY_INFO* info);

// True for a DSA key whose prime is longer than any SSH key's: no reader may compute with it.
bool Pkcs8DsaPrimeTooLarge(const PKCS8_PRIV_KEY_INFO* info);

// Decrypts an EncryptedPrivateKeyInfo in the private library context and reads its key.
hvn::EvpPkeyPtr KeyFromEncryptedPkcs8(const X509_SIG* encrypted, const char* password, int passwordLen);

// Handles one safe bag. A key bag's key replaces the one in *place. Returns 1, or 0 on error.
int ReadPkcs12Bag(PKCS12_SAFEBAG* bag, const char* password, int passwordLen, hvn::EvpPkeyPtr* place);

// Walks every safe bag in order and leaves the last key found in *place. Returns 1 when the walk
// completed, 0 when it stopped on an error; a key found before the error stays in *place.
int ReadPkcs12Key(PKCS12* p12, const char* password, int passwordLen, hvn::EvpPkeyPtr* place);
