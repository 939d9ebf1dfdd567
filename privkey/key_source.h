// Where Load gets its key from: the formats OpenSSL reads, and the raw key data that the
// component's own readers get a copy of. The source is read once; both stages see that copy.
#pragma once

#include "encoding/openssl_owners.h"

#include <cstdint>

class CSshBuffer;

// The key data: every byte of the file then one zero byte, or, when no file of that name opens
// (or mayOpen is false: the name is no file name), the name's text, CR LF and one zero byte.
// *openSslLength gets the length of what the OpenSSL stage reads: the file's bytes, or the text
// without CR LF. False when the file is longer than any key file or memory ran out.
bool ReadKeyData(const char* name, bool mayOpen, CSshBuffer& out, uint32_t* openSslLength);

// Tries the bytes as a PEM private key, DER PKCS#12 and DER encrypted PKCS#8, in this order, and
// with plainDer (Keys2) then as unencrypted DER PKCS#8. Null when none yields a key. Never
// prompts for a password; leaves the OpenSSL error queue empty.
hvn::EvpPkeyPtr ReadOpenSslKey(const uint8_t* bytes, uint32_t length, const char* password, bool plainDer = false);
