/*
 * Turns a passphrase and salt into key bytes through many slow Blowfish key schedules. BcryptPbkdf
 * digests the passphrase once, then makes each 32-byte block by running BcryptHash once per round,
 * the digest of one hash serving as the salt of the next, and XORs the hashes together. BcryptHash
 * drives a fresh CBlowfish, whose state must be fully keyed before it encrypts. Secrets on the
 * stack are wiped on the way out, and the caller's buffer is written only after every block has
 * succeeded.
 */
#include "keyfile/bcrypt_pbkdf.h"

#include "keyfile/codec_support.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <array>

namespace hvn {

namespace {

constexpr size_t kHashWords = 8;
constexpr size_t kHashSize = 4 * kHashWords;
constexpr size_t kExpansions = 64;
constexpr uint8_t kMagic[kHashSize + 1] = "OxychromaticBlowfishSwatDynamite";

// The next four bytes of data as a big-endian word, wrapping around at its end.
uint32_t StreamWord(std::span<const uint8_t> data, size_t& at) {
    uint32_t word = 0;
    for (int i = 0; i < 4; ++i, ++at) {
        // Tested before the read, so at may rest at the end between calls and the next word
        // carries on from there. Data 01 02 03 gives 0x01020301, then 0x02030102. Empty data would
        // be read out of bounds, so callers must rule it out.
        if (at >= data.size()) at = 0;
        word = (word << 8) | data[at];
    }
    return word;
}

// The destructor does the wiping so that the early returns in BcryptPbkdf are covered too.
template <size_t N>
struct Wiped : std::array<uint8_t, N> {
    ~Wiped() { OPENSSL_cleanse(this->data(), N); }
};

bool Sha512(std::span<const uint8_t> a, std::span<const uint8_t> b, uint8_t* out) {
    return DigestParts(EVP_sha512(), {a, b}, out);
}

// One bcrypt hash of the two digests: the expensive schedule, then the magic text encrypted
// 64 times, each word stored little-endian.
void BcryptHash(const uint8_t* sha2pass, const uint8_t* sha2salt, uint8_t* out) {
    const std::span<const uint8_t> pass(sha2pass, SHA512_DIGEST_LENGTH), salt(sha2salt, SHA512_DIGEST_LENGTH);
    CBlowfish state;
    state.ExpandKeySalted(salt, pass);
    for (size_t i = 0; i < kExpansions; ++i) {
        // Salt first, then passphrase: the order is part of the algorithm, and swapping it gives
        // other keys.
        state.ExpandKey(salt);
        state.ExpandKey(pass);
    }
    std::array<uint32_t, kHashWords> words;
    size_t at = 0;
    // at is not reset between words, so the eight words take up the 32 characters in turn.
    for (uint32_t& w : words) w = StreamWord(std::span(kMagic, kHashSize), at);
    for (size_t i = 0; i < kExpansions; ++i) {
        for (size_t b = 0; b < kHashWords; b += 2) state.Encrypt(words[b], words[b + 1]);
    }
    for (size_t i = 0; i < kHashWords; ++i) {
        for (size_t k = 0; k < 4; ++k) out[4 * i + k] = static_cast<uint8_t>(words[i] >> (8 * k));
    }
    OPENSSL_cleanse(words.data(), sizeof words);
}

}  // namespace

CBlowfish::CBlowfish() : m_state(kBlowfishInitialState) {}

CBlowfish::~CBlowfish() { OPENSSL_cleanse(&m_state, sizeof m_state); }

uint32_t CBlowfish::F(uint32_t x) const {
    const auto& s = m_state.s;
    return ((s[0][x >> 24] + s[1][(x >> 16) & 0xff]) ^ s[2][(x >> 8) & 0xff]) + s[3][x & 0xff];
}

void CBlowfish::Encrypt(uint32_t& left, uint32_t& right) const {
    const uint32_t* p = m_state.p;
    uint32_t l = left ^ p[0], r = right;
    for (int i = 1; i < 17; i += 2) {
        r ^= F(l) ^ p[i];
        l ^= F(r) ^ p[i + 1];
    }
    left = r ^ p[17];
    right = l;
}

// Both schedules in one: an empty salt leaves out the XOR. The salt position runs on from the
// P-array into the S-boxes: with 64 salt bytes the nine P blocks use 72, so the first S-box starts
// at salt byte 8.
void CBlowfish::Expand(std::span<const uint8_t> salt, std::span<const uint8_t> key) {
    size_t at = 0;
    for (uint32_t& p : m_state.p) p ^= StreamWord(key, at);
    uint32_t l = 0, r = 0;
    at = 0;
    auto next = [&](uint32_t* pair) {
        if (!salt.empty()) {
            l ^= StreamWord(salt, at);
            r ^= StreamWord(salt, at);
        }
        // Each block is the previous result encrypted again under a state whose earlier entries
        // are already replaced, so the entries must be filled in this order.
        Encrypt(l, r);
        pair[0] = l;
        pair[1] = r;
    };
    for (size_t i = 0; i < 18; i += 2) next(&m_state.p[i]);
    for (auto& box : m_state.s) {
        for (size_t i = 0; i < 256; i += 2) next(&box[i]);
    }
}

void CBlowfish::ExpandKey(std::span<const uint8_t> key) { Expand({}, key); }

void CBlowfish::ExpandKeySalted(std::span<const uint8_t> salt, std::span<const uint8_t> key) { Expand(salt, key); }

bool BcryptPbkdf(std::span<const uint8_t> passphrase, std::span<const uint8_t> salt, uint32_t rounds,
                 std::span<uint8_t> out) {
    if (passphrase.empty() || salt.empty() || rounds == 0 || out.empty() || out.size() > kBcryptMaxOutput) {
        return false;
    }
    // Output bytes are spread across the blocks: byte i of block b goes to i * stride + b.
    const size_t stride = (out.size() + kHashSize - 1) / kHashSize;
    // For 48 bytes, stride is 2 and perBlock 24: block 1 fills the even positions and block 2 the
    // odd ones.
    const size_t perBlock = (out.size() + stride - 1) / stride;

    Wiped<SHA512_DIGEST_LENGTH> sha2pass, sha2salt;
    Wiped<kHashSize> block, hash;
    Wiped<kBcryptMaxOutput> key;
    if (!Sha512(passphrase, {}, sha2pass.data())) return false;
    for (uint32_t count = 1; count <= stride; ++count) {
        const uint8_t counter[4] = {static_cast<uint8_t>(count >> 24), static_cast<uint8_t>(count >> 16),
                                    static_cast<uint8_t>(count >> 8), static_cast<uint8_t>(count)};
        if (!Sha512(salt, counter, sha2salt.data())) return false;
        BcryptHash(sha2pass.data(), sha2salt.data(), hash.data());
        block = hash;
        // The first hash is already in block, so rounds of 1 skips this loop.
        for (uint32_t round = 1; round < rounds; ++round) {
            if (!Sha512(std::span<const uint8_t>(hash.data(), kHashSize), {}, sha2salt.data())) return false;
            BcryptHash(sha2pass.data(), sha2salt.data(), hash.data());
            for (size_t i = 0; i < kHashSize; ++i) block[i] ^= hash[i];
        }
        for (size_t i = 0; i < perBlock; ++i) {
            const size_t dest = i * stride + (count - 1);
            // The last blocks can run past the end: for 33 bytes, block 2 would put its 17th byte
            // at 33.
            if (dest >= out.size()) break;
            key[dest] = block[i];
        }
    }
    std::copy(key.begin(), key.begin() + static_cast<std::ptrdiff_t>(out.size()), out.begin());
    return true;
}

}  // namespace hvn
