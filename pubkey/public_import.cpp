// PublicKeyLoad: a public key into the slot of its type, from a PEM public key (file or text)
// or an OpenSSH public key line (file only).
#include "component/keys.h"

#include <openssl/crypto.h>
#include <openssl/pem.h>

#include "component/conventions.h"
#include "component/errors.h"
#include "component/key_file_reader.h"
#include "encoding/key_fields.h"
#include "encoding/pem_marker.h"
#include "encoding/ssh_buffer.h"
#include "pubkey/openssh_public_reader.h"

namespace {

// The PEM public key in the bytes, which are the file's or, when no file opened, the name's text.
hvn::EvpPkeyPtr ReadPemPublicKey(const uint8_t* bytes, uint32_t length) {
    hvn::BioPtr source(length <= INT32_MAX ? BIO_new_mem_buf(bytes, static_cast<int>(length)) : nullptr);
    hvn::EvpPkeyPtr key;
    if (source && MayHoldPem(source.get()))
        key.reset(PEM_read_bio_PUBKEY(source.get(), nullptr, nullptr, const_cast<char*>("")));
    // A failed read leaves errors behind that must not surface in a later call.
    hvn::FailOpenSsl();
    return key;
}

}  // namespace

HRESULT CKeys::PublicKeyLoad(BSTR Filename) {
    return GuardedMember([&] {
        if (!Filename || SysStringLen(Filename) == 0) return ReportError(kErrOpenKeyFile);
        const AnsiText name = AnsiText::FromArgument(Filename);
        // The source is read once; a name with a character the code page cannot hold names no file.
        CSshBuffer data;
        const KeyFileRead read = name.lossy() ? KeyFileRead::NotOpened : ReadKeyFile(name.c_str(), data);
        if (read == KeyFileRead::Refused) return ReportError(kErrImportKey);
        const bool fromFile = read == KeyFileRead::Read;
        const auto* text = reinterpret_cast<const uint8_t*>(name.c_str());

        if (hvn::EvpPkeyPtr key = fromFile ? ReadPemPublicKey(data.Ptr(), data.Length())
                                           : ReadPemPublicKey(text, static_cast<uint32_t>(name.size()))) {
            switch (EVP_PKEY_get_base_id(key.get())) {
            case EVP_PKEY_RSA: {
                hvn::RsaPtr rsa(EVP_PKEY_get1_RSA(key.get()));
                if (!rsa) return hvn::FailOpenSsl(), ReportError(kErrImportKey);
                StoreRsa(std::move(rsa));
                return S_OK;
            }
            case EVP_PKEY_DSA: {
                hvn::DsaPtr dsa(EVP_PKEY_get1_DSA(key.get()));
                if (!dsa) return hvn::FailOpenSsl(), ReportError(kErrImportKey);
                // RFC 3279 lets a key inherit p, q and g from elsewhere; alone it is no usable key.
                const hvn::DsaFields f = hvn::GetDsaFields(dsa.get());
                if (!f.p || !f.q || !f.g || !f.y) return ReportError(kErrImportKey);
                StoreDsa(std::move(dsa));
                return S_OK;
            }
            default:
                return ReportError(kErrUnknownKeyFormat);
            }
        }

        // The OpenSSH line is read from a file only.
        if (!fromFile) return ReportError(kErrImportKey);
        hvn::RsaPtr rsa;
        if (ReadOpenSshPublicKey(data, rsa)) {
            StoreRsa(std::move(rsa));
            return S_OK;
        }
        hvn::DsaPtr dsa;
        if (ReadOpenSshPublicKey(data, dsa)) {
            StoreDsa(std::move(dsa));
            return S_OK;
        }
        hvn::FailOpenSsl();
        return ReportError(kErrImportKey);
    });
}
