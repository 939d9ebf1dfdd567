// openssl_owners.h first: it silences the deprecation of the key interfaces.
#include "encoding/openssl_owners.h"

#include "privkey/pbe_context.h"

#include "keyfile/kdf_budget.h"

#include <openssl/asn1.h>
#include <openssl/crypto.h>
#include <openssl/objects.h>
#include <openssl/provider.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

namespace {

OSSL_LIB_CTX* MakeContext() {
    OSSL_LIB_CTX* ctx = OSSL_LIB_CTX_new();
    if (!ctx) return nullptr;
    if (!OSSL_PROVIDER_load(ctx, "default")) {
        OSSL_LIB_CTX_free(ctx);
        return nullptr;
    }
    OSSL_PROVIDER_load(ctx, "legacy");  // optional: without it only the legacy ciphers fail
    return ctx;
}

using PbeParamPtr = std::unique_ptr<PBEPARAM, hvn::OpenSslDeleter<PBEPARAM_free>>;
using Pbe2ParamPtr = std::unique_ptr<PBE2PARAM, hvn::OpenSslDeleter<PBE2PARAM_free>>;
using Pbkdf2ParamPtr = std::unique_ptr<PBKDF2PARAM, hvn::OpenSslDeleter<PBKDF2PARAM_free>>;

template <class Ptr>
Ptr Unpack(const ASN1_ITEM* item, const ASN1_TYPE* parameter) {
    using T = typename Ptr::element_type;
    return Ptr(parameter ? static_cast<T*>(ASN1_TYPE_unpack_sequence(item, parameter)) : nullptr);
}

using ScryptParamPtr = std::unique_ptr<SCRYPT_PARAMS, hvn::OpenSslDeleter<SCRYPT_PARAMS_free>>;

bool ReadCount(const ASN1_INTEGER* value, uint64_t& out) {
    return value && ASN1_INTEGER_get_uint64(&out, value) == 1;
}

bool IsPkcs12Pbe(int nid) {
    switch (nid) {
    case NID_pbe_WithSHA1And128BitRC4:
    case NID_pbe_WithSHA1And40BitRC4:
    case NID_pbe_WithSHA1And3_Key_TripleDES_CBC:
    case NID_pbe_WithSHA1And2_Key_TripleDES_CBC:
    case NID_pbe_WithSHA1And128BitRC2_CBC:
    case NID_pbe_WithSHA1And40BitRC2_CBC:
        return true;
    default:
        return false;
    }
}

// PBKDF2 runs its iterations once per block of the PRF's size in the key: SHA-1 under an AES-256
// key twice.
uint64_t Pbkdf2Blocks(const PBKDF2PARAM& kdf, const X509_ALGOR* cipher) {
    const int prf = kdf.prf ? OBJ_obj2nid(kdf.prf->algorithm) : NID_hmacWithSHA1;
    int mdNid = NID_undef;
    if (!EVP_PBE_find(EVP_PBE_TYPE_PRF, prf, nullptr, &mdNid, nullptr)) mdNid = NID_sha1;
    const EVP_MD* md = EVP_get_digestbynid(mdNid);
    const uint64_t mdSize = md && EVP_MD_get_size(md) > 0 ? static_cast<uint64_t>(EVP_MD_get_size(md)) : 20;
    uint64_t keyLength = 32;  // the longest key of the ciphers PBES2 names, when unsaid
    if (kdf.keylength) {
        if (!ReadCount(kdf.keylength, keyLength)) return 0;
    } else if (const EVP_CIPHER* c = cipher ? EVP_get_cipherbyobj(cipher->algorithm) : nullptr) {
        keyLength = static_cast<uint64_t>(EVP_CIPHER_get_key_length(c));
    }
    return keyLength == 0 ? 1 : (keyLength + mdSize - 1) / mdSize;
}

// The work of the algorithm, or false when its parameters do not read.
bool WorkOf(const X509_ALGOR* algorithm, uint64_t& work) {
    const int nid = OBJ_obj2nid(algorithm->algorithm);
    uint64_t iterations = 0;
    if (nid != NID_pbes2) {
        const auto pbe = Unpack<PbeParamPtr>(ASN1_ITEM_rptr(PBEPARAM), algorithm->parameter);
        if (!pbe || !ReadCount(pbe->iter, iterations)) return false;
        // The PKCS#12 KDF derives key and IV apart; PBES1 one PBKDF1.
        const uint64_t one = IsPkcs12Pbe(nid) ? hvn::Pkcs12KdfWork(iterations) : hvn::Pbkdf2Work(iterations);
        work = !IsPkcs12Pbe(nid) ? one : one > UINT64_MAX / 2 ? UINT64_MAX : 2 * one;
        return true;
    }
    const auto pbe2 = Unpack<Pbe2ParamPtr>(ASN1_ITEM_rptr(PBE2PARAM), algorithm->parameter);
    if (!pbe2 || !pbe2->keyfunc) return false;
    switch (OBJ_obj2nid(pbe2->keyfunc->algorithm)) {
    case NID_id_pbkdf2: {
        const auto kdf = Unpack<Pbkdf2ParamPtr>(ASN1_ITEM_rptr(PBKDF2PARAM), pbe2->keyfunc->parameter);
        if (!kdf || !ReadCount(kdf->iter, iterations)) return false;
        const uint64_t blocks = Pbkdf2Blocks(*kdf, pbe2->encryption);
        if (blocks == 0) return false;
        work = hvn::Pbkdf2Work(iterations > UINT64_MAX / blocks ? UINT64_MAX : iterations * blocks);
        return true;
    }
    case NID_id_scrypt: {
        const auto kdf = Unpack<ScryptParamPtr>(ASN1_ITEM_rptr(SCRYPT_PARAMS), pbe2->keyfunc->parameter);
        uint64_t n = 0, r = 0, p = 0;
        if (!kdf || !ReadCount(kdf->costParameter, n) || !ReadCount(kdf->blockSize, r) ||
            !ReadCount(kdf->parallelizationParameter, p))
            return false;
        work = hvn::ScryptWork(n, r, p);
        return true;
    }
    default:
        work = 0;  // no other KDF is known to the decryption, which refuses it at once
        return true;
    }
}

}  // namespace

OSSL_LIB_CTX* PbeLibraryContext() {
    // Made once and kept for the life of the process, like OpenSSL's own default context.
    static OSSL_LIB_CTX* const context = MakeContext();
    return context;
}

bool ChargePbeWork(const X509_ALGOR* algorithm) {
    uint64_t work = 0;
    return algorithm && WorkOf(algorithm, work) && hvn::ChargeKdfWork(work);
}
