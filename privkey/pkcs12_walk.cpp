#include "privkey/pkcs12_walk.h"

#include <openssl/objects.h>
#include <openssl/pkcs7.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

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
    if (!enc || !enc->algorithm || !enc->enc_data) return nullptr;
    return static_cast<STACK_OF(PKCS12_SAFEBAG)*>(PKCS12_item_decrypt_d2i_ex(
        enc->algorithm, ASN1_ITEM_rptr(PKCS12_SAFEBAGS), password, passwordLen, enc->enc_data, 1,
        PbeLibraryContext(), nullptr));
}

int KeepKey(hvn::EvpPkeyPtr key, hvn::EvpPkeyPtr* place) {
    if (!key) return 0;
    *place = std::move(key);
    return 1;
}

}  // namespace

// OpenSSL 3.0 builds a whole decoder chain on every EVP_PKCS82PKEY call, which costs more than
// the rest of a PKCS#12 walk; an RSA key is read as its own ASN.1 the way OpenSSL's fallback
// does, and every other type takes the general path.
hvn::EvpPkeyPtr KeyFromPkcs8(const PKCS8_PRIV_KEY_INFO* info) {
    const ASN1_OBJECT* type = nullptr;
    const unsigned char* der = nullptr;
    int derLength = 0;
    if (PKCS8_pkey_get0(&type, &der, &derLength, nullptr, info) && OBJ_obj2nid(type) == NID_rsaEncryption) {
        hvn::RsaPtr rsa(d2i_RSAPrivateKey(nullptr, &der, derLength));
        hvn::EvpPkeyPtr key(EVP_PKEY_new());
        if (!rsa || !key || !EVP_PKEY_assign_RSA(key.get(), rsa.get())) return nullptr;
        rsa.release();  // now owned by key
        return key;
    }
    return hvn::EvpPkeyPtr(EVP_PKCS82PKEY(info));
}

hvn::EvpPkeyPtr KeyFromEncryptedPkcs8(const X509_SIG* encrypted, const char* password, int passwordLen) {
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
