// PEM PKCS#8 private keys as openssl writes them: "PRIVATE KEY", or with a passphrase
// "ENCRYPTED PRIVATE KEY" (PBES2: PBKDF2 with HMAC-SHA-256, AES-256-CBC).
#pragma once

#include <cstdint>
#include <span>

#include "encoding/ssh_buffer.h"
#include "keyfile/private_blob.h"

namespace hvn {

// Appends the PEM text to out; an empty passphrase writes the key unencrypted.
bool AppendPkcs8Pem(const SshKey& key, std::span<const uint8_t> passphrase, CSshBuffer& out);

}  // namespace hvn
