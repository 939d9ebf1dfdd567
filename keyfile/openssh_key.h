// OpenSSH's private key files ("-----BEGIN OPENSSH PRIVATE KEY-----") holding one key of any
// type the key model holds: read with or without the passphrase, and written. One codec for the
// component's reader and the tool's writer.
#pragma once

#include "encoding/openssl_owners.h"
#include "encoding/ssh_buffer.h"
#include "keyfile/openssh_container.h"
#include "keyfile/private_blob.h"
#include "keymodel/ssh_key.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace hvn::openssh {

// What a file tells without its passphrase.
struct PublicPart {
    std::string keyType;           // of the public blob, "ssh-rsa", "ssh-ed25519", ...
    std::vector<uint8_t> blob;     // the public key blob
    bool encrypted = false;
    bool hasComment = false;       // the comment sits in the private section: known for plain files only
    std::string comment;
};

inline constexpr KeyTypeSet kRsaAndDsa = {KeyType::Rsa, KeyType::Dsa};

// data: the file's bytes (consumed). Ok for keys of the admitted types, OtherKeyType (with out
// filled) for keys of other SSH types; NotOpenSsh or Damaged otherwise. A plain file's private
// section is read too, for its comment.
ReadStatus ReadPublicPart(CSshBuffer& data, PublicPart& out, KeyTypeSet admits = kRsaAndDsa);

struct PrivateKey {
    SshKey key;  // with the comment
    std::string comment;
};

// data: the file's bytes (consumed); the passphrase is used only when the file is encrypted.
// A key of a type not admitted is told from the public blob without decrypting (OtherKeyType);
// a round count above MaxKdfRounds() is refused (Damaged) before the KDF runs. On success an
// RSA key is complete, d mod (p - 1) and d mod (q - 1) computed. out is set only on success.
ReadStatus ReadPrivateKey(CSshBuffer& data, std::span<const uint8_t> passphrase, PrivateKey& out,
                          KeyTypeSet admits = kRsaAndDsa);

struct WriteOptions {
    const char* cipher = "aes256-ctr";  // used when there is a passphrase
    uint32_t rounds = 16;
    uint32_t saltLength = 16;
};

// Appends the file text of the key (with its private half): plain with an empty passphrase,
// else encrypted as options say, with a random salt and check word. An RSA key's q^-1 mod p is
// computed from p and q. False when a number is missing, the cipher is unknown, the options are
// out of range or a random or crypto call fails.
bool WritePrivateKey(const SshKey& key, std::string_view comment, std::span<const uint8_t> passphrase,
                     const WriteOptions& options, CSshBuffer& out);

}  // namespace hvn::openssh
