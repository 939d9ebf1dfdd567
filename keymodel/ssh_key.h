// hvn::SshKey: the one key value. It owns an EVP_PKEY and knows its SSH type (RSA, DSA,
// Ed25519, ECDSA on nistp256/384/521) and its comment. Every reader returns one, every writer
// takes one, and the object's slots hold them. What differs between types lives in one table of
// operations per type (keymodel/rsa_key.cpp, dsa_key.cpp, ed25519_key.cpp, ecdsa_key.cpp); the
// code here and its callers never name a type's fields.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "encoding/openssl_owners.h"
#include "encoding/ssh_buffer.h"

namespace hvn {

// The key types the slots hold. The values are the slot numbers callers pass (SSHKeyTypes).
enum class KeyType : int { Rsa = 0, Dsa = 1, Ed25519 = 2, Ecdsa = 3 };
inline constexpr int kKeyTypeCount = 4;

// A set of key types, e.g. those an object's slots admit.
class KeyTypeSet {
public:
    constexpr KeyTypeSet(std::initializer_list<KeyType> types) {
        for (KeyType t : types) m_bits |= 1u << static_cast<int>(t);
    }
    static constexpr KeyTypeSet All() { return {KeyType::Rsa, KeyType::Dsa, KeyType::Ed25519, KeyType::Ecdsa}; }
    constexpr bool Has(KeyType t) const { return (m_bits >> static_cast<int>(t)) & 1u; }
    // A slot number as callers pass it; false for numbers that are no key type.
    constexpr bool HasSlot(long slot) const { return slot >= 0 && slot < kKeyTypeCount && Has(KeyType(slot)); }

private:
    unsigned m_bits = 0;
};

// The per-type operations. "Fields" are what follows the type name string on the wire.
// Parsers read through the buffer, leave nothing half-built behind and return null on any
// fault; they check what the type demands (an ECDSA point on its curve, a curve name that
// agrees with the type name; for Ed25519 and ECDSA private and public halves that belong
// together). RSA and DSA numbers are taken as read, as they always were: CheckPrivate tests them.
struct KeyTypeInfo;

struct KeyTypeOps {
    // The public fields (RFC 4253, RFC 5656, RFC 8709).
    bool (*appendPublic)(const EVP_PKEY* key, CSshBuffer& out);
    EvpPkeyPtr (*parsePublic)(const KeyTypeInfo& info, CSshBuffer& in);
    // The private fields as OpenSSH's private key file and the agent protocol carry them
    // (RSA: n e d iqmp p q; DSA: p q g y x; Ed25519: pk, seed||pk; ECDSA: curve, Q, d).
    bool (*appendPrivate)(const EVP_PKEY* key, CSshBuffer& out);
    EvpPkeyPtr (*parsePrivate)(const KeyTypeInfo& info, CSshBuffer& in);
    // The private part of a PuTTY key file (RSA: d p q iqmp; DSA: x; ECDSA: d; Ed25519: the
    // seed as a little-endian string); parse takes the public half from the file's public blob.
    bool (*appendPutty)(const EVP_PKEY* key, CSshBuffer& out);
    EvpPkeyPtr (*parsePutty)(const EVP_PKEY* publicHalf, CSshBuffer& in);
    int (*bits)(const EVP_PKEY* key);  // -1 when the key lacks the number that tells
    bool (*hasPrivate)(const EVP_PKEY* key);
    // Private and public halves agree (and the private numbers are sound).
    bool (*checkPrivate)(const EVP_PKEY* key);
    // bits as the type takes it (RSA/DSA modulus size; ignored by Ed25519 and ECDSA, whose
    // size is their entry's).
    EvpPkeyPtr (*generate)(const KeyTypeInfo& info, int bits);
};

// One entry per SSH key type name; ECDSA has one per curve.
struct KeyTypeInfo {
    KeyType type;
    const char* sshName;    // "ssh-rsa", "ssh-dss", "ssh-ed25519", "ecdsa-sha2-nistp256", ...
    const char* curveName;  // "nistp256", "nistp384", "nistp521"; null for the others
    const char* groupName;  // OpenSSL's group name ("P-256", ...); null for the others
    int fixedBits;          // Ed25519 256, ECDSA the curve's size; 0 when the key tells
    const KeyTypeOps* ops;
};

// Lookups. Null when the component holds no such key type (Ed448, sk-*, certificates, ...).
const KeyTypeInfo* FindKeyTypeByName(std::string_view sshName);
// The entry for a slot. ECDSA takes its curve from bits (256, 384, 521; 0 gives 256; any other
// value null); the other types ignore bits.
const KeyTypeInfo* FindKeyTypeBySlot(KeyType type, int bits = 0);
// The entry for an OpenSSL key (by its EVP type and, for EC, its named group). Null for keys
// SSH has no name for (Ed448, X25519, secp256k1, explicit curves).
const KeyTypeInfo* FindKeyTypeOfPkey(const EVP_PKEY* key);

class SshKey {
public:
    SshKey() = default;  // empty
    // Takes the key over; a null key leaves the value empty.
    SshKey(const KeyTypeInfo& info, EvpPkeyPtr key, std::string comment = {});
    // Wraps an OpenSSL key of any origin (PKCS#8, PEM, PKCS#12); empty when SSH has no name
    // for it. Named constructors for the RSA and DSA objects the older codecs build.
    static SshKey FromPkey(EvpPkeyPtr key, std::string comment = {});
    static SshKey FromRsa(RsaPtr rsa, std::string comment = {});
    static SshKey FromDsa(DsaPtr dsa, std::string comment = {});

    SshKey(SshKey&&) noexcept = default;
    SshKey& operator=(SshKey&&) noexcept = default;
    SshKey(const SshKey&) = delete;
    SshKey& operator=(const SshKey&) = delete;

    explicit operator bool() const { return m_key != nullptr; }
    // The accessors below need a non-empty value.
    const KeyTypeInfo& Info() const { return *m_info; }
    KeyType Type() const { return m_info->type; }
    const char* SshName() const { return m_info->sshName; }
    EVP_PKEY* Pkey() const { return m_key.get(); }
    int Bits() const;  // -1 when the key lacks the number that tells
    bool HasPrivate() const;
    bool CheckPrivate() const;
    const std::string& Comment() const { return m_comment; }
    void SetComment(std::string comment) { m_comment = std::move(comment); }

    // The legacy objects inside an RSA or DSA key (null for every other type).
    const RSA* Rsa() const;
    const DSA* Dsa() const;

    // Wire forms, each led by the type name, appended to out. False on a missing number or when
    // memory ran out; out then holds nothing of the key.
    bool AppendPublicBlob(CSshBuffer& out) const;
    bool AppendPrivateWire(CSshBuffer& out) const;  // private fields; false without the private half
    bool AppendPuttyPrivate(CSshBuffer& out) const;  // no type name: PuTTY keeps it in the header

    // Same type and same public blob.
    bool SamePublic(const SshKey& other) const;
    // Another owner of the same (never modified) OpenSSL key, comment included.
    SshKey Share() const;
    // A new key of only the public half.
    SshKey PublicOnly() const;

private:
    const KeyTypeInfo* m_info = nullptr;
    EvpPkeyPtr m_key;
    std::string m_comment;
};

// Why a parse failed: a type name the component does not hold (the caller's "unknown key
// type"), or bytes that do not make a key of a known type.
enum class KeyParse { Ok, UnknownType, Malformed };

// A whole public key blob, nothing after it. out is set only on Ok.
KeyParse ParsePublicBlob(std::span<const uint8_t> blob, SshKey& out);
// A type name and the public fields, consumed from in (more may follow).
KeyParse ReadPublicBlob(CSshBuffer& in, SshKey& out);
// A type name and the private fields (the agent / OpenSSH private key file body), consumed
// from in (checked as KeyTypeOps says). out is set only on Ok.
KeyParse ReadPrivateWire(CSshBuffer& in, SshKey& out);
// A PuTTY private part (what follows its fields is ignored: the files pad it) for the key of
// publicBlob.
KeyParse ParsePuttyPrivate(std::span<const uint8_t> publicBlob, std::span<const uint8_t> privatePart, SshKey& out);

// A new key of the entry's type (bits as KeyTypeOps::generate takes them). Empty on failure.
SshKey GenerateKey(const KeyTypeInfo& info, int bits);

}  // namespace hvn
