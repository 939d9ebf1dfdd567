#include "privkey/pem_private_key.h"

#include "encoding/key_fields.h"
#include "encoding/pem_block.h"

#include "privkey/pbe_context.h"
#include "privkey/pem_decrypt.h"
#include "privkey/pkcs12_walk.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstring>
#include <initializer_list>
#include <string_view>

namespace {

using hvn::PemBlock;

constexpr std::string_view kPrivateKeySuffix = " PRIVATE KEY";
constexpr size_t kShortestHeader = 10;  // "Proc-Type:"

// OpenSSH's own format is no key OpenSSL's reader knows: passed over here, so its slow decoder
// chain is not set up for it, and left to the OpenSSH reader.
bool IsPrivateKeyName(std::string_view name) {
    return name == PEM_STRING_PKCS8INF || name == PEM_STRING_PKCS8 ||
           (name.size() > kPrivateKeySuffix.size() && name.ends_with(kPrivateKeySuffix) &&
            name != "OPENSSH PRIVATE KEY");
}

bool IsDirectlyReadable(const PemBlock& block) {
    const std::string_view name(block.name);
    return !block.HasHeaderLines() &&
           (name == PEM_STRING_PKCS8INF || name == PEM_STRING_RSA || name == PEM_STRING_DSA);
}

hvn::EvpPkeyPtr FromEncryptedPkcs8(const PemBlock& block, const char* password, size_t passwordLength) {
    using X509SigPtr = std::unique_ptr<X509_SIG, hvn::OpenSslDeleter<X509_SIG_free>>;
    // OpenSSL's reader takes a header of more than "Proc-Type:" for a traditional encryption,
    // which no writer puts on this block: refused, as there.
    if (block.header && std::strlen(block.header) > kShortestHeader) return nullptr;
    const unsigned char* p = block.body;
    X509SigPtr sig(d2i_X509_SIG(nullptr, &p, block.length));
    // A plain PrivateKeyInfo under this label is read as it is, as OpenSSL's reader reads it.
    if (!sig) return KeyFromDecryptedPem(PEM_STRING_PKCS8INF, block.body, block.length);
    if (passwordLength > INT32_MAX) return nullptr;
    return KeyFromEncryptedPkcs8(sig.get(), password, static_cast<int>(passwordLength));
}

// A DSA PrivateKeyInfo of a prime no SSH key has: OpenSSL's reader would compute its y.
bool TooLargeToCompute(const PemBlock& block) {
    using Pkcs8InfoPtr = std::unique_ptr<PKCS8_PRIV_KEY_INFO, hvn::OpenSslDeleter<PKCS8_PRIV_KEY_INFO_free>>;
    if (std::strcmp(block.name, PEM_STRING_PKCS8INF) != 0) return false;
    const unsigned char* der = block.body;
    Pkcs8InfoPtr info(d2i_PKCS8_PRIV_KEY_INFO(nullptr, &der, block.length));
    return info && Pkcs8DsaPrimeTooLarge(info.get());
}

// Numbers DER can carry but no key has; OpenSSL's own decoders refuse them.
bool HasNegative(std::initializer_list<const BIGNUM*> numbers) {
    for (const BIGNUM* n : numbers)
        if (n && BN_is_negative(n)) return true;
    return false;
}

// OpenSSL's reader of a source, for what the fast path does not read. It is given the password
// only where no ENCRYPTED PRIVATE KEY block could make it run PBKDF2 or scrypt outside the
// Load's budget; a traditional encryption costs one MD5.
hvn::EvpPkeyPtr ReadWithOpenSsl(BIO* source, const char* password) {
    char* text = nullptr;
    const long length = BIO_seek(source, 0) == 0 ? BIO_get_mem_data(source, &text) : -1;
    if (length < 0) return nullptr;
    const std::string_view all(text, static_cast<size_t>(length));
    const bool mayDerive = all.find("ENCRYPTED PRIVATE KEY") == std::string_view::npos;
    pem_password_cb* refuse = [](char*, int, int, void*) { return -1; };
    ERR_clear_error();
    return hvn::EvpPkeyPtr(PEM_read_bio_PrivateKey_ex(source, nullptr, mayDerive ? nullptr : refuse,
                                                      mayDerive ? const_cast<char*>(password) : nullptr,
                                                      PbeLibraryContext(), nullptr));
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
    // What they do not take goes to the general decoder below, which decides.
    if (type == "RSA") {
        const unsigned char* p = der;
        hvn::RsaPtr rsa(d2i_RSAPrivateKey(nullptr, &p, length));
        const hvn::RsaFields f = rsa ? hvn::GetRsaFields(rsa.get()) : hvn::RsaFields{};
        if (rsa && !HasNegative({f.n, f.e, f.d, f.p, f.q, f.dmp1, f.dmq1, f.iqmp}) &&
            EVP_PKEY_assign_RSA(key.get(), rsa.get())) {
            rsa.release();  // now owned by key
            return key;
        }
    }
    if (type == "DSA") {
        const unsigned char* p = der;
        hvn::DsaPtr dsa(d2i_DSAPrivateKey(nullptr, &p, length));
        const hvn::DsaFields f = dsa ? hvn::GetDsaFields(dsa.get()) : hvn::DsaFields{};
        if (dsa && !HasNegative({f.p, f.q, f.g, f.y, f.x}) && EVP_PKEY_assign_DSA(key.get(), dsa.get())) {
            dsa.release();
            return key;
        }
    }
    ERR_clear_error();
    const EVP_PKEY_ASN1_METHOD* method = EVP_PKEY_asn1_find_str(nullptr, type.data(), static_cast<int>(type.size()));
    int id = 0;
    if (!method || !EVP_PKEY_asn1_get0_info(&id, nullptr, nullptr, nullptr, nullptr, method)) return nullptr;
    return hvn::EvpPkeyPtr(d2i_PrivateKey_ex(id, nullptr, &der, length, PbeLibraryContext(), nullptr));
}

hvn::EvpPkeyPtr ReadPemPrivateKey(BIO* source, const char* password, size_t passwordLength) {
    PemBlock block;
    ERR_clear_error();
    while (block.ReadFrom(source)) {
        if (!IsPrivateKeyName(block.name)) continue;
        // The first private key block decides, as it does for OpenSSL's reader.
        if (std::strcmp(block.name, PEM_STRING_PKCS8) == 0) return FromEncryptedPkcs8(block, password, passwordLength);
        if (IsEncryptedPemHeader(block.header)) return FromEncryptedTraditional(block, password, passwordLength);
        // A plain RSA, DSA or PKCS#8 body without header lines is read from the block at hand;
        // anything else, or a body that does not read, goes to OpenSSL's reader, which decides.
        if (IsDirectlyReadable(block)) {
            hvn::EvpPkeyPtr key = KeyFromDecryptedPem(block.name, block.body, block.length);
            if (key || TooLargeToCompute(block)) return key;
        }
        block.Release();
        return ReadWithOpenSsl(source, password);
    }
    // Text that is no block (a damaged END line, a PGP armour) stops this scan but not
    // OpenSSL's reader, which may find a key after it; the end of the text stops both.
    if (ERR_GET_REASON(ERR_peek_last_error()) == PEM_R_NO_START_LINE) return nullptr;
    block.Release();
    return ReadWithOpenSsl(source, password);
}
