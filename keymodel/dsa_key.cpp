// ssh-dss: public p q g y; private p q g y x; PuTTY's private part x.
#include "encoding/key_fields.h"
#include "encoding/ssh_fields.h"
#include "keymodel/key_type_ops.h"

namespace hvn::keymodel {
namespace {

// Borrowed: the DSA object still belongs to key and must not be freed or outlive it.
const DSA* DsaOf(const EVP_PKEY* key) { return EVP_PKEY_get0_DSA(key); }

bool AppendPublic(const EVP_PKEY* key, CSshBuffer& out) {
    const DsaFields f = GetDsaFields(DsaOf(key));
    return PutNumbers(out, {f.p, f.q, f.g, f.y});
}

// The public numbers are read as OpenSSH reads them; the private key file's numbers as they
// always were (its public blob, compared with these, is held to the stricter form).
EvpPkeyPtr ReadNumbers(CSshBuffer& in, bool withPrivate) {
    // All five numbers are allocated up front, for both forms. In either form p, q, g and y come
    // first, and x follows only in the private one.
    DsaNumbers k = DsaNumbers::Zeroed();
    if (!k.p || !k.q || !k.g || !k.y || !k.x) return nullptr;
    const bool read = withPrivate ? GetNonEmptyBignums(in, {k.p.get(), k.q.get(), k.g.get(), k.y.get()})
                                  : GetPositiveNumbers(in, {k.p.get(), k.q.get(), k.g.get(), k.y.get()});
    if (!read) return nullptr;
    // x is dropped rather than left at zero, so the key made from a public blob has no private
    // number at all.
    if (!withPrivate)
        k.x.reset();
    else if (!GetNonEmptyBignums(in, {k.x.get()}))
        return nullptr;
    return WrapDsa(MakeDsa(std::move(k)));
}

EvpPkeyPtr ParsePublic(const KeyTypeInfo&, CSshBuffer& in) { return ReadNumbers(in, false); }

bool AppendPrivate(const EVP_PKEY* key, CSshBuffer& out) {
    const DsaFields f = GetDsaFields(DsaOf(key));
    // A key without x makes PutNumbers return false.
    return PutNumbers(out, {f.p, f.q, f.g, f.y, f.x});
}

EvpPkeyPtr ParsePrivate(const KeyTypeInfo&, CSshBuffer& in) { return ReadNumbers(in, true); }

bool AppendPutty(const EVP_PKEY* key, CSshBuffer& out) { return PutNumbers(out, {GetDsaFields(DsaOf(key)).x}); }

EvpPkeyPtr ParsePutty(const EVP_PKEY* publicHalf, CSshBuffer& in) {
    const DsaFields pub = GetDsaFields(DsaOf(publicHalf));
    DsaNumbers k = DsaNumbers::Zeroed();
    if (!pub.p || !pub.q || !pub.g || !pub.y || !k.p || !k.q || !k.g || !k.y || !k.x) return nullptr;
    // The numbers in pub belong to publicHalf, while k gives its own away to MakeDsa, hence the
    // copies. Only x comes from the file; comparing it with y is the work of CheckPrivate.
    if (!BN_copy(k.p.get(), pub.p) || !BN_copy(k.q.get(), pub.q) || !BN_copy(k.g.get(), pub.g) ||
        !BN_copy(k.y.get(), pub.y) || !GetNonEmptyBignums(in, {k.x.get()})) {
        return nullptr;
    }
    return WrapDsa(MakeDsa(std::move(k)));
}

int Bits(const EVP_PKEY* key) {
    // The size of a DSA key is that of its modulus p; -1 means there is none.
    const BIGNUM* p = GetDsaFields(DsaOf(key)).p;
    return p ? BN_num_bits(p) : -1;
}

bool HasPrivate(const EVP_PKEY* key) { return DsaHasPrivate(DsaOf(key)); }

// y = g^x mod p.
bool CheckPrivate(const EVP_PKEY* key) {
    const DsaFields f = GetDsaFields(DsaOf(key));
    if (!f.p || !f.g || !f.y || !f.x) return false;
    // x is duplicated because the constant-time flag has to be set on it and the key's own number
    // is const. The flag keeps the timing of the exponentiation from depending on x.
    BignumPtr y(BN_new()), x(BN_dup(f.x));
    BnCtxPtr ctx(BN_CTX_new());
    if (!y || !x || !ctx) return false;
    BN_set_flags(x.get(), BN_FLG_CONSTTIME);
    if (!BN_mod_exp(y.get(), f.g, x.get(), f.p, ctx.get())) return FailOpenSsl();
    // With p = 23, g = 4 and x = 3, y must be 64 mod 23 = 18. A mismatch is a plain false, whereas
    // failed arithmetic goes through FailOpenSsl.
    return BN_cmp(y.get(), f.y) == 0;
}

EvpPkeyPtr Generate(const KeyTypeInfo&, int bits) {
    DsaPtr dsa(DSA_new());
    if (!dsa) return nullptr;
    // The parameters p, q and g must exist before DSA_generate_key can pick x and compute y from
    // them.
    if (!DSA_generate_parameters_ex(dsa.get(), bits, nullptr, 0, nullptr, nullptr, nullptr))
        return FailOpenSsl(), nullptr;
    if (!DSA_generate_key(dsa.get())) return FailOpenSsl(), nullptr;
    return WrapDsa(std::move(dsa));
}

}  // namespace

// Matched by position. AppendPublic, AppendPrivate and AppendPutty have the same signature, so the
// compiler would not notice two of them swapped.
const KeyTypeOps kDsaOps = {AppendPublic, ParsePublic, AppendPrivate, ParsePrivate, AppendPutty,
                            ParsePutty,   Bits,        HasPrivate,    CheckPrivate, Generate};

}  // namespace hvn::keymodel
