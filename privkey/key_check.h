// The checks every key passes on entry, from every reader and put: sizes no SSH key has are
// refused before any arithmetic, and a private key must agree with itself, as OpenSSL's key
// check has it (RSA: n = p q, e d = 1 mod lambda(n), the CRT values; DSA: y = g^x mod p,
// q | p - 1). A damaged CRT value is worse than a wrong key: one faulty signature gives the
// factors away.
#pragma once

#include "encoding/openssl_owners.h"
#include "keymodel/ssh_key.h"

namespace hvn {

// OpenSSL refuses to compute with larger ones (OPENSSL_RSA_MAX_MODULUS_BITS and
// OPENSSL_DSA_MAX_MODULUS_BITS); ssh-keygen makes RSA keys of at most 16384 bits.
inline constexpr int kMaxRsaModulusBits = 16384;
inline constexpr int kMaxDsaPrimeBits = 10000;
// FIPS 186 and every DSA key SSH signs with: q of 160, 224 or 256 bits. A longer q would let x,
// and so the power that checks it, grow to the size of p.
inline constexpr int kMaxDsaSubprimeBits = 256;

// Public numbers present, positive and within the sizes: no arithmetic, so it can come first.
bool RsaSizesAcceptable(const BIGNUM* n, const BIGNUM* e);
bool DsaSizesAcceptable(const BIGNUM* p, const BIGNUM* q, const BIGNUM* g, const BIGNUM* y);

// The sizes, and for a key with its private half every number present and consistent. A key
// with more than two primes goes through OpenSSL's own RSA check.
// DsaPower::Known skips y = g^x mod p for a caller that has just computed it.
enum class DsaPower { Check, Known };
bool RsaKeyAcceptable(const RSA* rsa);
bool DsaKeyAcceptable(const DSA* dsa, DsaPower power = DsaPower::Check);

// Any key as it enters a slot: RSA and DSA as above, the other types by their own check of a
// private half (the key model's; their sizes are fixed by their type). False for an empty key.
bool KeyAcceptable(const SshKey& key);

}  // namespace hvn
