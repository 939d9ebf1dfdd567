/*
 * Runs AES-CBC through OpenSSL with a separate key schedule and running IV for each direction, so
 * encrypting and decrypting on one object do not disturb each other. SetKey must succeed before
 * either will work; SetIv starts both streams afresh.
 */
#include "privkey/aes_cbc_cipher.h"

#include <openssl/crypto.h>

#include <cstring>

CAesCbcCipher::CAesCbcCipher() : CAesCbcCipher("aes256-cbc", 32) {}

CAesCbcCipher::CAesCbcCipher(const char* name, uint32_t keyLength)
    : m_name(name), m_blockSize(kBlockSize), m_keyLength(keyLength) {
    std::memset(&m_encryptKey, 0, sizeof m_encryptKey);
    std::memset(&m_decryptKey, 0, sizeof m_decryptKey);
    // A virtual call in a constructor runs this class's own version, so an override in a derived
    // class is not reached here.
    SetIv(nullptr);
}

CAesCbcCipher::~CAesCbcCipher() {
    // OPENSSL_cleanse is used because a compiler may drop a memset on memory about to die.
    OPENSSL_cleanse(&m_encryptKey, sizeof m_encryptKey);
    OPENSSL_cleanse(&m_decryptKey, sizeof m_decryptKey);
    OPENSSL_cleanse(m_encryptIv, sizeof m_encryptIv);
    OPENSSL_cleanse(m_decryptIv, sizeof m_decryptIv);
}

bool CAesCbcCipher::SetKey(const uint8_t* key) {
    const int bits = static_cast<int>(m_keyLength * 8);
    // Both schedules must be built, or the object counts as having no key. The IVs stay as they
    // were.
    m_keySet =
        key && AES_set_encrypt_key(key, bits, &m_encryptKey) == 0 && AES_set_decrypt_key(key, bits, &m_decryptKey) == 0;
    return m_keySet;
}

void CAesCbcCipher::SetIv(const uint8_t* iv) {
    if (iv) {
        std::memcpy(m_encryptIv, iv, sizeof m_encryptIv);
        std::memcpy(m_decryptIv, iv, sizeof m_decryptIv);
    } else {
        std::memset(m_encryptIv, 0, sizeof m_encryptIv);
        std::memset(m_decryptIv, 0, sizeof m_decryptIv);
    }
}

bool CAesCbcCipher::Encrypt(uint8_t* out, const uint8_t* in, uint32_t length) {
    // AES_cbc_encrypt pads a partial last block by reading and writing a whole one.
    if (!m_keySet || length % m_blockSize != 0) return false;
    // The last ciphertext block is written back into the IV. An empty input succeeds and leaves it
    // alone.
    if (length) AES_cbc_encrypt(in, out, length, &m_encryptKey, m_encryptIv, AES_ENCRYPT);
    return true;
}

bool CAesCbcCipher::Decrypt(uint8_t* out, const uint8_t* in, uint32_t length) {
    if (!m_keySet || length % m_blockSize != 0) return false;
    if (length) AES_cbc_encrypt(in, out, length, &m_decryptKey, m_decryptIv, AES_DECRYPT);
    return true;
}
