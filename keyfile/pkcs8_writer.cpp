#include "keyfile/pkcs8_writer.h"

#include <openssl/buffer.h>
#include <openssl/crypto.h>
#include <openssl/ec.h>
#include <openssl/objects.h>
#include <openssl/pem.h>

#include <climits>

namespace hvn {

namespace {

using Pkcs8InfoPtr = std::unique_ptr<PKCS8_PRIV_KEY_INFO, OpenSslDeleter<PKCS8_PRIV_KEY_INFO_free>>;

using EcKeyPtr = std::unique_ptr<EC_KEY, OpenSslDeleter<EC_KEY_free>>;

// The PrivateKeyInfo around a private key's DER (taken over on success, cleared when freed).
bool WritePrivateKeyInfo(int algorithm, int parameterType, void* parameter, unsigned char* der, int derLength, BIO* bio) {
    Pkcs8InfoPtr info(PKCS8_PRIV_KEY_INFO_new());
    if (!info || PKCS8_pkey_set0(info.get(), OBJ_nid2obj(algorithm), 0, parameterType, parameter, der, derLength) != 1) {
        OPENSSL_clear_free(der, static_cast<size_t>(derLength));
        return false;
    }
    return PEM_write_bio_PKCS8_PRIV_KEY_INFO(bio, info.get()) == 1;
}

// RFC 8410: the seed in an OCTET STRING inside the key's OCTET STRING.
bool WriteEd25519Pkcs8(const SshKey& key, BIO* bio) {
    unsigned char seed[32];
    size_t seedLength = sizeof seed;
    if (EVP_PKEY_get_raw_private_key(key.Pkey(), seed, &seedLength) != 1 || seedLength != sizeof seed) return false;
    ASN1_OCTET_STRING* inner = ASN1_OCTET_STRING_new();
    const bool set = inner && ASN1_OCTET_STRING_set(inner, seed, sizeof seed) == 1;
    OPENSSL_cleanse(seed, sizeof seed);
    unsigned char* der = nullptr;
    const int derLength = set ? i2d_ASN1_OCTET_STRING(inner, &der) : -1;
    if (inner) ASN1_STRING_clear_free(inner);
    return derLength > 0 && WritePrivateKeyInfo(NID_ED25519, V_ASN1_UNDEF, nullptr, der, derLength, bio);
}

// RFC 5915's ECPrivateKey (public point, no parameters) with the named curve in the algorithm,
// as openssl writes it. A copy of the key carries the flag, so the shared key is left alone.
bool WriteEcPkcs8(const SshKey& key, BIO* bio) {
    EcKeyPtr shared(EVP_PKEY_get1_EC_KEY(key.Pkey()));
    EcKeyPtr ec(shared ? EC_KEY_dup(shared.get()) : nullptr);
    const int curve = ec ? EC_GROUP_get_curve_name(EC_KEY_get0_group(ec.get())) : NID_undef;
    if (curve == NID_undef) return false;
    EC_KEY_set_enc_flags(ec.get(), EC_KEY_get_enc_flags(ec.get()) | EC_PKEY_NO_PARAMETERS);
    unsigned char* der = nullptr;
    const int derLength = i2d_ECPrivateKey(ec.get(), &der);
    return derLength > 0 &&
           WritePrivateKeyInfo(NID_X9_62_id_ecPublicKey, V_ASN1_OBJECT, OBJ_nid2obj(curve), der, derLength, bio);
}

// Unencrypted keys of the newer types through OpenSSL's ASN.1 codec: the generic encoder chain
// costs 90 to 190 us for the same bytes.
bool WritePlainPkcs8(const SshKey& key, BIO* bio) {
    if (key.Type() == KeyType::Ed25519) return WriteEd25519Pkcs8(key, bio);
    if (key.Type() == KeyType::Ecdsa) return WriteEcPkcs8(key, bio);
    return PEM_write_bio_PKCS8PrivateKey(bio, key.Pkey(), nullptr, nullptr, 0, nullptr, nullptr) == 1;
}

}  // namespace

bool AppendPkcs8Pem(const SshKey& key, std::span<const uint8_t> passphrase, CSshBuffer& out) {
    if (!key || passphrase.size() > INT_MAX) return false;
    // Secure memory: the plain text is wiped when the BIO goes.
    BioPtr bio(BIO_new(BIO_s_secmem()));
    if (!bio) return FailOpenSsl();
    const EVP_CIPHER* cipher = passphrase.empty() ? nullptr : EVP_aes_256_cbc();
    const char* pass = passphrase.empty() ? nullptr : reinterpret_cast<const char*>(passphrase.data());
    const bool written = passphrase.empty()
                             ? WritePlainPkcs8(key, bio.get())
                             : PEM_write_bio_PKCS8PrivateKey(bio.get(), key.Pkey(), cipher, pass,
                                                             static_cast<int>(passphrase.size()), nullptr, nullptr) == 1;
    if (!written) return FailOpenSsl();
    BUF_MEM* text = nullptr;
    BIO_get_mem_ptr(bio.get(), &text);
    return text && text->length <= UINT32_MAX && out.Append(text->data, static_cast<uint32_t>(text->length));
}

}  // namespace hvn
