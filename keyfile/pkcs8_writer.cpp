#include "keyfile/pkcs8_writer.h"

#include <openssl/buffer.h>
#include <openssl/pem.h>

#include <climits>

namespace hvn {

bool AppendPkcs8Pem(const BlobKey& key, std::span<const uint8_t> passphrase, CSshBuffer& out) {
    EvpPkeyPtr pkey(EVP_PKEY_new());
    if (!pkey || passphrase.size() > INT_MAX) return FailOpenSsl();
    const bool assigned = key.rsa ? EVP_PKEY_set1_RSA(pkey.get(), key.rsa.get()) == 1
                                  : key.dsa && EVP_PKEY_set1_DSA(pkey.get(), key.dsa.get()) == 1;
    // Secure memory: the plain text is wiped when the BIO goes.
    BioPtr bio(BIO_new(BIO_s_secmem()));
    if (!assigned || !bio) return FailOpenSsl();
    const EVP_CIPHER* cipher = passphrase.empty() ? nullptr : EVP_aes_256_cbc();
    const char* pass = passphrase.empty() ? nullptr : reinterpret_cast<const char*>(passphrase.data());
    if (PEM_write_bio_PKCS8PrivateKey(bio.get(), pkey.get(), cipher, pass, static_cast<int>(passphrase.size()),
                                      nullptr, nullptr) != 1) {
        return FailOpenSsl();
    }
    BUF_MEM* text = nullptr;
    BIO_get_mem_ptr(bio.get(), &text);
    return text && text->length <= UINT32_MAX && out.Append(text->data, static_cast<uint32_t>(text->length));
}

}  // namespace hvn
