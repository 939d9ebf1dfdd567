#include "privkey/key_check.h"

#include "encoding/key_fields.h"

#include <openssl/bn.h>
#include <openssl/err.h>

namespace hvn {
namespace {

bool Positive(const BIGNUM* b) { return b && !BN_is_negative(b) && !BN_is_zero(b); }

bool Equal(const BIGNUM* a, const BIGNUM* b) { return BN_cmp(a, b) == 0; }

bool RsaPrivateConsistent(const RsaFields& k) {
    if (!Positive(k.d) || BN_cmp(k.d, k.n) >= 0) return false;
    // A d without its factors (XML may carry one) has no CRT value to give them away; checking
    // it would take two powers of the modulus' size (seconds at 16384 bits), so it is taken.
    if (!k.p && !k.q && !k.dmp1 && !k.dmq1 && !k.iqmp) return true;
    if (!Positive(k.p) || !Positive(k.q) || BN_is_one(k.p) || BN_is_one(k.q)) return false;
    const bool crt = k.dmp1 || k.dmq1 || k.iqmp;
    if (crt && (!Positive(k.dmp1) || !Positive(k.dmq1) || !Positive(k.iqmp) || BN_cmp(k.iqmp, k.p) >= 0)) return false;
    BnCtxPtr ctx(BN_CTX_new());
    BignumPtr t(BN_new()), p1(BN_new()), q1(BN_new());
    if (!ctx || !t || !p1 || !q1) return false;
    // Secret values pass through t: it is cleared when it goes.
    BN_set_flags(t.get(), BN_FLG_CONSTTIME);
    // e d = 1 mod lambda(n) = lcm(p - 1, q - 1) exactly when e d = 1 both mod p - 1 and mod q - 1:
    // that spares the gcd, whose constant-time form was most of a Load's time.
    bool ok = BN_mul(t.get(), k.p, k.q, ctx.get()) && Equal(t.get(), k.n) && BN_sub(p1.get(), k.p, BN_value_one()) &&
              BN_sub(q1.get(), k.q, BN_value_one()) && BN_mod_mul(t.get(), k.e, k.d, p1.get(), ctx.get()) &&
              BN_is_one(t.get()) && BN_mod_mul(t.get(), k.e, k.d, q1.get(), ctx.get()) && BN_is_one(t.get());
    if (ok && crt) {
        ok = BN_mod(t.get(), k.d, p1.get(), ctx.get()) && Equal(t.get(), k.dmp1) &&
             BN_mod(t.get(), k.d, q1.get(), ctx.get()) && Equal(t.get(), k.dmq1) &&
             BN_mod_mul(t.get(), k.iqmp, k.q, k.p, ctx.get()) && BN_is_one(t.get());
    }
    BN_clear(t.get());
    return ok;
}

bool DsaPrivateConsistent(const DsaFields& k, DsaPower power) {
    if (!Positive(k.x) || BN_cmp(k.x, k.q) >= 0) return false;
    BnCtxPtr ctx(BN_CTX_new());
    BignumPtr t(BN_new()), x(BN_dup(k.x));
    if (!ctx || !t || !x) return false;
    BN_set_flags(x.get(), BN_FLG_CONSTTIME);
    // q | p - 1 first: it costs one division, the power one exponentiation.
    if (!BN_sub(t.get(), k.p, BN_value_one()) || !BN_mod(t.get(), t.get(), k.q, ctx.get()) || !BN_is_zero(t.get()))
        return false;
    return power == DsaPower::Known || (BN_mod_exp(t.get(), k.g, x.get(), k.p, ctx.get()) && Equal(t.get(), k.y));
}

}  // namespace

bool RsaSizesAcceptable(const BIGNUM* n, const BIGNUM* e) {
    return Positive(n) && Positive(e) && BN_num_bits(n) <= kMaxRsaModulusBits && BN_is_odd(n) && BN_cmp(e, n) < 0;
}

bool DsaSizesAcceptable(const BIGNUM* p, const BIGNUM* q, const BIGNUM* g, const BIGNUM* y) {
    return Positive(p) && Positive(q) && Positive(g) && Positive(y) && BN_num_bits(p) <= kMaxDsaPrimeBits &&
           BN_num_bits(q) <= kMaxDsaSubprimeBits &&
           BN_is_odd(p) && !BN_is_one(p) && BN_cmp(q, p) < 0 && BN_cmp(g, p) < 0 && BN_cmp(y, p) < 0;
}

bool RsaKeyAcceptable(const RSA* rsa) {
    if (!rsa) return false;
    const RsaFields k = GetRsaFields(rsa);
    if (!RsaSizesAcceptable(k.n, k.e)) return false;
    if (!k.d) return true;
    if (RsaHasExtraPrimes(rsa)) {
        const bool ok = RSA_check_key(rsa) == 1;
        ERR_clear_error();
        return ok;
    }
    return RsaPrivateConsistent(k);
}

bool DsaKeyAcceptable(const DSA* dsa, DsaPower power) {
    if (!dsa) return false;
    const DsaFields k = GetDsaFields(dsa);
    if (!DsaSizesAcceptable(k.p, k.q, k.g, k.y)) return false;
    return !k.x || DsaPrivateConsistent(k, power);
}

bool KeyAcceptable(const SshKey& key) {
    if (!key) return false;
    if (const RSA* rsa = key.Rsa()) return RsaKeyAcceptable(rsa);
    if (const DSA* dsa = key.Dsa()) return DsaKeyAcceptable(dsa);
    return !key.HasPrivate() || key.CheckPrivate();
}

}  // namespace hvn
