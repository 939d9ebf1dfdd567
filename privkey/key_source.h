// Where Load gets its key from: the formats OpenSSL reads, and the raw key data that the
// component's own readers get a copy of.
#pragma once

#include "encoding/openssl_owners.h"

class CSshBuffer;

// Tries the file of that name (or, when it cannot be opened, the name as key text) as a PEM
// private key, DER PKCS#12 and DER encrypted PKCS#8, in this order. Null when none yields a key.
// Never prompts for a password; leaves the OpenSSL error queue empty.
hvn::EvpPkeyPtr ReadOpenSslKey(const char* name, const char* password);

// The key data: every byte of the file then one zero byte, or, when the file cannot be opened,
// the name's text, CR LF and one zero byte. False when memory ran out.
bool ReadKeyData(const char* name, CSshBuffer& out);
