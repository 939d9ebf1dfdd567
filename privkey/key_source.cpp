/*
 * Turns a file name or key text into one buffer, then tries to parse a private key from it with
 * OpenSSL. ReadKeyData fills the buffer and reports how much of it is key data; ReadOpenSslKey
 * takes that many bytes and tries one format after another until a key comes out.
 */
#include "privkey/key_source.h"
#include "component/key_file_reader.h"
#include "encoding/pem_marker.h"
#include "encoding/ssh_buffer.h"
#include "privkey/pem_private_key.h"
#include "privkey/pkcs12_walk.h"

#include <cstring>

#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>

namespace {

using Pkcs12Ptr = std::unique_ptr<PKCS12, hvn::OpenSslDeleter<PKCS12_free>>;
using X509SigPtr = std::unique_ptr<X509_SIG, hvn::OpenSslDeleter<X509_SIG_free>>;

hvn::EvpPkeyPtr ReadPkcs12(BIO* source, const char* password, int passwordLen) {
    Pkcs12Ptr p12(d2i_PKCS12_bio(source, nullptr));
    hvn::EvpPkeyPtr key;
    // Only the place counts: a key found before the walk stopped is still used.
    if (p12) ReadPkcs12Key(p12.get(), password, passwordLen, &key);
    return key;
}

hvn::EvpPkeyPtr ReadEncryptedPkcs8(BIO* source, const char* password, int passwordLen) {
    X509SigPtr encrypted(d2i_PKCS8_bio(source, nullptr));
    if (!encrypted) return nullptr;
    return KeyFromEncryptedPkcs8(encrypted.get(), password, passwordLen);
}

hvn::EvpPkeyPtr ReadFromSource(BIO* source, const char* password) {
    // The password must not be null; an empty one has length 0.
    const int passwordLen = static_cast<int>(std::strlen(password));
    hvn::EvpPkeyPtr key;
    if (MayHoldPem(source)) key = ReadPemPrivateKey(source, password, static_cast<size_t>(passwordLen));
    if (!key) {
        // The attempt before may have consumed part of the source, so each format starts again
        // from the first byte.
        BIO_seek(source, 0);
        key = ReadPkcs12(source, password, passwordLen);
    }
    if (!key) {
        BIO_seek(source, 0);
        key = ReadEncryptedPkcs8(source, password, passwordLen);
    }
    return key;
}

}  // namespace

hvn::EvpPkeyPtr ReadOpenSslKey(const uint8_t* bytes, uint32_t length, const char* password, bool plainDer) {
    // BIO_new_mem_buf takes an int and treats a negative length as a request to measure a string.
    if (length > static_cast<uint32_t>(INT32_MAX)) return nullptr;
    hvn::BioPtr source(BIO_new_mem_buf(bytes, static_cast<int>(length)));
    hvn::EvpPkeyPtr key;
    if (source) key = ReadFromSource(source.get(), password);
    // The body of a "PRIVATE KEY" block without its armour (openssl pkey -outform DER), through
    // the same checks as the PEM block's.
    if (!key && plainDer) key = KeyFromDecryptedPem(PEM_STRING_PKCS8INF, bytes, static_cast<long>(length));
    // Runs on success too, since formats that failed before the right one may have queued errors.
    hvn::FailOpenSsl();
    return key;
}

bool ReadKeyData(const char* name, bool mayOpen, CSshBuffer& out, uint32_t* openSslLength) {
    // Refused ends the call, while NotOpened makes the name itself the key data.
    const KeyFileRead read = mayOpen ? ReadKeyFile(name, out) : KeyFileRead::NotOpened;
    if (read == KeyFileRead::Refused) return false;
    if (read == KeyFileRead::NotOpened) out.AppendCString(name);
    *openSslLength = out.Length();
    // Added after the length was taken, so OpenSSL does not see it: "abc" gives length 3 in a
    // buffer of 6 bytes.
    if (read == KeyFileRead::NotOpened) out.Append("\r\n", 2);
    const uint8_t zero = 0;
    // Load's own readers count on this last zero when they look for a missing line end.
    out.Append(&zero, 1);
    // One check here covers the appends above.
    return out.Ok();
}
