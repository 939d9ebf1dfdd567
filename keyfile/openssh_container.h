// The layers of an OpenSSH private key file around the keys: the armour with its Base64 body,
// and the binary container ("openssh-key-v1", cipher, KDF and its options, key count, public
// blob, private section, tag).
#pragma once

#include "encoding/ssh_buffer.h"
#include "keyfile/openssh_cipher.h"

#include <cstdint>
#include <span>
#include <string_view>

namespace hvn::openssh {

inline constexpr const char* kBeginLine = "-----BEGIN OPENSSH PRIVATE KEY-----";
inline constexpr const char* kEndLine = "-----END OPENSSH PRIVATE KEY-----";

enum class ReadStatus {
    NotOpenSsh,       // no BEGIN line at the start: another format
    Damaged,          // armour, layout, numbers or padding wrong, or a limit exceeded
    OtherKeyType,     // a key of a type other than RSA and DSA (Ed25519, ECDSA, security keys)
    WrongPassphrase,  // unequal check words or a failed tag: wrong or missing passphrase
    Ok,
};

// Rounds of bcrypt read at most; more are refused before any work. See kDefaultMaxKdfRounds.
uint32_t MaxKdfRounds();
// For tests and fuzzing, which must not wait on large counts. Returns the previous limit.
uint32_t SetMaxKdfRoundsForTest(uint32_t rounds);

struct Container {
    const CipherSpec* cipher = nullptr;
    CSshBuffer salt;  // bcrypt only
    uint32_t rounds = 0;
    CSshBuffer publicBlob;
    CSshBuffer section;  // the private section, still encrypted
    CSshBuffer tag;      // tagLength bytes after it

    bool Encrypted() const { return cipher && cipher->mode != CipherMode::None; }
};

// data: the file's bytes from its first line. Checks the BEGIN line first (NotOpenSsh without
// it), then decodes the body up to the END line and reads the container. Ok or Damaged
// otherwise; the round count is not yet compared with the limit.
ReadStatus ReadContainer(CSshBuffer& data, Container& out);

// The key material of the file's cipher from the passphrase: false when the passphrase is
// empty or the KDF fails.
bool DeriveKeyIv(const Container& c, std::span<const uint8_t> passphrase, CSshBuffer& keyIv);

// Appends the file text of a container whose section is already encrypted (or plain for
// "none"): armour lines ended by LF, Base64 in lines of 70 characters. False when memory ran out.
bool WriteContainer(const Container& c, CSshBuffer& out);

}  // namespace hvn::openssh
