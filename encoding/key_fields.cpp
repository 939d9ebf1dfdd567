/*
 * Reads the numbers out of OpenSSL RSA and DSA keys and builds keys from loose numbers. The
 * getters only lend pointers that the key still owns, while the builders take their numbers by
 * value and pass them to the new key group by group. A number leaves its smart pointer only once
 * the key has accepted it, so it has one owner on success and failure alike.
 */
#include "encoding/key_fields.h"

#include <openssl/err.h>

namespace hvn {

bool FailOpenSsl() {
    ERR_clear_error();
    return false;
}

RsaFields GetRsaFields(const RSA* rsa) {
    RsaFields f;
    if (!rsa) return f;
    RSA_get0_key(rsa, &f.n, &f.e, &f.d);
    RSA_get0_factors(rsa, &f.p, &f.q);
    RSA_get0_crt_params(rsa, &f.dmp1, &f.dmq1, &f.iqmp);
    return f;
}

DsaFields GetDsaFields(const DSA* dsa) {
    DsaFields f;
    if (!dsa) return f;
    DSA_get0_pqg(dsa, &f.p, &f.q, &f.g);
    DSA_get0_key(dsa, &f.y, &f.x);
    return f;
}

// BN_new returns null when memory runs out, so a member can still be null afterwards.
RsaNumbers RsaNumbers::Zeroed() {
    RsaNumbers r;
    for (BignumPtr* b : {&r.n, &r.e, &r.d, &r.p, &r.q, &r.dmp1, &r.dmq1, &r.iqmp}) b->reset(BN_new());
    return r;
}

DsaNumbers DsaNumbers::Zeroed() {
    DsaNumbers r;
    for (BignumPtr* b : {&r.p, &r.q, &r.g, &r.y, &r.x}) b->reset(BN_new());
    return r;
}

namespace {

// OpenSSL wants a group of numbers set together; a group that is only partly present is
// completed with zeros so that the present numbers are not lost.
bool CompleteGroup(std::initializer_list<BignumPtr*> group) {
    bool any = false;
    for (BignumPtr* b : group) any = any || *b;
    // A wholly absent group stays absent, as in a public key; it is not filled with zeros.
    if (!any) return true;
    for (BignumPtr* b : group) {
        if (!*b) {
            b->reset(BN_new());
            if (!*b) return false;
        }
    }
    return true;
}

}  // namespace

RsaPtr MakeRsa(RsaNumbers k) {
    if (!k.n || !k.e) return nullptr;
    if (!CompleteGroup({&k.p, &k.q}) || !CompleteGroup({&k.dmp1, &k.dmq1, &k.iqmp})) return nullptr;
    RsaPtr rsa(RSA_new());
    if (!rsa) return nullptr;
    if (!RSA_set0_key(rsa.get(), k.n.get(), k.e.get(), k.d.get())) return FailOpenSsl(), nullptr;
    // The key owns these numbers from here on, and keeping them in k as well would free them
    // twice. Releasing an absent d does nothing.
    k.n.release();
    k.e.release();
    k.d.release();
    // CompleteGroup has left p and q both present or both null, so testing one is enough; the same
    // holds for dmp1 and its group.
    if (k.p) {
        if (!RSA_set0_factors(rsa.get(), k.p.get(), k.q.get())) return FailOpenSsl(), nullptr;
        k.p.release();
        k.q.release();
    }
    if (k.dmp1) {
        if (!RSA_set0_crt_params(rsa.get(), k.dmp1.get(), k.dmq1.get(), k.iqmp.get())) return FailOpenSsl(), nullptr;
        k.dmp1.release();
        k.dmq1.release();
        k.iqmp.release();
    }
    return rsa;
}

DsaPtr MakeDsa(DsaNumbers k) {
    if (!k.p || !k.q || !k.g || !k.y) return nullptr;
    DsaPtr dsa(DSA_new());
    if (!dsa) return nullptr;
    if (!DSA_set0_pqg(dsa.get(), k.p.get(), k.q.get(), k.g.get())) return FailOpenSsl(), nullptr;
    k.p.release();
    k.q.release();
    k.g.release();
    // A null x is accepted and gives a public-only key.
    if (!DSA_set0_key(dsa.get(), k.y.get(), k.x.get())) return FailOpenSsl(), nullptr;
    k.y.release();
    k.x.release();
    return dsa;
}

bool ComputeRsaCrtExponents(const BIGNUM* d, const BIGNUM* p, const BIGNUM* q, BIGNUM* dmp1, BIGNUM* dmq1) {
    BnCtxPtr ctx(BN_CTX_new());
    BignumPtr t(BN_new());
    if (!ctx || !t) return false;
    // BN_div without a quotient leaves just the remainder. With p = 11, q = 5 and d = 27, dmq1
    // becomes 27 mod 4 = 3 and then dmp1 becomes 27 mod 10 = 7.
    if (!BN_sub(t.get(), q, BN_value_one()) || !BN_div(nullptr, dmq1, d, t.get(), ctx.get())) return FailOpenSsl();
    if (!BN_sub(t.get(), p, BN_value_one()) || !BN_div(nullptr, dmp1, d, t.get(), ctx.get())) return FailOpenSsl();
    return true;
}

bool RsaHasExtraPrimes(const RSA* rsa) { return RSA_get_multi_prime_extra_count(rsa) > 0; }

}  // namespace hvn
