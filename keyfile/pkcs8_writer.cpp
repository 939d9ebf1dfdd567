#include "keyfile/pkcs8_writer.h"

#include <openssl/buffer.h>
#include <openssl/pem.h>

#include <climits>

namespace hvn {

bool AppendPkcs8Pem(const SshKey& key, std::span<const uint8_t> passphrase, CSshBuffer& out) {
    if (!key || passphrase.size() > INT_MAX) return false;
    // Secure memory: the plain text is wiped when the BIO goes.
    BioPtr bio(BIO_new(BIO_s_secmem()));
    if (!bio) return FailOpenSsl();
    const EVP_CIPHER* cipher = passphrase.empty() ? nullptr : EVP_aes_256_cbc();
    const char* pass = passphrase.empty() ? nullptr : reinterpret_cast<const char*>(passphrase.data());
    if (PEM_write_bio_PKCS8PrivateKey(bio.get(), key.Pkey(), cipher, pass, static_cast<int>(passphrase.size()),
                                      nullptr, nullptr) != 1) {
        return FailOpenSsl();
    }
    BUF_MEM* text = nullptr;
    BIO_get_mem_ptr(bio.get(), &text);
    return text && text->length <= UINT32_MAX && out.Append(text->data, static_cast<uint32_t>(text->length));
}

}  // namespace hvn
