// A key as the component's private key blob carries it ("ssh-rsa" n e d p q dmp1 dmq1 iqmp,
// "ssh-dss" p q g y x, the other types in their OpenSSH private wire form), for the writers of
// other private key formats.
#pragma once

#include <cstdint>

#include "encoding/ssh_buffer.h"
#include "keymodel/ssh_key.h"

namespace hvn {

// The name the writers of the tool know the key value by.
using BlobKey = SshKey;

// Reads a whole blob: the type string, every number, nothing after them. False for anything
// else (a writer must not invent a missing number). out is filled only on success.
bool ParsePrivateKeyBlob(const uint8_t* blob, uint32_t length, SshKey& out);

}  // namespace hvn
