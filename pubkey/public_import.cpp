// PublicKeyLoad: a public key into the slot of its type, from a PEM public key (file or text)
// or an OpenSSH public key line (file only).
#include "component/keys.h"

#include <openssl/crypto.h>
#include <openssl/pem.h>

#include <cstdio>
#include <vector>

#include "component/conventions.h"
#include "component/errors.h"
#include "encoding/pem_marker.h"
#include "encoding/ssh_buffer.h"
#include "pubkey/openssh_public_reader.h"

namespace {

constexpr size_t kReadPiece = 32768;

struct FileCloser {
    void operator()(FILE* f) const noexcept { std::fclose(f); }
};

// The PEM public key in the file of that name or, when no such file opens, in the text itself.
hvn::EvpPkeyPtr ReadPemPublicKey(const char* name) {
    hvn::BioPtr source(BIO_new_file(name, "r"));
    if (!source) source.reset(BIO_new_mem_buf(name, -1));
    hvn::EvpPkeyPtr key;
    if (source && MayHoldPem(source.get()))
        key.reset(PEM_read_bio_PUBKEY(source.get(), nullptr, nullptr, const_cast<char*>("")));
    // A failed open or read leaves errors behind that must not surface in a later call.
    hvn::FailOpenSsl();
    return key;
}

// Every byte of the file, read in binary; a read error ends the reading. False when the file
// cannot be opened or memory ran out.
bool ReadWholeFile(const char* name, CSshBuffer& out) {
    std::unique_ptr<FILE, FileCloser> file(std::fopen(name, "rb"));
    if (!file) return false;
    std::vector<uint8_t> piece(kReadPiece);
    size_t n;
    while ((n = std::fread(piece.data(), 1, piece.size(), file.get())) > 0)
        if (!out.Append(piece.data(), static_cast<uint32_t>(n))) break;  // too big to hold: stop reading
    OPENSSL_cleanse(piece.data(), piece.size());
    return out.Ok();
}

}  // namespace

HRESULT CKeys::PublicKeyLoad(BSTR Filename) {
    return GuardedMember([&] {
        if (!Filename || SysStringLen(Filename) == 0) return ReportError(kErrOpenKeyFile);
        const AnsiText name = AnsiText::FromArgument(Filename);

        if (hvn::EvpPkeyPtr key = ReadPemPublicKey(name.c_str())) {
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
                StoreDsa(std::move(dsa));
                return S_OK;
            }
            default:
                return ReportError(kErrUnknownKeyFormat);
            }
        }

        CSshBuffer data;
        if (!ReadWholeFile(name.c_str(), data)) return ReportError(kErrImportKey);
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
