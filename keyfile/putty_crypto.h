// The cryptography of PuTTY key files: the keys a passphrase gives, the private MAC and the
// AES-256-CBC of the private part. Version 2: SHA-1 key derivation and HMAC-SHA-1; version 3:
// Argon2 (80 bytes: cipher key, IV, MAC key) and HMAC-SHA-256.
#pragma once

#include <cstdint>
#include <span>

#include "encoding/ssh_buffer.h"
#include "keyfile/putty_layout.h"

namespace hvn {

// Argon2 costs a version-3 file may ask for before reading it is refused. puttygen writes 8 MiB,
// one lane and as many passes as take 100 ms where it runs (21 on a 2026 server): about 170 MiB
// of work. The caps sit far above that and below what would keep a reader busy for minutes
// (the reference Argon2 does about 0.5 GiB of work a second on one core).
#ifndef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
inline constexpr uint32_t kPuttyMaxArgon2MemoryKiB = 1u << 20;      // 1 GiB
inline constexpr uint64_t kPuttyMaxArgon2WorkKiB = uint64_t{8} << 20;  // memory x passes: 8 GiB
#else
// A fuzzed file must not reach the fuzzer's time and memory limits through its costs alone.
inline constexpr uint32_t kPuttyMaxArgon2MemoryKiB = 16384;
inline constexpr uint64_t kPuttyMaxArgon2WorkKiB = 65536;
#endif
inline constexpr uint32_t kPuttyMaxArgon2Parallelism = 64;
bool PuttyArgon2WithinCaps(const PuttyArgon2& params);

struct PuttySecrets {
    uint8_t cipherKey[32];
    uint8_t iv[16];
    uint8_t macKey[32];
    uint32_t macKeyLength = 0;
    PuttySecrets();
    ~PuttySecrets();  // wipes
    PuttySecrets(const PuttySecrets&) = delete;
    PuttySecrets& operator=(const PuttySecrets&) = delete;
};

// The keys of a file of version 1 to 3, as its header lines say (encrypted or not, the Argon2
// parameters). passphrase is ignored for files that are not encrypted.
bool DerivePuttySecrets(const PuttyKeyFile& file, std::span<const uint8_t> passphrase, PuttySecrets& out);

// The private MAC of a file of version 2 or 3 over its lines and the plain private part
// (padding included); outLength gets 20 (version 2) or 32 (version 3).
bool ComputePuttyMac(const PuttyKeyFile& file, const CSshBuffer& plainPrivate, const PuttySecrets& secrets,
                     uint8_t out[32], uint32_t* outLength);

// True when the file's MAC line is the hex of the MAC over plainPrivate (compared in constant time).
bool PuttyMacMatches(const PuttyKeyFile& file, const CSshBuffer& plainPrivate, const PuttySecrets& secrets);

// AES-256-CBC over whole blocks, in place; a part that is not whole blocks fails untouched.
bool PuttyDecrypt(CSshBuffer& part, const PuttySecrets& secrets);
bool PuttyEncrypt(CSshBuffer& part, const PuttySecrets& secrets);

}  // namespace hvn
