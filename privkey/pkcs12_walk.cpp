#include "privkey/pkcs12_walk.h"

#include <openssl/asn1.h>
#include <openssl/dsa.h>
#include <openssl/objects.h>
#include <openssl/pkcs7.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include "encoding/key_fields.h"
#include "privkey/key_check.h"
#include "privkey/pbe_context.h"

namespace {

struct Pkcs7StackFree {
    void operator()(STACK_OF(PKCS7) * s) const noexcept { sk_PKCS7_pop_free(s, PKCS7_free); }
};
struct SafeBagStackFree {
    void operator()(STACK_OF(PKCS12_SAFEBAG) * s) const noexcept { sk_PKCS12_SAFEBAG_pop_free(s, PKCS12_SAFEBAG_free); }
};
using AuthSafePtr = std::unique_ptr<STACK_OF(PKCS7), Pkcs7StackFree>;
using SafeBagsPtr = std::unique_ptr<STACK_OF(PKCS12_SAFEBAG), SafeBagStackFree>;
using Pkcs8InfoPtr = std::unique_ptr<PKCS8_PRIV_KEY_INFO, hvn::OpenSslDeleter<PKCS8_PRIV_KEY_INFO_free>>;
using X509Ptr = std::unique_ptr<X509, hvn::OpenSslDeleter<X509_free>>;

int ReadBags(const STACK_OF(PKCS12_SAFEBAG) * bags, const char* password, int passwordLen, hvn::EvpPkeyPtr* place) {
    for (int i = 0; i < sk_PKCS12_SAFEBAG_num(bags); ++i)
        if (!ReadPkcs12Bag(sk_PKCS12_SAFEBAG_value(bags, i), password, passwordLen, place)) return 0;
    return 1;
}

// PKCS12_unpack_p7encdata, but in the context that also knows the legacy ciphers.
STACK_OF(PKCS12_SAFEBAG) * DecryptSafeBags(PKCS7* content, const char* password, int passwordLen) {
    const PKCS7_ENC_CONTENT* enc = content->d.encrypted ? content->d.encrypted->enc_data : nullptr;
    if (!enc || !enc->algorithm || !enc->enc_data || !ChargePbeWork(enc->algorithm)) return nullptr;
    return static_cast<STACK_OF(PKCS12_SAFEBAG)*>(PKCS12_item_decrypt_d2i_ex(
        enc->algorithm, ASN1_ITEM_rptr(PKCS12_SAFEBAGS), password, passwordLen, enc->enc_data, 1,
        PbeLibraryContext(), nullptr));
}

// A DSA PrivateKeyInfo: p, q and g in the algorithm's parameters, x as a non-negative INTEGER,
// and y = g^x mod p computed, as the key holds no public value. Null for anything else.
hvn::DsaPtr DsaFromPkcs8(const X509_ALGOR* algorithm, const unsigned char* der, int derLength) {
    using SecretIntegerPtr = std::unique_ptr<ASN1_INTEGER, hvn::OpenSslDeleter<ASN1_STRING_clear_free>>;
    int parameterType = 0;
    const void* parameters = nullptr;
    X509_ALGOR_get0(nullptr, &parameterType, &parameters, algorithm);
    if (parameterType != V_ASN1_SEQUENCE || !parameters) return nullptr;
    const auto* sequence = static_cast<const ASN1_STRING*>(parameters);
    const unsigned char* p = ASN1_STRING_get0_data(sequence);
    hvn::DsaPtr pqg(d2i_DSAparams(nullptr, &p, ASN1_STRING_length(sequence)));
    SecretIntegerPtr integer(d2i_ASN1_INTEGER(nullptr, &der, derLength));
    if (!pqg || !integer || ASN1_STRING_type(integer.get()) == V_ASN1_NEG_INTEGER) return nullptr;
    const hvn::DsaFields f = hvn::GetDsaFields(pqg.get());
    // A prime no SSH key has would make the power below cost minutes.
    if (BN_num_bits(f.p) > hvn::kMaxDsaPrimeBits || BN_num_bits(f.q) > hvn::kMaxDsaSubprimeBits || !BN_is_odd(f.p))
        return nullptr;
    hvn::DsaNumbers k{hvn::BignumPtr(BN_dup(f.p)), hvn::BignumPtr(BN_dup(f.q)), hvn::BignumPtr(BN_dup(f.g)),
                      hvn::BignumPtr(BN_new()), hvn::BignumPtr(BN_secure_new())};
    hvn::BnCtxPtr ctx(BN_CTX_new());
    if (!k.p || !k.q || !k.g || !k.y || !k.x || !ctx || !ASN1_INTEGER_to_BN(integer.get(), k.x.get())) return nullptr;
    BN_set_flags(k.x.get(), BN_FLG_CONSTTIME);
    if (!BN_mod_exp(k.y.get(), k.g.get(), k.x.get(), k.p.get(), ctx.get())) return nullptr;
    return hvn::MakeDsa(std::move(k));
}

// True when the algorithm's parameters hold a p or q longer than any SSH key's, read without
// arithmetic.
bool DsaPrimeTooLarge(const X509_ALGOR* algorithm) {
    int parameterType = 0;
    const void* parameters = nullptr;
    X509_ALGOR_get0(nullptr, &parameterType, &parameters, algorithm);
    if (parameterType != V_ASN1_SEQUENCE || !parameters) return false;
    const auto* sequence = static_cast<const ASN1_STRING*>(parameters);
    const unsigned char* p = ASN1_STRING_get0_data(sequence);
    hvn::DsaPtr pqg(d2i_DSAparams(nullptr, &p, ASN1_STRING_length(sequence)));
    if (!pqg) return false;
    const hvn::DsaFields f = hvn::GetDsaFields(pqg.get());
    return BN_num_bits(f.p) > hvn::kMaxDsaPrimeBits || BN_num_bits(f.q) > hvn::kMaxDsaSubprimeBits;
}

int KeepKey(hvn::EvpPkeyPtr key, hvn::EvpPkeyPtr* place) {
    if (!key) return 0;
    *place = std::move(key);
    return 1;
}

}  // namespace

// OpenSSL 3.0 builds a whole decoder chain on every EVP_PKCS82PKEY call, which costs more than
// the rest of a PKCS#12 walk; RSA and DSA keys are read as their own ASN.1 the way OpenSSL's
// fallback does, and every other type takes the general path.
hvn::EvpPkeyPtr KeyFromPkcs8(const PKCS8_PRIV_KEY_INFO* info) {
    const ASN1_OBJECT* type = nullptr;
    const unsigned char* der = nullptr;
    int derLength = 0;
    const X509_ALGOR* algorithm = nullptr;
    if (!PKCS8_pkey_get0(&type, &der, &derLength, &algorithm, info)) return hvn::EvpPkeyPtr(EVP_PKCS82PKEY(info));
    const int nid = OBJ_obj2nid(type);
    if (nid == NID_rsaEncryption) {
        hvn::RsaPtr rsa(d2i_RSAPrivateKey(nullptr, &der, derLength));
        hvn::EvpPkeyPtr key(EVP_PKEY_new());
        if (!rsa || !key || !EVP_PKEY_assign_RSA(key.get(), rsa.get())) return nullptr;
        rsa.release();  // now owned by key
        return key;
    }
    if (nid == NID_dsa) {
        // Anything the direct reading does not take goes to the general path, which decides,
        // but for a prime of a size no SSH key has: that path would compute with it.
        if (DsaPrimeTooLarge(algorithm)) return nullptr;
        hvn::DsaPtr dsa = DsaFromPkcs8(algorithm, der, derLength);
        hvn::EvpPkeyPtr key(dsa ? EVP_PKEY_new() : nullptr);
        if (key && EVP_PKEY_assign_DSA(key.get(), dsa.get())) {
            dsa.release();
            return key;
        }
    }
    return hvn::EvpPkeyPtr(EVP_PKCS82PKEY(info));
}

bool Pkcs8DsaPrimeTooLarge(const PKCS8_PRIV_KEY_INFO* info) {
    const ASN1_OBJECT* type = nullptr;
    const X509_ALGOR* algorithm = nullptr;
    return PKCS8_pkey_get0(&type, nullptr, nullptr, &algorithm, info) && OBJ_obj2nid(type) == NID_dsa &&
           DsaPrimeTooLarge(algorithm);
}

hvn::EvpPkeyPtr KeyFromEncryptedPkcs8(const X509_SIG* encrypted, const char* password, int passwordLen) {
    const X509_ALGOR* algorithm = nullptr;
    X509_SIG_get0(encrypted, &algorithm, nullptr);
    if (!ChargePbeWork(algorithm)) return nullptr;
    Pkcs8InfoPtr info(PKCS8_decrypt_ex(encrypted, password, passwordLen, PbeLibraryContext(), nullptr));
    if (!info) return nullptr;
    return KeyFromPkcs8(info.get());
}

int ReadPkcs12Bag(PKCS12_SAFEBAG* bag, const char* password, int passwordLen, hvn::EvpPkeyPtr* place) {
    switch (PKCS12_SAFEBAG_get_nid(bag)) {
    case NID_keyBag: {
        const PKCS8_PRIV_KEY_INFO* info = PKCS12_SAFEBAG_get0_p8inf(bag);
        return KeepKey(info ? KeyFromPkcs8(info) : nullptr, place);
    }
    case NID_pkcs8ShroudedKeyBag: {
        const X509_SIG* shrouded = PKCS12_SAFEBAG_get0_pkcs8(bag);
        const X509_ALGOR* algorithm = nullptr;
        if (shrouded) X509_SIG_get0(shrouded, &algorithm, nullptr);
        if (!ChargePbeWork(algorithm)) return 0;
        Pkcs8InfoPtr info(PKCS12_decrypt_skey_ex(bag, password, passwordLen, PbeLibraryContext(), nullptr));
        if (!info) return 0;
        return KeepKey(KeyFromPkcs8(info.get()), place);
    }
    case NID_certBag:
        if (PKCS12_SAFEBAG_get_bag_nid(bag) == NID_x509Certificate) {
            X509Ptr cert(PKCS12_SAFEBAG_get1_cert(bag));
            if (!cert) return 0;
        }
        return 1;
    case NID_safeContentsBag:
        return ReadBags(PKCS12_SAFEBAG_get0_safes(bag), password, passwordLen, place);
    default:
        return 1;
    }
}

int ReadPkcs12Key(PKCS12* p12, const char* password, int passwordLen, hvn::EvpPkeyPtr* place) {
    AuthSafePtr authSafe(PKCS12_unpack_authsafes(p12));
    if (!authSafe) return 0;
    for (int i = 0; i < sk_PKCS7_num(authSafe.get()); ++i) {
        PKCS7* content = sk_PKCS7_value(authSafe.get(), i);
        SafeBagsPtr bags;
        switch (OBJ_obj2nid(content->type)) {
        case NID_pkcs7_data:
            bags.reset(PKCS12_unpack_p7data(content));
            break;
        case NID_pkcs7_encrypted:
            bags.reset(DecryptSafeBags(content, password, passwordLen));
            break;
        default:
            continue;
        }
        if (!bags) return 0;
        if (!ReadBags(bags.get(), password, passwordLen, place)) return 0;
    }
    return 1;
}
