// Decryption of the body of a traditional PEM key, the form OpenSSL's traditional writers use:
// "Proc-Type: 4,ENCRYPTED" and "DEK-Info: CIPHER,HEXIV" header lines, the cipher key made by
// EVP_BytesToKey with MD5 over the password and the first eight bytes of the IV.
#pragma once

#include <cstddef>

// True when the block's header lines begin with Proc-Type: as for OpenSSL's reader, the body is
// then encrypted or the block is refused.
bool IsEncryptedPemHeader(const char* header);

// Decrypts body[0..*length) in place with the whole password (no length cap) and the cipher
// fetched from the component's private library context, which also knows the legacy ciphers
// (DES, BF, SEED, ...). On success *length is the plaintext length. False on a header that does
// not name a usable cipher and IV, or when the decryption fails (a wrong password, as a rule);
// the body is then wiped. Leaves the OpenSSL error queue as it found it.
bool DecryptPemBody(const char* header, unsigned char* body, long* length, const char* password,
                    size_t passwordLength);
