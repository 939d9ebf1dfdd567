// RFC 4716 public key files: "---- BEGIN SSH2 PUBLIC KEY ----", header lines ("Tag: value", a
// final backslash continues a line onto the next), the Base64 public key blob, "---- END SSH2
// PUBLIC KEY ----". Blank lines before the BEGIN line are passed over.
#pragma once

#include <cstdint>

#include "keymodel/ssh_key.h"

// The key of the file, with the Comment header's value (its quotes removed) as the comment.
// False when the data is no such file, the blob is no key of an admitted type or the block is
// not closed; out is then left alone.
bool ReadRfc4716PublicKey(const uint8_t* data, uint32_t length, hvn::KeyTypeSet admits, hvn::SshKey& out);
