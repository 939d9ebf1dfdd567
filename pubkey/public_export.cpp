// The public half of a slot's key handed out: the blob itself, the OpenSSH, SSH2 and SSH1 texts
// and the PEM public key file.
#include "component/keys.h"

#include <openssl/crypto.h>
#include <openssl/pem.h>

#include <cstdio>
#include <string>
#include <vector>

#include "component/conventions.h"
#include "component/errors.h"
#include "component/key_file_writer.h"
#include "encoding/base64.h"
#include "encoding/key_fields.h"
#include "encoding/ssh_buffer.h"
#include "keymodel/ssh_key.h"

namespace {

// A public key file is for everyone to read, as fopen would have made it.
constexpr mode_t kPublicFileMode = 0644;

struct OpenSslTextDeleter {
    void operator()(char* p) const noexcept { OPENSSL_free(p); }
};
using OpenSslText = std::unique_ptr<char, OpenSslTextDeleter>;

// Appends " " and the decimal form of bn; false when OpenSSL cannot convert it.
bool AppendDecimal(std::string& text, const BIGNUM* bn) {
    if (!bn) return false;
    OpenSslText decimal(BN_bn2dec(bn));
    if (!decimal) return hvn::FailOpenSsl();
    text += ' ';
    text += decimal.get();
    return true;
}

}  // namespace

HRESULT CKeys::WritePublicBlob(SSHKeyTypes keyType, CSshBuffer& out) {
    const hvn::SshKey* key = Slot(keyType);
    if (!key) return ReportError(kErrInvalidKeyType);
    return key->AppendPublicBlob(out) ? S_OK : E_OUTOFMEMORY;
}

HRESULT CKeys::get_PublicKey(SSHKeyTypes KeyType, BSTR* pVal) {
    return GuardedMember([&] {
        CSshBuffer blob;
        HRESULT hr = WritePublicBlob(KeyType, blob);
        if (FAILED(hr)) return hr;
        // A string the code page cannot carry would hand the caller other bytes than the key's.
        if (!CodePageCarries(blob.Ptr(), blob.Length())) return ReportError(kErrCodePage);
        return StoreByteStringResult(blob.Ptr(), blob.Length(), pVal);
    });
}

HRESULT CKeys::get_PublicKeyData(SSHKeyTypes KeyType, SAFEARRAY** ret) {
    return GuardedMember([&] {
        CSshBuffer blob;
        HRESULT hr = WritePublicBlob(KeyType, blob);
        if (FAILED(hr)) return hr;
        SAFEARRAY* array = MakeByteArray(blob.Ptr(), blob.Length(), 1);
        if (!array) return E_FAIL;
        if (ret)
            *ret = array;
        else
            SafeArrayDestroy(array);
        return S_OK;
    });
}

HRESULT CKeys::get_PublicKeyOpenSSH(SSHKeyTypes KeyType, BSTR* pVal) {
    return GuardedMember([&] {
        CSshBuffer blob;
        HRESULT hr = WritePublicBlob(KeyType, blob);
        if (FAILED(hr)) return hr;
        std::vector<char> encoded(Base64EncodedLength(blob.Length()) + 1, '\0');
        if (Base64Encode(blob.Ptr(), blob.Length(), encoded.data(), static_cast<uint32_t>(encoded.size())) < 0)
            return E_UNEXPECTED;  // the scratch area is sized for exactly this blob
        std::string text = Slot(KeyType)->SshName();
        text += ' ';
        text += encoded.data();
        return StoreTextResult(text.c_str(), pVal);
    });
}

HRESULT CKeys::get_PublicKeySSH(SSHKeyTypes KeyType, BSTR* pVal) {
    return GuardedMember([&] {
        CSshBuffer blob;
        HRESULT hr = WritePublicBlob(KeyType, blob);
        if (FAILED(hr)) return hr;
        std::vector<char> lines(Base64LinesLength(blob.Length()), '\0');
        Base64EncodeLines(lines.data(), blob.Ptr(), blob.Length());
        std::string text = "---- BEGIN SSH2 PUBLIC KEY ----\r\n";
        text.append(lines.data(), lines.size());
        text += "---- END SSH2 PUBLIC KEY ----\r\n";
        return StoreTextResult(text.c_str(), pVal);
    });
}

HRESULT CKeys::get_PublicKeyRSA1(BSTR* pVal) {
    return GuardedMember([&] {
        if (!RsaSlot()) return ReportError(kErrInvalidKeyType);
        const hvn::RsaFields rsa = hvn::GetRsaFields(RsaSlot());
        std::string text = std::to_string(static_cast<unsigned>(BN_num_bits(rsa.n)));
        if (!AppendDecimal(text, rsa.e) || !AppendDecimal(text, rsa.n)) return ReportError(kErrInvalidKeyType);
        return StoreTextResult(text.c_str(), pVal);
    });
}

HRESULT CKeys::PublicKeySave(SSHKeyTypes KeyType, BSTR Filename) {
    return GuardedMember([&] {
        const AnsiText path = AnsiText::FromArgument(Filename);
        if (!AdmitsType(KeyType)) return ReportError(kErrInvalidKeyType);
        // Checked before the file is opened: a failed call must not truncate the caller's file.
        const hvn::SshKey* key = Slot(KeyType);
        if (!key) return ReportError(kErrWriteKey);

        CKeyFileWriter writer;
        // A name with a character the code page cannot hold names no file ("?" would name another).
        if (path.lossy() || !writer.Open(path.c_str(), kPublicFileMode, true)) return ReportError(kErrCreateFile);
        FILE* file = writer.Stream();
        int written = 0;
        if (KeyType == RSAkey) {
            written = PEM_write_RSA_PUBKEY(file, RsaSlot());
        } else if (KeyType == DSAkey) {
            written = PEM_write_DSA_PUBKEY(file, DsaSlot());
        } else {
            written = PEM_write_PUBKEY(file, key->Pkey());
        }
        if (!written) {
            hvn::FailOpenSsl();
            return ReportError(kErrWriteKey);
        }
        // A failed flush at close loses the key as surely as a failed write.
        if (!writer.Commit()) return ReportError(writer.PlacingFailed() ? kErrCreateFile : kErrWriteKey);
        return S_OK;
    });
}
