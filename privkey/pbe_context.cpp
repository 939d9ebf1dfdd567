#include "privkey/pbe_context.h"

#include <openssl/crypto.h>
#include <openssl/provider.h>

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

}  // namespace

OSSL_LIB_CTX* PbeLibraryContext() {
    // Made once and kept for the life of the process, like OpenSSL's own default context.
    static OSSL_LIB_CTX* const context = MakeContext();
    return context;
}
