// SSH public keys as the signing formats carry them: EVP_PKEY values with their public key
// blobs (read and written by the key model), and the names signatures and certificates use.
#pragma once

#include "encoding/openssl_owners.h"
#include "signing/wire.h"

#include <string>
#include <string_view>

namespace hvn::sig {

enum class KeyAlg { Rsa, Dsa, Ed25519, EcdsaP256, EcdsaP384, EcdsaP521 };

struct KeyTypeInfo {
    KeyAlg alg;
    const char* name;       // key blob type, "ssh-ed25519"
    const char* certName;   // its certificate type, "ssh-ed25519-cert-v01@openssh.com"
    const char* shortName;  // as ssh-keygen prints it: "RSA", "ED25519", "ECDSA"
    int fieldCount;         // wire fields behind the type name in the blob
};

const KeyTypeInfo* FindKeyType(std::string_view name);
const KeyTypeInfo* FindCertType(std::string_view certName);
// The type of an RSA, DSA, Ed25519 or P-256/384/521 key; null for any other.
const KeyTypeInfo* KeyTypeOf(const EVP_PKEY* pkey);

struct PublicKey {
    const KeyTypeInfo* type = nullptr;
    EvpPkeyPtr pkey;
    Bytes blob;
};

// Reads a whole public key blob (nothing may follow it). out is set only on success.
bool ParsePublicBlob(ByteView blob, PublicKey& out);
// Builds a key of the given type from the wire fields behind its name (as certificates carry
// them). out is set only on success.
bool ParseKeyFields(const KeyTypeInfo& type, ByteView fields, PublicKey& out);
// Reads the type's wire fields from the cursor, returning the bytes they span.
bool ReadKeyFields(const KeyTypeInfo& type, WireReader& in, ByteView& fields);
// The public key blob of a key (private or public). False for unsupported types.
bool EncodePublicBlob(const EVP_PKEY* pkey, Bytes& out);

// "TYPE BASE64 [COMMENT]": a plain public key line. out and comment set only on success.
bool ParsePublicLine(std::string_view line, PublicKey& out, std::string* comment = nullptr);
std::string PublicLine(const PublicKey& key, std::string_view comment = {});

// "SHA256:" and the unpadded Base64 of the blob's SHA-256, as ssh-keygen prints it.
std::string Sha256Fingerprint(ByteView blob);

// Base64 helpers over the component's codec.
std::string Base64Text(ByteView bytes);
bool DecodeBase64(std::string_view text, Bytes& out);

}  // namespace hvn::sig
