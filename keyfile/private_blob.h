// A key as the component's private key blob carries it ("ssh-rsa" n e d p q dmp1 dmq1 iqmp, or
// "ssh-dss" p q g y x), for the writers of other private key formats.
#pragma once

#include <cstdint>

#include "encoding/openssl_owners.h"
#include "encoding/ssh_buffer.h"

namespace hvn {

// Exactly one of the two is set.
struct BlobKey {
    RsaPtr rsa;
    DsaPtr dsa;
};

// Reads a whole blob: the type string, every number, nothing after them. False for anything
// else (a writer must not invent a missing number). out is filled only on success.
bool ParsePrivateKeyBlob(const uint8_t* blob, uint32_t length, BlobKey& out);

// The public key blob of the key: "ssh-rsa" e n, or "ssh-dss" p q g y.
bool AppendPublicKeyBlob(CSshBuffer& out, const BlobKey& key);

}  // namespace hvn
