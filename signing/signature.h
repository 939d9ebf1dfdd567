// SSH signature blobs (string algorithm, string signature) per key type: rsa-sha2-512 and
// rsa-sha2-256 (RFC 8332), ssh-dss, ssh-ed25519, ecdsa-sha2-* with its (mpint r, mpint s) blob.
#pragma once

#include "signing/public_key.h"

namespace hvn::sig {

enum class VerifyResult {
    Valid,
    Invalid,      // well formed, does not verify
    Malformed,    // not a signature blob, or one that cannot belong to the key
    Unsupported,  // an algorithm this code does not verify
};

// Signs data with a private key: RSA as rsa-sha2-512, never SHA-1. False when the key is not a
// private key of a supported type (or DSA with a q other than 160 bits) or a crypto call fails.
bool SignData(EVP_PKEY* key, ByteView data, Bytes& out_blob);

// Checks a signature blob over data against a public key. ssh-rsa (SHA-1) only when allowed.
// out_algorithm (if given) receives the blob's algorithm name when the blob is well formed.
VerifyResult VerifyData(EVP_PKEY* key, ByteView blob, ByteView data, bool allowRsaSha1 = false,
                        std::string* out_algorithm = nullptr);

// The algorithm name of a signature blob ("rsa-sha2-512", ...), or empty when malformed.
std::string SignatureAlgorithm(ByteView blob);

}  // namespace hvn::sig
