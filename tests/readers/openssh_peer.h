// OpenSSH private key files made by ssh-keygen once per process, from one RSA and one DSA key,
// and a splitter of their binary layout so tests can alter one field at a time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace readertest {

struct CipherFile {
    std::string cipher;
    std::string file;
};

struct OpenSshPeerFiles {
    std::string rsa, dsa;                    // plain, comments kRsaComment / kDsaComment
    std::string rsaPublic, dsaPublic;        // ssh-keygen -y, without comment
    std::string rsaEncrypted, dsaEncrypted;  // ssh-keygen's defaults: aes256-ctr, 16 rounds
    std::string rsaRounds64;                 // -a 64
    std::vector<CipherFile> rsaByCipher;     // each cipher of `ssh -Q cipher`, -a 2
    std::string dsaChaCha;                   // chacha20-poly1305@openssh.com, -a 2
    std::string ed25519, ed25519Encrypted, ecdsa, ecdsaEncrypted;
    // puttygen -O private-openssh-new of its own keys, encrypted, and its public lines.
    std::string puttyRsa, puttyDsa, puttyRsaPublic, puttyDsaPublic;
};
inline constexpr const char* kRsaComment = "rsa@peer";
inline constexpr const char* kDsaComment = "dsa key made by ssh-keygen";

// Encrypted files use kPassphrase. Fails the current test when ssh-keygen, ssh or puttygen is
// missing.
const OpenSshPeerFiles& OpenSshPeer();

// The container of a file, field by field: body of the armour decoded, strings without their
// length words. Join() makes the file again (armour, 70-column Base64).
struct OpenSshLayout {
    std::string magic, cipher, kdf, kdfOptions;
    uint32_t keyCount = 0;
    std::string publicBlob, section, tail;  // tail: what follows the section (the AEAD tag)

    static OpenSshLayout Split(const std::string& file);
    std::string Join() const;
    std::string JoinBinary() const;
};

std::string ArmourOpenSsh(const std::string& binary);

}  // namespace readertest
