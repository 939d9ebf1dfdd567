/*
 * Tests the Blowfish state and the bcrypt key derivation built on it against independent sources.
 * The initial tables are compared with digits of pi computed here using big numbers, and the key
 * schedule and encryption with OpenSSL's Blowfish under random keys. The derivation is checked by
 * its own structure: how blocks interleave in the output, that changing an input changes the
 * result, and which inputs are refused. An empty vector from Derive stands for a refusal in those
 * last checks.
 */
#include "keyfile/bcrypt_pbkdf.h"

#include "encoding/openssl_owners.h"

#include <openssl/blowfish.h>
#include <openssl/rand.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// atan(1/x) in fixed point with prec fractional bits, by its Taylor series.
hvn::BignumPtr ArctanOfInverse(BN_ULONG x, int prec) {
    // term holds 2^prec / x^n, and each round divides it by x * x and adds or subtracts term / n.
    // BN_div_word divides in place and drops the remainder, so term shrinks to zero and ends the
    // loop. Each part is therefore less than one unit too small in the last place.
    hvn::BignumPtr term(BN_new()), total(BN_new()), part(BN_new());
    EXPECT_TRUE(BN_lshift(term.get(), BN_value_one(), prec));
    BN_div_word(term.get(), x);
    EXPECT_TRUE(BN_copy(total.get(), term.get()));
    bool subtract = true;
    for (BN_ULONG n = 3; !BN_is_zero(term.get()); n += 2, subtract = !subtract) {
        BN_div_word(term.get(), x * x);
        EXPECT_TRUE(BN_copy(part.get(), term.get()));
        BN_div_word(part.get(), n);
        EXPECT_TRUE(subtract ? BN_sub(total.get(), total.get(), part.get())
                             : BN_add(total.get(), total.get(), part.get()));
    }
    return total;
}

// The first `words` 32-bit words of pi's fractional part, from Machin's formula
// pi = 16 atan(1/5) - 4 atan(1/239).
std::vector<uint32_t> PiFractionWords(size_t words) {
    // The guard bits absorb the truncation. For 1042 words, atan(1/5) takes about 7200 terms, each
    // off by less than one unit, and the factor 16 keeps the total error below 2^17, far under the
    // 2^64 that is shifted away at the end.
    const int bits = static_cast<int>(32 * words), guard = 64;
    hvn::BignumPtr a5 = ArctanOfInverse(5, bits + guard), a239 = ArctanOfInverse(239, bits + guard);
    hvn::BignumPtr pi(BN_new()), three(BN_new());
    // Computes 4 * (4 * a5 - a239), which is Machin's formula with the common factor taken out.
    EXPECT_TRUE(BN_mul_word(a5.get(), 4) && BN_sub(pi.get(), a5.get(), a239.get()) && BN_mul_word(pi.get(), 4));
    EXPECT_TRUE(BN_lshift(three.get(), BN_value_one(), bits + guard) && BN_mul_word(three.get(), 3));
    EXPECT_TRUE(BN_sub(pi.get(), pi.get(), three.get()) && BN_rshift(pi.get(), pi.get(), guard));
    std::vector<uint8_t> bytes(4 * words);
    // Padding to the full width keeps leading zero bits, so word i stays at byte 4 * i.
    EXPECT_EQ(BN_bn2binpad(pi.get(), bytes.data(), static_cast<int>(bytes.size())), static_cast<int>(bytes.size()));
    std::vector<uint32_t> out(words);
    for (size_t i = 0; i < words; ++i) {
        out[i] = uint32_t{bytes[4 * i]} << 24 | uint32_t{bytes[4 * i + 1]} << 16 | uint32_t{bytes[4 * i + 2]} << 8 |
                 bytes[4 * i + 3];
    }
    return out;
}

TEST(Blowfish, InitialStateIsTheHexDigitsOfPi) {
    // The digits fill the 18 P words first and then the four S-boxes in order, so S-box 3, entry
    // 255 is word 18 + 768 + 255 = 1041, the last one.
    const std::vector<uint32_t> pi = PiFractionWords(18 + 4 * 256);
    ASSERT_EQ(pi[0], 0x243f6a88u);  // 3.243F6A88...
    const hvn::BlowfishState& s = hvn::kBlowfishInitialState;
    for (size_t i = 0; i < 18; ++i) EXPECT_EQ(s.p[i], pi[i]) << "P[" << i << "]";
    for (size_t box = 0; box < 4; ++box) {
        for (size_t i = 0; i < 256; ++i) EXPECT_EQ(s.s[box][i], pi[18 + 256 * box + i]) << "S" << box << "[" << i << "]";
    }
}

// The standard key schedule is ExpandKey on the initial state: it must encrypt as OpenSSL's
// Blowfish does, for keys of every length the schedule treats differently.
TEST(Blowfish, StandardScheduleEncryptsAsOpenSsl) {
    // The schedule consumes 18 words, 72 bytes, of key, repeating shorter keys. Length 7 makes the
    // repeat fall inside a word, while 72 uses each byte exactly once.
    for (size_t length : {1, 4, 7, 8, 16, 56, 72}) {
        std::vector<uint8_t> key(length);
        ASSERT_EQ(RAND_bytes(key.data(), static_cast<int>(length)), 1);
        hvn::CBlowfish ours;
        ours.ExpandKey(key);
        BF_KEY theirs;
        BF_set_key(&theirs, static_cast<int>(length), key.data());
        uint32_t l = 0x01234567, r = 0x89abcdef;
        for (int block = 0; block < 4; ++block) {
            // data copies l and r before Encrypt changes them in place. The result feeds the next
            // block, so four chained blocks are compared.
            BF_LONG data[2] = {l, r};
            BF_encrypt(data, &theirs);
            ours.Encrypt(l, r);
            EXPECT_EQ(l, data[0]) << "key length " << length << ", block " << block;
            EXPECT_EQ(r, data[1]) << "key length " << length << ", block " << block;
        }
    }
}

std::vector<uint8_t> Derive(const std::string& pass, const std::string& salt, uint32_t rounds, size_t length) {
    // The fill makes a byte that the derivation left unwritten show up as 0xee.
    std::vector<uint8_t> out(length, 0xee);
    const bool ok = hvn::BcryptPbkdf({reinterpret_cast<const uint8_t*>(pass.data()), pass.size()},
                                     {reinterpret_cast<const uint8_t*>(salt.data()), salt.size()}, rounds, out);
    if (!ok) out.clear();
    return out;
}

// Byte i of block b lands at i * stride + b: a 48-byte output (stride 2) carries the 32-byte
// output (one block) in its even bytes, and short outputs are prefixes of the block.
TEST(BcryptPbkdf, SpreadsBlocksAcrossTheOutput) {
    const std::vector<uint8_t> one = Derive("passphrase", "0123456789abcdef", 2, 32);
    const std::vector<uint8_t> two = Derive("passphrase", "0123456789abcdef", 2, 48);
    ASSERT_EQ(one.size(), 32u);
    ASSERT_EQ(two.size(), 48u);
    // 48 bytes need two 32-byte blocks, and each supplies 24 bytes. Only the first 24 bytes of the
    // first block therefore appear, at offsets 0, 2, 4 up to 46.
    for (size_t i = 0; i < 24; ++i) EXPECT_EQ(two[2 * i], one[i]) << i;
    EXPECT_EQ(Derive("passphrase", "0123456789abcdef", 2, 5), std::vector<uint8_t>(one.begin(), one.begin() + 5));
    // Every input changes the result.
    EXPECT_NE(Derive("passphrasf", "0123456789abcdef", 2, 32), one);
    EXPECT_NE(Derive("passphrase", "0123456789abcdeg", 2, 32), one);
    EXPECT_NE(Derive("passphrase", "0123456789abcdef", 3, 32), one);
}

TEST(BcryptPbkdf, RefusesWhatItCannotDerive) {
    EXPECT_TRUE(Derive("", "salt", 1, 32).empty());
    EXPECT_TRUE(Derive("pass", "", 1, 32).empty());
    EXPECT_TRUE(Derive("pass", "salt", 0, 32).empty());
    EXPECT_TRUE(Derive("pass", "salt", 1, 0).empty());
    // The limit is inclusive: one byte more is refused, and exactly kBcryptMaxOutput is derived in
    // full.
    EXPECT_TRUE(Derive("pass", "salt", 1, hvn::kBcryptMaxOutput + 1).empty());
    EXPECT_EQ(Derive("pass", "salt", 1, hvn::kBcryptMaxOutput).size(), hvn::kBcryptMaxOutput);
}

}  // namespace
