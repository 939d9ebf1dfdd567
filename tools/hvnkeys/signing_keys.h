// Keys for the signing commands: the private key a loaded key file holds, as an OpenSSL key
// the signing code signs with, and public keys from a .pub line, a certificate line or any
// key file the component reads.
#pragma once

#include "encoding/openssl_owners.h"
#include "signing/public_key.h"
#include "tools/hvnkeys/key_input.h"

#include <optional>
#include <string>

namespace hvntool {

// The private half of the key; throws ToolError in the component's words when it has none.
hvn::EvpPkeyPtr SigningKeyOf(const LoadedKey& key);

// A public key from a file: an OpenSSH line, a certificate line (its embedded key, with a
// note on standard error) or any key file the component loads. comment: the line's, if any.
hvn::sig::PublicKey ReadPublicKeyFile(const std::string& path, const std::optional<Secret>& passphrase,
                                      std::string* comment = nullptr);

// A whole small text file (signatures, allowed_signers, .pub lines); throws ToolError.
std::string ReadSmallFile(const std::string& path);

// "ED25519 key SHA256:...", as ssh-keygen names a signer.
std::string KeyLabel(const hvn::sig::PublicKey& key);

}  // namespace hvntool
