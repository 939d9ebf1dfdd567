// What the tool can see in a key file the component would not load: the second line of a
// failed import, under the component's own message and code.
#pragma once

#include <string>
#include <string_view>

namespace hvntool {

// A short sentence ("it is encrypted and no passphrase was given ..."), or "" when the tool
// sees nothing to add.
std::string WhatTheToolSees(std::string_view content, bool passphraseGiven);

// What the clear part of a key file says of its encryption, for the formats whose key
// derivation is costly (PuTTY's Argon2, OpenSSH's bcrypt, PKCS#8's PBKDF2), so that a key is
// derived only with a passphrase, and only once. Unknown for every other file.
enum class Sealing { Unknown, Plain, Encrypted };
Sealing SealingOf(std::string_view content);

}  // namespace hvntool
