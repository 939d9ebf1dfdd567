// AES in CBC mode, the cipher of the PuTTY (AES-256) and VanDyke (AES-128) key files.
#pragma once

#include "encoding/openssl_owners.h"

#include <openssl/aes.h>

#include <cstdint>

class CAesCbcCipher {
public:
    static constexpr uint32_t kBlockSize = AES_BLOCK_SIZE;

    // The AES-256 form: "aes256-cbc", key length 32.
    CAesCbcCipher();
    // Another key length of the same cipher, e.g. ("aes128-cbc", 16). keyLength is 16, 24 or 32.
    CAesCbcCipher(const char* name, uint32_t keyLength);
    virtual ~CAesCbcCipher();  // wipes the schedules and IVs
    CAesCbcCipher(const CAesCbcCipher&) = delete;
    CAesCbcCipher& operator=(const CAesCbcCipher&) = delete;

    const char* Name() const { return m_name; }
    uint32_t BlockSize() const { return m_blockSize; }
    uint32_t KeyLength() const { return m_keyLength; }

    // key holds KeyLength() bytes. False when OpenSSL refuses the key length.
    virtual bool SetKey(const uint8_t* key);
    // 16 bytes, or null for all zeros; sets both directions.
    virtual void SetIv(const uint8_t* iv);
    // Whole blocks only: a length that is not a multiple of 16 (or a missing key) fails and
    // touches nothing, so no call reads or writes past its data. out may equal in. The IV of
    // the direction advances, so consecutive calls continue one CBC stream.
    virtual bool Encrypt(uint8_t* out, const uint8_t* in, uint32_t length);
    virtual bool Decrypt(uint8_t* out, const uint8_t* in, uint32_t length);

private:
    const char* m_name;
    uint32_t m_blockSize;
    uint32_t m_keyLength;
    AES_KEY m_encryptKey;
    uint8_t m_encryptIv[AES_BLOCK_SIZE];
    AES_KEY m_decryptKey;
    uint8_t m_decryptIv[AES_BLOCK_SIZE];
    bool m_keySet = false;
};
