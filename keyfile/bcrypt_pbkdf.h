// bcrypt_pbkdf, OpenBSD's key derivation that OpenSSH's private key files use, and the
// Blowfish core with the salted key schedule it is built on.
#pragma once

#include "keyfile/blowfish_init.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace hvn {

// Blowfish from its initial state, keyed by the schedules below. The state is wiped when the
// object goes, since it is derived from the passphrase.
class CBlowfish {
public:
    CBlowfish();
    ~CBlowfish();
    CBlowfish(const CBlowfish&) = delete;
    CBlowfish& operator=(const CBlowfish&) = delete;

    // Mixes key (not empty, used cyclically) into the state: the standard schedule when the
    // state is the initial one.
    void ExpandKey(std::span<const uint8_t> key);
    // The salted schedule of bcrypt: as ExpandKey, with salt (not empty, cyclic) XORed into
    // the blocks that are encrypted to make the new state.
    void ExpandKeySalted(std::span<const uint8_t> salt, std::span<const uint8_t> key);
    // Encrypts one 64-bit block given as two big-endian halves.
    void Encrypt(uint32_t& left, uint32_t& right) const;

private:
    uint32_t F(uint32_t x) const;
    void Expand(std::span<const uint8_t> salt, std::span<const uint8_t> key);

    BlowfishState m_state;
};

constexpr size_t kBcryptMaxOutput = 1024;

// Derives out.size() bytes from the passphrase and salt with the given number of rounds.
// False (out unchanged) when the passphrase or salt is empty, rounds is 0, out is empty or
// longer than kBcryptMaxOutput, or a digest fails. The time taken grows with rounds times the
// number of 32-byte blocks out needs.
bool BcryptPbkdf(std::span<const uint8_t> passphrase, std::span<const uint8_t> salt, uint32_t rounds,
                 std::span<uint8_t> out);

}  // namespace hvn
