// Save: the key of one slot as traditional PEM, DES-EDE3-CBC encrypted when a password is given.
#include "component/conventions.h"
#include "component/errors.h"
#include "component/key_file_writer.h"
#include "component/keys.h"
#include "encoding/key_fields.h"

#include <sys/stat.h>

#include <cstdio>

#include <openssl/pem.h>

namespace {

constexpr size_t kMinPasswordUnits = 4;

// UTF-16 units of the password up to its first zero character, the part that becomes the password.
size_t PasswordUnits(BSTR password) {
    size_t n = 0;
    if (password)
        while (password[n] != 0) ++n;
    return n;
}

// The file holds a private key, so it is readable by its owner only, as ssh-keygen does it.
constexpr mode_t kPrivateFileMode = S_IRUSR | S_IWUSR;

}  // namespace

HRESULT CKeys::Save(SSHKeyTypes KeyType, BSTR Filename, VARIANT Password) {
    return GuardedMember([&] {
        const BSTR password = OptionalString(Password);
        const size_t units = PasswordUnits(password);
        if (units > 0 && units < kMinPasswordUnits) return ReportError(kErrPasswordTooShort);

        // Unlike the OpenSSL writer, which would fail late or write a key without its private
        // half, a missing private key is reported as the get properties report it, before the
        // file is created.
        if (KeyType == RSAkey && !RsaSlot()) return ReportError(kErrKeysNotLoaded);
        if (KeyType == DSAkey && !DsaSlot()) return ReportError(kErrKeysNotLoaded);
        if (KeyType == RSAkey && !hvn::RsaHasPrivate(RsaSlot())) return ReportError(kErrPublicKeyOnly);
        if (KeyType == DSAkey && !hvn::DsaHasPrivate(DsaSlot())) return ReportError(kErrPublicKeyOnly);

        const AnsiText name = AnsiText::FromArgument(Filename);
        CKeyFileWriter writer;
        // A name with a character the code page cannot hold names no file ("?" would name another).
        if (name.lossy() || !writer.Open(name.c_str(), kPrivateFileMode, false)) return ReportError(kErrCreateFile);
        FILE* file = writer.Stream();

        const AnsiText text = AnsiText::FromArgument(password);
        const EVP_CIPHER* cipher = units > 0 ? EVP_des_ede3_cbc() : nullptr;
        auto* passBytes = cipher ? const_cast<unsigned char*>(text.bytes()) : nullptr;
        const int passLen = cipher ? static_cast<int>(text.size()) : 0;

        int written = 0;
        if (KeyType == RSAkey) {
            written = PEM_write_RSAPrivateKey(file, RsaSlot(), cipher, passBytes, passLen, nullptr, nullptr);
        } else if (KeyType == DSAkey) {
            written = PEM_write_DSAPrivateKey(file, DsaSlot(), cipher, passBytes, passLen, nullptr, nullptr);
        } else {
            // The file was made before the key type was looked at: it stays, empty.
            return ReportError(writer.Commit() ? kErrInvalidKeyType : kErrCreateFile);
        }
        if (!written) {
            hvn::FailOpenSsl();
            return ReportError(kErrWriteKey);
        }
        // A write that only fails when the stream is flushed is a failed write too.
        if (!writer.Commit()) return ReportError(writer.PlacingFailed() ? kErrCreateFile : kErrWriteKey);
        return S_OK;
    });
}
