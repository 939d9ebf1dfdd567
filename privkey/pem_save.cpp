// Save: the key of one slot as ssh-keygen writes its type: RSA, DSA and ECDSA as traditional PEM
// (DES-EDE3-CBC encrypted when a password is given), Ed25519 in OpenSSH's own format (aes256-ctr
// under bcrypt, 16 rounds).
#include "component/conventions.h"
#include "component/errors.h"
#include "component/key_file_writer.h"
#include "component/keys.h"
#include "encoding/key_fields.h"
#include "keyfile/openssh_key.h"
#include "keymodel/ssh_key.h"

#include <sys/stat.h>

#include <cstdio>

#include <openssl/pem.h>

namespace {

// The file holds a private key, so it is readable by its owner only, as ssh-keygen does it.
constexpr mode_t kPrivateFileMode = S_IRUSR | S_IWUSR;

bool WriteOpenSshFile(FILE* file, const hvn::SshKey& key, const AnsiText& password, bool encrypt) {
    CSshBuffer text;
    const std::span<const uint8_t> passphrase = encrypt ? std::span<const uint8_t>(password.bytes(), password.size())
                                                        : std::span<const uint8_t>();
    if (!hvn::openssh::WritePrivateKey(key, key.Comment(), passphrase, {}, text)) return false;
    return std::fwrite(text.Ptr(), 1, text.Length(), file) == text.Length();
}

bool WriteTraditionalPem(FILE* file, const hvn::SshKey& key, const EVP_CIPHER* cipher, unsigned char* pass, int len) {
    hvn::BioPtr out(BIO_new_fp(file, BIO_NOCLOSE));
    return out && PEM_write_bio_PrivateKey_traditional(out.get(), key.Pkey(), cipher, pass, len, nullptr, nullptr) &&
           BIO_flush(out.get()) == 1;
}

}  // namespace

HRESULT CKeys::Save(SSHKeyTypes KeyType, BSTR Filename, VARIANT Password) {
    return GuardedMember([&] {
        const BSTR password = OptionalString(Password);
        const size_t units = PasswordUnits(password);
        if (units > 0 && units < kMinPasswordUnits) return ReportError(kErrPasswordTooShort);

        // Unlike the OpenSSL writer, which would fail late or write a key without its private
        // half, a missing private key is reported as the get properties report it, before the
        // file is created.
        const hvn::SshKey* key = Slot(KeyType);
        if (AdmitsType(KeyType) && !key) return ReportError(kErrKeysNotLoaded);
        if (key && !key->HasPrivate()) return ReportError(kErrPublicKeyOnly);

        const AnsiText name = AnsiText::FromArgument(Filename);
        CKeyFileWriter writer;
        // A name with a character the code page cannot hold names no file ("?" would name another).
        if (name.lossy() || !writer.Open(name.c_str(), kPrivateFileMode, false)) return ReportError(kErrCreateFile);
        FILE* file = writer.Stream();

        const AnsiText text = AnsiText::FromArgument(password);
        const EVP_CIPHER* cipher = units > 0 ? EVP_des_ede3_cbc() : nullptr;
        auto* passBytes = cipher ? const_cast<unsigned char*>(text.bytes()) : nullptr;
        const int passLen = cipher ? static_cast<int>(text.size()) : 0;

        if (!key) {
            // The file was made before the key type was looked at: it stays, empty.
            return ReportError(writer.Commit() ? kErrInvalidKeyType : kErrCreateFile);
        }
        int written = 0;
        if (KeyType == RSAkey) {
            written = PEM_write_RSAPrivateKey(file, RsaSlot(), cipher, passBytes, passLen, nullptr, nullptr);
        } else if (KeyType == DSAkey) {
            written = PEM_write_DSAPrivateKey(file, DsaSlot(), cipher, passBytes, passLen, nullptr, nullptr);
        } else if (key->Type() == hvn::KeyType::Ed25519) {
            written = WriteOpenSshFile(file, *key, text, units > 0);
        } else {
            written = WriteTraditionalPem(file, *key, cipher, passBytes, passLen);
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
