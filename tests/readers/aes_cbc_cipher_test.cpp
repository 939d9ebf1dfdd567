/*
 * Tests CAesCbcCipher for its reported sizes, its agreement with an independently computed CBC
 * result, its chaining state and the input it refuses. The helpers build repeatable keys and
 * plaintexts and view them as raw bytes. A cipher needs SetKey before it will process data, and it
 * carries its IV from one call to the next until SetIv begins the stream anew.
 */
#include "privkey/aes_cbc_cipher.h"

#include "tests/readers/reader_test_support.h"

#include <string>

namespace {

using readertest::AesCbcEncrypt;

// The factor 131 is odd, so no byte value repeats within 256 positions and the blocks of a
// plaintext all differ, which lets swapped or unchained blocks show. Seed 1 begins 24, 155, 30.
std::string Pattern(size_t n, int seed) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + seed * 17 + 7) & 0xff);
    return s;
}

const uint8_t* U8(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }
uint8_t* U8(std::string& s) { return reinterpret_cast<uint8_t*>(s.data()); }

TEST(AesCbcCipher, FormsRecordNameBlockAndKeyLength) {
    CAesCbcCipher aes256;
    EXPECT_STREQ(aes256.Name(), "aes256-cbc");
    EXPECT_EQ(aes256.BlockSize(), 16u);
    EXPECT_EQ(aes256.KeyLength(), 32u);
    CAesCbcCipher aes128("aes128-cbc", 16);
    EXPECT_STREQ(aes128.Name(), "aes128-cbc");
    EXPECT_EQ(aes128.BlockSize(), 16u);
    EXPECT_EQ(aes128.KeyLength(), 16u);
}

// Against OpenSSL's EVP cipher with a zero IV, both key lengths, in place and not.
TEST(AesCbcCipher, MatchesEvpAndDecryptsItsOwnOutput) {
    for (uint32_t keyLength : {16u, 32u}) {
        SCOPED_TRACE(keyLength);
        const std::string key = Pattern(keyLength, 1);
        const std::string plain = Pattern(80, 2);
        CAesCbcCipher cipher("test", keyLength);
        ASSERT_TRUE(cipher.SetKey(U8(key)));
        cipher.SetIv(nullptr);

        std::string encrypted(plain.size(), '\0');
        ASSERT_TRUE(cipher.Encrypt(U8(encrypted), U8(plain), static_cast<uint32_t>(plain.size())));
        EXPECT_EQ(encrypted, AesCbcEncrypt(key, plain));

        std::string inPlace = encrypted;
        // No SetIv comes between Encrypt and Decrypt, so the first block matches only if
        // encrypting has not moved the IV that decrypting starts from.
        ASSERT_TRUE(cipher.Decrypt(U8(inPlace), U8(inPlace), static_cast<uint32_t>(inPlace.size())));
        EXPECT_EQ(inPlace, plain);
    }
}

// The IV advances, so two calls continue one stream; SetIv restarts it.
TEST(AesCbcCipher, ConsecutiveCallsChainAndSetIvRestarts) {
    const std::string key = Pattern(32, 3);
    const std::string plain = Pattern(64, 4);
    const std::string expected = AesCbcEncrypt(key, plain);
    CAesCbcCipher cipher;
    ASSERT_TRUE(cipher.SetKey(U8(key)));
    std::string out(64, '\0');
    ASSERT_TRUE(cipher.Encrypt(U8(out), U8(plain), 32));
    ASSERT_TRUE(cipher.Encrypt(U8(out) + 32, U8(plain) + 32, 32));
    EXPECT_EQ(out, expected);

    cipher.SetIv(nullptr);
    std::string back(64, '\0');
    ASSERT_TRUE(cipher.Decrypt(U8(back), U8(expected), 64));
    EXPECT_EQ(back, plain);

    // A non-zero IV changes the first block only by that IV after decryption.
    uint8_t iv[16];
    for (int i = 0; i < 16; ++i) iv[i] = static_cast<uint8_t>(i + 1);
    cipher.SetIv(iv);
    ASSERT_TRUE(cipher.Decrypt(U8(back), U8(expected), 64));
    // The ciphertext was made with a zero IV, so byte 0 comes back as plain[0] ^ 1 and byte 15 as
    // plain[15] ^ 16. Later blocks are XORed with the ciphertext before them, which the IV does
    // not reach.
    for (int i = 0; i < 16; ++i) EXPECT_EQ(static_cast<uint8_t>(back[i]), static_cast<uint8_t>(plain[i] ^ iv[i]));
    EXPECT_EQ(back.substr(16), plain.substr(16));
}

// A partial block would make AES_cbc_encrypt touch a whole block beyond the data.
TEST(AesCbcCipher, RefusesPartialBlocksAndMissingKey) {
    const std::string key = Pattern(32, 5);
    CAesCbcCipher unkeyed;
    std::string data = Pattern(32, 6);
    EXPECT_FALSE(unkeyed.Decrypt(U8(data), U8(data), 32));

    CAesCbcCipher cipher;
    ASSERT_TRUE(cipher.SetKey(U8(key)));
    for (uint32_t length : {1u, 15u, 17u, 31u}) {
        std::string in = Pattern(length, 7), out(length, 'x');
        EXPECT_FALSE(cipher.Decrypt(U8(out), U8(in), length)) << length;
        EXPECT_FALSE(cipher.Encrypt(U8(out), U8(in), length)) << length;
        // The fill must survive even for 17 and 31, where one whole block could have been
        // processed before the partial one.
        EXPECT_EQ(out, std::string(length, 'x'));
    }
    uint8_t none = 0;
    EXPECT_TRUE(cipher.Decrypt(&none, &none, 0));
}

}  // namespace
