// What a key type name of a public key blob says to the readers: a key the slots hold, a key
// of another type (reported as such, without the passphrase), or no key type at all.
#pragma once

#include <string_view>

namespace hvn {

enum class SshKeyKind { Rsa, Dsa, Other, Unknown };

// "ssh-rsa", "ssh-dss"; Ed25519, Ed448, ECDSA, security-key and XMSS types and every
// certificate type are Other.
SshKeyKind KindOfKeyType(std::string_view type);

}  // namespace hvn
