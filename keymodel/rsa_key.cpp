// ssh-rsa: public e n; private n e d iqmp p q; PuTTY's private part d p q iqmp.

#include "encoding/key_fields.h"
#include "encoding/ssh_fields.h"
#include "keymodel/key_type_ops.h"

#include <openssl/core_names.h>

namespace hvn::keymodel {
namespace {

constexpr unsigned long kPublicExponent = 35;

const RSA* RsaOf(const EVP_PKEY* key) { return EVP_PKEY_get0_RSA(key); }

bool AppendPublic(const EVP_PKEY* key, CSshBuffer& out) {
    const RsaFields f = GetRsaFields(RsaOf(key));
    // e comes before n here but after it in the private form, so the two lists cannot share a
    // common start.
    return PutNumbers(out, {f.e, f.n});
}

EvpPkeyPtr ParsePublic(const KeyTypeInfo&, CSshBuffer& in) {
    RsaNumbers k;
    // Only e and n are allocated, as a public key has nothing else to fill.
    k.e = NewBignum();
    k.n = NewBignum();
    if (!k.e || !k.n || !GetPositiveNumbers(in, {k.e.get(), k.n.get()})) return nullptr;
    return WrapRsa(MakeRsa(std::move(k)));
}

bool AppendPrivate(const EVP_PKEY* key, CSshBuffer& out) {
    const RsaFields f = GetRsaFields(RsaOf(key));
    // p and q are needed for the inverse below, so a key that holds only n, e and d cannot be
    // written.
    if (!f.n || !f.e || !f.d || !f.p || !f.q) return false;
    // Computed rather than taken, so a key whose stored inverse is missing or stale still
    // makes a file that signs.
    BignumPtr iqmp(BN_new());
    BnCtxPtr ctx(BN_CTX_new());
    // iqmp is the inverse of q modulo p: for p = 11 and q = 7 it is 8, since 7 * 8 = 56 = 5 * 11 +
    // 1. The call fails when q has no inverse.
    if (!iqmp || !ctx || !BN_mod_inverse(iqmp.get(), f.q, f.p, ctx.get())) return FailOpenSsl();
    return PutNumbers(out, {f.n, f.e, f.d, iqmp.get(), f.p, f.q});
}

EvpPkeyPtr ParsePrivate(const KeyTypeInfo&, CSshBuffer& in) {
    RsaNumbers k = RsaNumbers::Zeroed();
    if (!k.n || !k.e || !k.d || !k.p || !k.q || !k.dmp1 || !k.dmq1 || !k.iqmp) return nullptr;
    // The file does not carry d mod (p - 1) and d mod (q - 1), so they are computed once d, p and
    // q have been read. With p = 11, q = 7 and d = 13 they are 3 and 1.
    if (!GetNonEmptyBignums(in, {k.n.get(), k.e.get(), k.d.get(), k.iqmp.get(), k.p.get(), k.q.get()}) ||
        !ComputeRsaCrtExponents(k.d.get(), k.p.get(), k.q.get(), k.dmp1.get(), k.dmq1.get())) {
        return nullptr;
    }
    return WrapRsa(MakeRsa(std::move(k)));
}

bool AppendPutty(const EVP_PKEY* key, CSshBuffer& out) {
    const RsaFields f = GetRsaFields(RsaOf(key));
    // The stored iqmp is written here, unlike in AppendPrivate, so a key without one gives false.
    return PutNumbers(out, {f.d, f.p, f.q, f.iqmp});
}

EvpPkeyPtr ParsePutty(const EVP_PKEY* publicHalf, CSshBuffer& in) {
    const RsaFields pub = GetRsaFields(RsaOf(publicHalf));
    RsaNumbers k = RsaNumbers::Zeroed();
    if (!pub.n || !pub.e || !k.n || !k.e || !k.d || !k.p || !k.q || !k.dmp1 || !k.dmq1 || !k.iqmp) return nullptr;
    // n and e are copied because they belong to publicHalf and k gives its numbers away. The file
    // supplies the other four, in the order AppendPutty writes them, and the CRT exponents can
    // only be computed after that.
    if (!BN_copy(k.n.get(), pub.n) || !BN_copy(k.e.get(), pub.e) ||
        !GetNonEmptyBignums(in, {k.d.get(), k.p.get(), k.q.get(), k.iqmp.get()}) ||
        !ComputeRsaCrtExponents(k.d.get(), k.p.get(), k.q.get(), k.dmp1.get(), k.dmq1.get())) {
        return nullptr;
    }
    return WrapRsa(MakeRsa(std::move(k)));
}

int Bits(const EVP_PKEY* key) {
    // The size of an RSA key is that of its modulus n; -1 means there is none.
    const BIGNUM* n = GetRsaFields(RsaOf(key)).n;
    return n ? BN_num_bits(n) : -1;
}

bool HasPrivate(const EVP_PKEY* key) { return RsaHasPrivate(RsaOf(key)); }

// n = p q and d e = 1 modulo lcm(p - 1, q - 1), without OpenSSL's primality tests.
bool CheckPrivate(const EVP_PKEY* key) {
    using PkeyCtxPtr = std::unique_ptr<EVP_PKEY_CTX, OpenSslDeleter<EVP_PKEY_CTX_free>>;
    // The cast is there because OpenSSL takes a non-const key.
    PkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, const_cast<EVP_PKEY*>(key), nullptr));
    // A pair that does not match and a check that could not run both give something other than 1,
    // and both end as false.
    if (!ctx || EVP_PKEY_pairwise_check(ctx.get()) != 1) return FailOpenSsl();
    return true;
}

EvpPkeyPtr Generate(const KeyTypeInfo&, int bits) {
    RsaPtr rsa(RSA_new());
    BignumPtr e(BN_new());
    if (!rsa || !e || !BN_set_word(e.get(), kPublicExponent)) return nullptr;
    // OpenSSL chooses primes for which p - 1 and q - 1 have no factor in common with e; otherwise
    // e would have no inverse d.
    if (!RSA_generate_key_ex(rsa.get(), bits, e.get(), nullptr)) return FailOpenSsl(), nullptr;
    return WrapRsa(std::move(rsa));
}

}  // namespace

// Filled by position, so a new operation must take the same place in the table of each key type.
const KeyTypeOps kRsaOps = {AppendPublic, ParsePublic, AppendPrivate, ParsePrivate, AppendPutty,
                            ParsePutty,   Bits,        HasPrivate,    CheckPrivate, Generate};

}  // namespace hvn::keymodel
