/*
 * Encrypts and decrypts the private section of a key file in place, driven by a table of cipher
 * properties. A caller gets an entry from FindCipher and passes it to EncryptSection or
 * DecryptSection, which check every size against it before Crypt picks a path. The
 * ChaCha20-Poly1305 cipher is put together here from its two primitives, "none" leaves the data
 * alone, and the others share one EVP routine.
 */
#include "keyfile/openssh_cipher.h"

#include "encoding/openssl_owners.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <array>
#include <climits>

namespace hvn::openssh {

namespace {

// Columns are name, mode, key, IV, block and tag length. FindCipher hands out pointers into this
// table, which stay valid for the whole run.
constexpr CipherSpec kCiphers[] = {
    {"none", CipherMode::None, 0, 0, 8, 0},
    {"aes128-ctr", CipherMode::Stream, 16, 16, 16, 0},
    {"aes192-ctr", CipherMode::Stream, 24, 16, 16, 0},
    {"aes256-ctr", CipherMode::Stream, 32, 16, 16, 0},
    {"aes128-cbc", CipherMode::Block, 16, 16, 16, 0},
    {"aes192-cbc", CipherMode::Block, 24, 16, 16, 0},
    {"aes256-cbc", CipherMode::Block, 32, 16, 16, 0},
    {"3des-cbc", CipherMode::Block, 24, 8, 8, 0},
    {"aes128-gcm@openssh.com", CipherMode::Gcm, 16, 12, 16, 16},
    {"aes256-gcm@openssh.com", CipherMode::Gcm, 32, 12, 16, 16},
    {"chacha20-poly1305@openssh.com", CipherMode::ChaChaPoly, 64, 0, 8, 16},
};

// Null for "none" and ChaCha20-Poly1305, which Crypt deals with before it asks. A new EVP cipher
// needs an entry both here and in the table, or Crypt fails.
const EVP_CIPHER* EvpCipherOf(const CipherSpec& c) {
    const std::string_view name = c.name;
    if (name == "aes128-ctr") return EVP_aes_128_ctr();
    if (name == "aes192-ctr") return EVP_aes_192_ctr();
    if (name == "aes256-ctr") return EVP_aes_256_ctr();
    if (name == "aes128-cbc") return EVP_aes_128_cbc();
    if (name == "aes192-cbc") return EVP_aes_192_cbc();
    if (name == "aes256-cbc") return EVP_aes_256_cbc();
    if (name == "3des-cbc") return EVP_des_ede3_cbc();
    if (name == "aes128-gcm@openssh.com") return EVP_aes_128_gcm();
    if (name == "aes256-gcm@openssh.com") return EVP_aes_256_gcm();
    return nullptr;
}

bool ValidArguments(const CipherSpec& c, std::span<const uint8_t> keyIv, size_t dataSize, size_t tagSize) {
    // The later code leans on these checks: Crypt finds the IV at keyLength, EvpCrypt narrows the
    // size to int, and DecryptSection copies the tag into 16 bytes. Empty data passes.
    return keyIv.size() == c.keyLength + c.ivLength && dataSize % c.blockSize == 0 && dataSize <= INT_MAX &&
           tagSize == c.tagLength;
}

// One EVP pass over data in place, without padding. For GCM the tag is set before a decryption
// (checked by the final call) or read after an encryption.
bool EvpCrypt(const EVP_CIPHER* evp, bool encrypt, const uint8_t* key, const uint8_t* iv, std::span<uint8_t> data,
              uint8_t* tag, size_t tagLength) {
    EvpCipherCtxPtr ctx(EVP_CIPHER_CTX_new());
    int n = 0, tail = 0;
    const int length = static_cast<int>(data.size());
    bool ok = ctx && EVP_CipherInit_ex(ctx.get(), evp, nullptr, key, iv, encrypt ? 1 : 0) &&
              EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
    if (ok && tag && !encrypt) {
        ok = EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_AEAD_SET_TAG, static_cast<int>(tagLength), tag);
    }
    // The final call writes after the n bytes already produced. With padding off the output must
    // be as long as the input, so 32 bytes in have to give n + tail = 32.
    ok = ok && (length == 0 || EVP_CipherUpdate(ctx.get(), data.data(), &n, data.data(), length)) &&
         EVP_CipherFinal_ex(ctx.get(), data.data() + n, &tail) && n + tail == length;
    if (ok && tag && encrypt) {
        ok = EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_AEAD_GET_TAG, static_cast<int>(tagLength), tag);
    }
    return ok || FailOpenSsl();
}

// OpenSSH's chacha20-poly1305 for sequence number 0 and no length field: ChaCha20 with a 64-bit
// counter and 64-bit nonce (OpenSSL's 16-byte IV is the counter, little-endian, then the
// nonce), keyed by the first 32 key bytes. Block 0 of the stream keys Poly1305; the payload is
// encrypted from block 1; the tag covers the ciphertext.
constexpr size_t kPolyKey = 32, kPolyTag = 16;

bool ChaChaStream(const uint8_t* key, uint8_t counter, std::span<uint8_t> data) {
    // The counter lands in byte 0 and the other 15 bytes, nonce included, are zero. ChaCha20 XORs
    // a key stream into the data, so the encrypt setting serves both directions.
    const std::array<uint8_t, 16> iv = {counter};
    return EvpCrypt(EVP_chacha20(), true, key, iv.data(), data, nullptr, 0);
}

bool Poly1305(const uint8_t* polyKey, std::span<const uint8_t> data, uint8_t* out) {
    EvpMacPtr mac(EVP_MAC_fetch(nullptr, "POLY1305", nullptr));
    EvpMacCtxPtr ctx(mac ? EVP_MAC_CTX_new(mac.get()) : nullptr);
    size_t written = 0;
    const bool ok = ctx && EVP_MAC_init(ctx.get(), polyKey, kPolyKey, nullptr) &&
                    EVP_MAC_update(ctx.get(), data.data(), data.size()) &&
                    EVP_MAC_final(ctx.get(), out, &written, kPolyTag) && written == kPolyTag;
    return ok || FailOpenSsl();
}

bool ChaChaPoly(bool encrypt, const uint8_t* key, std::span<uint8_t> data, uint8_t* tag) {
    std::array<uint8_t, 64> polyKey{};
    std::array<uint8_t, kPolyTag> expected{};
    // Encrypting 64 zero bytes yields block 0 of the key stream itself, of which Poly1305 takes
    // the first 32 bytes.
    bool ok = ChaChaStream(key, 0, polyKey);
    if (ok && !encrypt) {
        // The tag is compared before anything is decrypted, so a mismatch leaves the ciphertext in
        // data. CRYPTO_memcmp takes the same time wherever the bytes differ.
        ok = Poly1305(polyKey.data(), data, expected.data()) && CRYPTO_memcmp(expected.data(), tag, kPolyTag) == 0;
    }
    ok = ok && ChaChaStream(key, 1, data);
    // The tag covers ciphertext, so it can only be computed after the payload has been encrypted.
    if (ok && encrypt) ok = Poly1305(polyKey.data(), data, tag);
    // There is no early return above, so the Poly1305 key is wiped on failure too.
    OPENSSL_cleanse(polyKey.data(), polyKey.size());
    return ok;
}

bool Crypt(const CipherSpec& c, bool encrypt, std::span<const uint8_t> keyIv, std::span<uint8_t> data, uint8_t* tag) {
    const uint8_t* key = keyIv.data();
    // For aes256-ctr, keyIv is 48 bytes: the key in 0 to 31, the IV in 32 to 47.
    const uint8_t* iv = keyIv.data() + c.keyLength;
    switch (c.mode) {
        case CipherMode::None:
            return true;
        case CipherMode::ChaChaPoly:
            return ChaChaPoly(encrypt, key, data, tag);
        case CipherMode::Stream:
        case CipherMode::Block:
        case CipherMode::Gcm:
            break;
    }
    const EVP_CIPHER* evp = EvpCipherOf(c);
    // EVP reads as many key and IV bytes as the cipher expects, whatever the table says, so the
    // two must agree before the raw pointers are passed on.
    if (!evp || EVP_CIPHER_get_key_length(evp) != static_cast<int>(c.keyLength) ||
        EVP_CIPHER_get_iv_length(evp) != static_cast<int>(c.ivLength)) {
        return false;
    }
    // A null tag makes EvpCrypt leave out both tag steps.
    return EvpCrypt(evp, encrypt, key, iv, data, c.mode == CipherMode::Gcm ? tag : nullptr, c.tagLength);
}

}  // namespace

const CipherSpec* FindCipher(std::string_view name) {
    for (const CipherSpec& c : kCiphers) {
        if (name == c.name) return &c;
    }
    return nullptr;
}

bool EncryptSection(const CipherSpec& cipher, std::span<const uint8_t> keyIv, std::span<uint8_t> data,
                    std::span<uint8_t> tag) {
    if (!ValidArguments(cipher, keyIv, data.size(), tag.size())) return false;
    return Crypt(cipher, true, keyIv, data, tag.data());
}

bool DecryptSection(const CipherSpec& cipher, std::span<const uint8_t> keyIv, std::span<uint8_t> data,
                    std::span<const uint8_t> tag) {
    if (!ValidArguments(cipher, keyIv, data.size(), tag.size())) return false;
    // EVP takes the tag to check through a non-const pointer.
    std::array<uint8_t, 16> tagCopy{};
    std::copy(tag.begin(), tag.end(), tagCopy.begin());
    return Crypt(cipher, false, keyIv, data, tagCopy.data());
}

}  // namespace hvn::openssh
