/*
 * Supplies the signing tests with key pairs generated in process by OpenSSL and with shell helpers
 * for running ssh-keygen. A key is generated on first request and kept in a static cache, so tests
 * borrow the pointer and must not free it. Public values are derived from such a key by encoding
 * it to a blob and parsing that blob again, which puts both directions of the code under test on
 * the path.
 */
#include "tests/signing/signing_fixture.h"

#include "signing/owners.h"

#include <openssl/core_names.h>

#include <map>

namespace signtest {

using namespace hvn::sig;

namespace {

EVP_PKEY* Generate(KeyAlg alg) {
    switch (alg) {
    // The bit count is read from variable arguments as a size_t, so a plain int literal would have
    // the wrong type.
    case KeyAlg::Rsa: return EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", size_t{2048});
    case KeyAlg::Ed25519: return EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
    case KeyAlg::EcdsaP256: return EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
    case KeyAlg::EcdsaP384: return EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-384");
    case KeyAlg::EcdsaP521: return EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-521");
    case KeyAlg::Dsa: {
        // DSA takes two steps: domain parameters first (1024-bit p, 160-bit q), then a key made
        // from them.
        PkeyCtxPtr pctx(EVP_PKEY_CTX_new_from_name(nullptr, "DSA", nullptr));
        EVP_PKEY* params = nullptr;
        if (!pctx || EVP_PKEY_paramgen_init(pctx.get()) <= 0 ||
            EVP_PKEY_CTX_set_dsa_paramgen_bits(pctx.get(), 1024) <= 0 ||
            EVP_PKEY_CTX_set_dsa_paramgen_q_bits(pctx.get(), 160) <= 0 ||
            EVP_PKEY_paramgen(pctx.get(), &params) <= 0)
            return nullptr;
        // Frees the parameters on both the failure and the success path; the key returned is a
        // separate object that the caller owns.
        hvn::EvpPkeyPtr owner(params);
        PkeyCtxPtr kctx(EVP_PKEY_CTX_new_from_pkey(nullptr, params, nullptr));
        EVP_PKEY* key = nullptr;
        if (!kctx || EVP_PKEY_keygen_init(kctx.get()) <= 0 || EVP_PKEY_keygen(kctx.get(), &key) <= 0) return nullptr;
        return key;
    }
    }
    return nullptr;
}

}  // namespace

EVP_PKEY* TestKey(KeyAlg alg) {
    static std::map<KeyAlg, hvn::EvpPkeyPtr> cache;
    auto& slot = cache[alg];
    // A failed generation leaves the slot null, so the next call tries again; this call reports
    // the failure and returns null.
    if (!slot) slot.reset(Generate(alg));
    EXPECT_TRUE(slot) << "key generation failed";
    return slot.get();
}

PublicKey PublicOf(EVP_PKEY* key) {
    Bytes blob;
    PublicKey out;
    EXPECT_TRUE(EncodePublicBlob(key, blob));
    EXPECT_TRUE(ParsePublicBlob(blob, out));
    return out;
}

std::string PublicLineOf(EVP_PKEY* key, const std::string& comment) { return PublicLine(PublicOf(key), comment); }

// The parentheses make the redirection cover the whole command, even a list or one with its own
// input redirect.
hvntest::CommandResult Sh(const std::string& command) { return hvntest::Run("(" + command + ") 2>&1"); }

std::string Quote(const std::string& word) {
    std::string q = "'";
    // A single quote cannot be escaped inside single quotes, so it closes the word, adds an
    // escaped quote and reopens: it's becomes 'it'\''s'.
    for (char c : word) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

}  // namespace signtest
