// openssl_owners.h first: it silences the deprecation of the key interfaces.
#include "encoding/openssl_owners.h"

#include "privkey/pbe_context.h"

#include <openssl/asn1.h>
#include <openssl/crypto.h>
#include <openssl/objects.h>
#include <openssl/provider.h>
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

bool IterationsWithinCap(const ASN1_INTEGER* iterations) {
    int64_t count = 0;
    return iterations && ASN1_INTEGER_get_int64(&count, iterations) == 1 && count <= kMaxPbeIterations;
}

}  // namespace

OSSL_LIB_CTX* PbeLibraryContext() {
    // Made once and kept for the life of the process, like OpenSSL's own default context.
    static OSSL_LIB_CTX* const context = MakeContext();
    return context;
}

bool PbeIterationsAcceptable(const X509_ALGOR* algorithm) {
    if (!algorithm) return false;
    if (OBJ_obj2nid(algorithm->algorithm) != NID_pbes2) {
        const auto pbe = Unpack<PbeParamPtr>(ASN1_ITEM_rptr(PBEPARAM), algorithm->parameter);
        return pbe && IterationsWithinCap(pbe->iter);
    }
    const auto pbe2 = Unpack<Pbe2ParamPtr>(ASN1_ITEM_rptr(PBE2PARAM), algorithm->parameter);
    if (!pbe2 || !pbe2->keyfunc) return false;
    if (OBJ_obj2nid(pbe2->keyfunc->algorithm) != NID_id_pbkdf2) return true;
    const auto kdf = Unpack<Pbkdf2ParamPtr>(ASN1_ITEM_rptr(PBKDF2PARAM), pbe2->keyfunc->parameter);
    return kdf && IterationsWithinCap(kdf->iter);
}
