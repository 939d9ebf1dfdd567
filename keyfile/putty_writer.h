// Writing PuTTY key files of version 2 or 3 from a key, as puttygen writes them: AES-256-CBC
// when a passphrase is given; in version 3 with Argon2id, 8 MiB, one lane and as many passes
// as take a tenth of a second here.
#pragma once

#include <span>
#include <string>

#include "encoding/ssh_buffer.h"
#include "keyfile/private_blob.h"
#include "keyfile/putty_layout.h"

namespace hvn {

// puttygen's Argon2 settings with a fresh random salt; passes measured on this machine.
bool DefaultPuttyArgon2(PuttyArgon2& out);

// Appends the whole file. An empty passphrase writes it unencrypted. argon2 (version 3,
// encrypted) may be null for the defaults above. The comment must be one line.
bool AppendPuttyPrivateKey(const SshKey& key, const std::string& comment, std::span<const uint8_t> passphrase,
                           int version, const PuttyArgon2* argon2, CSshBuffer& out);

}  // namespace hvn
