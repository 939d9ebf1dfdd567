// The ciphers of OpenSSH private key files, all through OpenSSL's EVP: the whole private
// section is encrypted at once, and the AEAD ciphers put their 16-byte tag after it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace hvn::openssh {

enum class CipherMode { None, Stream, Block, Gcm, ChaChaPoly };

struct CipherSpec {
    const char* name;
    CipherMode mode;
    size_t keyLength;
    size_t ivLength;
    size_t blockSize;  // the private section is padded to a multiple of it
    size_t tagLength;
};

// What a cipher name stands for, "none" included; null for a name no key file uses.
const CipherSpec* FindCipher(std::string_view name);

// Encrypts data in place with keyIv (keyLength key bytes, then ivLength IV bytes), writing the
// tag of an AEAD cipher into tag (tagLength bytes). data.size() must be a multiple of the block
// size. False on failure.
bool EncryptSection(const CipherSpec& cipher, std::span<const uint8_t> keyIv, std::span<uint8_t> data,
                    std::span<uint8_t> tag);
// Decrypts data in place and verifies an AEAD tag. False on failure, a wrong tag included;
// data is then of no use.
bool DecryptSection(const CipherSpec& cipher, std::span<const uint8_t> keyIv, std::span<uint8_t> data,
                    std::span<const uint8_t> tag);

}  // namespace hvn::openssh
