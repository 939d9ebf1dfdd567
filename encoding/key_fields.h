// Every read and write of the numbers inside OpenSSL RSA and DSA objects goes through here,
// so a move to EVP_PKEY parameters stays local to this module.
#pragma once

#include "encoding/openssl_owners.h"

namespace hvn {

// Borrowed views; absent numbers are null.
struct RsaFields {
    const BIGNUM* n = nullptr;
    const BIGNUM* e = nullptr;
    const BIGNUM* d = nullptr;
    const BIGNUM* p = nullptr;
    const BIGNUM* q = nullptr;
    const BIGNUM* dmp1 = nullptr;
    const BIGNUM* dmq1 = nullptr;
    const BIGNUM* iqmp = nullptr;
};

struct DsaFields {
    const BIGNUM* p = nullptr;
    const BIGNUM* q = nullptr;
    const BIGNUM* g = nullptr;
    const BIGNUM* y = nullptr;  // public value
    const BIGNUM* x = nullptr;  // private value
};

RsaFields GetRsaFields(const RSA* rsa);
DsaFields GetDsaFields(const DSA* dsa);

// Owned numbers for building a key; absent numbers stay null.
struct RsaNumbers {
    BignumPtr n, e, d, p, q, dmp1, dmq1, iqmp;
    // All eight as new numbers of value zero.
    static RsaNumbers Zeroed();
};

struct DsaNumbers {
    BignumPtr p, q, g, y, x;
    static DsaNumbers Zeroed();
};

// Builds a key that takes the numbers over. n and e (RSA) or p, q, g and y (DSA) must be present;
// private numbers may be absent. Returns null (and releases the numbers) on failure.
RsaPtr MakeRsa(RsaNumbers numbers);
DsaPtr MakeDsa(DsaNumbers numbers);

// Computes d mod (p - 1) and d mod (q - 1) into the given numbers. False on failure.
bool ComputeRsaCrtExponents(const BIGNUM* d, const BIGNUM* p, const BIGNUM* q, BIGNUM* dmp1, BIGNUM* dmq1);

inline bool RsaHasPrivate(const RSA* rsa) { return GetRsaFields(rsa).d != nullptr; }
// True for a key of more than two primes (RFC 8017 multi-prime), whose private half the two
// prime forms (the private key blob, RSAKeyValue XML) cannot carry.
bool RsaHasExtraPrimes(const RSA* rsa);
inline bool DsaHasPrivate(const DSA* dsa) { return GetDsaFields(dsa).x != nullptr; }

}  // namespace hvn
