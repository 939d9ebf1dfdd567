// RAII owners for OpenSSL objects. The RSA and DSA object interfaces are deprecated in
// OpenSSL 3 but shipped; this header is the one place that silences that warning.
#pragma once

#ifndef OPENSSL_SUPPRESS_DEPRECATED
#define OPENSSL_SUPPRESS_DEPRECATED
#endif

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/dsa.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <memory>

namespace hvn {

template <auto FreeFn>
struct OpenSslDeleter {
    template <class T>
    void operator()(T* p) const noexcept {
        if (p) FreeFn(p);
    }
};

// Numbers may hold private values: clear them on release.
using BignumPtr = std::unique_ptr<BIGNUM, OpenSslDeleter<BN_clear_free>>;
using BnCtxPtr = std::unique_ptr<BN_CTX, OpenSslDeleter<BN_CTX_free>>;
using RsaPtr = std::unique_ptr<RSA, OpenSslDeleter<RSA_free>>;
using DsaPtr = std::unique_ptr<DSA, OpenSslDeleter<DSA_free>>;
using EvpPkeyPtr = std::unique_ptr<EVP_PKEY, OpenSslDeleter<EVP_PKEY_free>>;
using EvpMdCtxPtr = std::unique_ptr<EVP_MD_CTX, OpenSslDeleter<EVP_MD_CTX_free>>;
using EvpCipherCtxPtr = std::unique_ptr<EVP_CIPHER_CTX, OpenSslDeleter<EVP_CIPHER_CTX_free>>;
using BioPtr = std::unique_ptr<BIO, OpenSslDeleter<BIO_free>>;
using EvpMacPtr = std::unique_ptr<EVP_MAC, OpenSslDeleter<EVP_MAC_free>>;
using EvpMacCtxPtr = std::unique_ptr<EVP_MAC_CTX, OpenSslDeleter<EVP_MAC_CTX_free>>;

inline BignumPtr NewBignum() { return BignumPtr(BN_new()); }

// Drops whatever the OpenSSL error queue holds, so a failure of one call does not surface in a
// later one. Returns false so callers can write `return FailOpenSsl();`.
bool FailOpenSsl();

}  // namespace hvn
