#include "privkey/pem_private_key.h"

#include "encoding/pem_block.h"

#include "privkey/pbe_context.h"
#include "privkey/pem_decrypt.h"
#include "privkey/pkcs12_walk.h"

#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstring>
#include <string_view>

namespace {

using hvn::PemBlock;

constexpr std::string_view kPrivateKeySuffix = " PRIVATE KEY";

bool IsPrivateKeyName(std::string_view name) {
    return name == PEM_STRING_PKCS8INF || name == PEM_STRING_PKCS8 ||
           (name.size() > kPrivateKeySuffix.size() && name.ends_with(kPrivateKeySuffix));
}

bool IsDirectlyReadable(const PemBlock& block) {
    const std::string_view name(block.name);
    return !block.HasHeaderLines() &&
           (name == PEM_STRING_PKCS8INF || name == PEM_STRING_RSA || name == PEM_STRING_DSA);
}

hvn::EvpPkeyPtr FromEncryptedPkcs8(const PemBlock& block, const char* password, size_t passwordLength) {
    using X509SigPtr = std::unique_ptr<X509_SIG, hvn::OpenSslDeleter<X509_SIG_free>>;
    const unsigned char* p = block.body;
    X509SigPtr sig(d2i_X509_SIG(nullptr, &p, block.length));
    if (!sig || passwordLength > INT32_MAX) return nullptr;
    return KeyFromEncryptedPkcs8(sig.get(), password, static_cast<int>(passwordLength));
}

hvn::EvpPkeyPtr FromEncryptedTraditional(PemBlock& block, const char* password, size_t passwordLength) {
    if (!DecryptPemBody(block.header, block.body, &block.length, password, passwordLength)) return nullptr;
    return KeyFromDecryptedPem(block.name, block.body, block.length);
}

}  // namespace

hvn::EvpPkeyPtr KeyFromDecryptedPem(const char* pemName, const unsigned char* der, long length) {
    using Pkcs8InfoPtr = std::unique_ptr<PKCS8_PRIV_KEY_INFO, hvn::OpenSslDeleter<PKCS8_PRIV_KEY_INFO_free>>;
    const std::string_view name(pemName);
    if (name == PEM_STRING_PKCS8INF) {
        Pkcs8InfoPtr info(d2i_PKCS8_PRIV_KEY_INFO(nullptr, &der, length));
        return info ? KeyFromPkcs8(info.get()) : nullptr;
    }
    if (!IsPrivateKeyName(name)) return nullptr;
    const std::string_view type = name.substr(0, name.size() - kPrivateKeySuffix.size());
    hvn::EvpPkeyPtr key(EVP_PKEY_new());
    if (!key) return nullptr;
    // RSA and DSA directly, as OpenSSL's fallback reads them: its decoder chain costs far more.
    if (type == "RSA") {
        hvn::RsaPtr rsa(d2i_RSAPrivateKey(nullptr, &der, length));
        if (!rsa || !EVP_PKEY_assign_RSA(key.get(), rsa.get())) return nullptr;
        rsa.release();  // now owned by key
        return key;
    }
    if (type == "DSA") {
        hvn::DsaPtr dsa(d2i_DSAPrivateKey(nullptr, &der, length));
        if (!dsa || !EVP_PKEY_assign_DSA(key.get(), dsa.get())) return nullptr;
        dsa.release();
        return key;
    }
    const EVP_PKEY_ASN1_METHOD* method = EVP_PKEY_asn1_find_str(nullptr, type.data(), static_cast<int>(type.size()));
    int id = 0;
    if (!method || !EVP_PKEY_asn1_get0_info(&id, nullptr, nullptr, nullptr, nullptr, method)) return nullptr;
    return hvn::EvpPkeyPtr(d2i_PrivateKey_ex(id, nullptr, &der, length, PbeLibraryContext(), nullptr));
}

hvn::EvpPkeyPtr ReadPemPrivateKey(BIO* source, const char* password, size_t passwordLength) {
    PemBlock block;
    while (block.ReadFrom(source)) {
        if (!IsPrivateKeyName(block.name)) continue;
        // The first private key block decides, as it does for OpenSSL's reader.
        if (std::strcmp(block.name, PEM_STRING_PKCS8) == 0) return FromEncryptedPkcs8(block, password, passwordLength);
        if (IsEncryptedPemHeader(block.header)) return FromEncryptedTraditional(block, password, passwordLength);
        // A plain RSA, DSA or PKCS#8 body without header lines is read from the block at hand;
        // anything else, or a body that does not read, goes to OpenSSL's reader, which decides.
        if (IsDirectlyReadable(block)) {
            hvn::EvpPkeyPtr key = KeyFromDecryptedPem(block.name, block.body, block.length);
            if (key) return key;
        }
        block.Release();
        if (BIO_seek(source, 0) != 0) return nullptr;
        // With the password as callback data and no callback, OpenSSL takes the password as the
        // passphrase and never prompts; only unencrypted keys are left for this reader.
        return hvn::EvpPkeyPtr(PEM_read_bio_PrivateKey_ex(source, nullptr, nullptr, const_cast<char*>(password),
                                                          PbeLibraryContext(), nullptr));
    }
    return nullptr;
}
