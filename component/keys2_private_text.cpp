// The IKeys2 members of DISPID 23 and 24: the private key in a format named by the caller, as a
// file (SaveAs, by Save's write rule) or as text (PrivateKeyText). Both build the same bytes.
#include <strings.h>
#include <sys/stat.h>

#include <cstdio>

#include "component/conventions.h"
#include "component/errors.h"
#include "component/key_file_writer.h"
#include "component/keys.h"
#include "encoding/openssl_owners.h"
#include "encoding/ssh_buffer.h"
#include "keyfile/openssh_key.h"
#include "keyfile/pkcs8_writer.h"
#include "keyfile/putty_writer.h"
#include "keymodel/ssh_key.h"

#include <openssl/ec.h>
#include <openssl/pem.h>

namespace {

enum class PrivateFormat { OpenSsh, Ppk, Ppk2, Pkcs8, Pem };

struct FormatName {
    const char* name;
    PrivateFormat format;
};

constexpr FormatName kFormats[] = {
    {"openssh", PrivateFormat::OpenSsh}, {"ppk", PrivateFormat::Ppk}, {"ppk2", PrivateFormat::Ppk2},
    {"pkcs8", PrivateFormat::Pkcs8},     {"pem", PrivateFormat::Pem},
};

bool FindFormat(BSTR given, PrivateFormat& out) {
    const AnsiText name = AnsiText::FromArgument(given);
    for (const FormatName& f : kFormats) {
        if (strcasecmp(name.c_str(), f.name) == 0) {
            out = f.format;
            return true;
        }
    }
    return false;
}

// Traditional PEM has a form for RSA, DSA and EC keys only ("EC PRIVATE KEY", RFC 5915).
bool HasForm(const hvn::SshKey& key, PrivateFormat format) {
    return format != PrivateFormat::Pem || key.Type() != hvn::KeyType::Ed25519;
}

using EcKeyPtr = std::unique_ptr<EC_KEY, hvn::OpenSslDeleter<EC_KEY_free>>;

// As Save writes it: DES-EDE3-CBC when there is a passphrase. Through the per-type PEM writers,
// which cost a fifth of the generic traditional writer; in secure memory, since the plain form
// is the key's numbers.
bool WriteTraditionalPem(const hvn::SshKey& key, const EVP_CIPHER* cipher, unsigned char* pass, int passLength,
                         BIO* bio) {
    switch (key.Type()) {
    case hvn::KeyType::Rsa:
        return PEM_write_bio_RSAPrivateKey(bio, const_cast<RSA*>(key.Rsa()), cipher, pass, passLength, nullptr, nullptr) == 1;
    case hvn::KeyType::Dsa:
        return PEM_write_bio_DSAPrivateKey(bio, const_cast<DSA*>(key.Dsa()), cipher, pass, passLength, nullptr, nullptr) == 1;
    case hvn::KeyType::Ecdsa: {
        EcKeyPtr ec(EVP_PKEY_get1_EC_KEY(key.Pkey()));
        return ec && PEM_write_bio_ECPrivateKey(bio, ec.get(), cipher, pass, passLength, nullptr, nullptr) == 1;
    }
    case hvn::KeyType::Ed25519: break;
    }
    return false;
}

bool AppendTraditionalPem(const hvn::SshKey& key, std::span<const uint8_t> passphrase, CSshBuffer& out) {
    hvn::BioPtr bio(BIO_new(BIO_s_secmem()));
    if (!bio) return hvn::FailOpenSsl();
    const EVP_CIPHER* cipher = passphrase.empty() ? nullptr : EVP_des_ede3_cbc();
    auto* pass = cipher ? const_cast<unsigned char*>(passphrase.data()) : nullptr;
    if (!WriteTraditionalPem(key, cipher, pass, static_cast<int>(passphrase.size()), bio.get())) return hvn::FailOpenSsl();
    char* data = nullptr;
    const long n = BIO_get_mem_data(bio.get(), &data);
    return n > 0 && out.Append(data, static_cast<uint32_t>(n));
}

bool AppendPrivateText(const hvn::SshKey& key, PrivateFormat format, std::span<const uint8_t> passphrase,
                       CSshBuffer& out) {
    switch (format) {
    case PrivateFormat::OpenSsh: return hvn::openssh::WritePrivateKey(key, key.Comment(), passphrase, {}, out);
    case PrivateFormat::Ppk: return hvn::AppendPuttyPrivateKey(key, key.Comment(), passphrase, 3, nullptr, out);
    case PrivateFormat::Ppk2: return hvn::AppendPuttyPrivateKey(key, key.Comment(), passphrase, 2, nullptr, out);
    case PrivateFormat::Pkcs8: return hvn::AppendPkcs8Pem(key, passphrase, out);
    case PrivateFormat::Pem: return AppendTraditionalPem(key, passphrase, out);
    }
    return false;
}

// The file holds a private key, so it is readable by its owner only, as Save makes it.
constexpr mode_t kPrivateFileMode = S_IRUSR | S_IWUSR;

}  // namespace

// Everything that can be wrong with the request is found before any file is touched.
HRESULT CKeys::BuildPrivateText(SSHKeyTypes keyType, BSTR format, const VARIANT& password, CSshBuffer& out) {
    if (!AdmitsType(keyType)) return ReportError(kErrInvalidKeyType);
    PrivateFormat chosen{};
    if (!FindFormat(format, chosen)) return ReportError(kErrUnknownOutputFormat);
    const hvn::SshKey* key = Slot(keyType);
    if (!key) return ReportError(kErrKeysNotLoaded);
    if (!key->HasPrivate()) return ReportError(kErrPublicKeyOnly);
    if (!HasForm(*key, chosen)) return ReportError(kErrNoFormForType);
    const BSTR given = OptionalString(password);
    const size_t units = PasswordUnits(given);
    if (units > 0 && units < kMinPasswordUnits) return ReportError(kErrPasswordTooShort);
    const AnsiText text = AnsiText::FromArgument(given);
    if (text.lossy()) return ReportError(kErrCodePage);
    const std::span<const uint8_t> passphrase(text.bytes(), text.size());
    if (!AppendPrivateText(*key, chosen, passphrase, out) || !out.Ok()) return ReportError(kErrWriteKey);
    return S_OK;
}

HRESULT CKeys::SaveAs(SSHKeyTypes KeyType, BSTR Filename, BSTR Format, VARIANT Password) {
    return GuardedMember([&] {
        CSshBuffer text;
        HRESULT hr = BuildPrivateText(KeyType, Format, Password, text);
        if (FAILED(hr)) return hr;
        const AnsiText name = AnsiText::FromArgument(Filename);
        CKeyFileWriter writer;
        if (name.empty() || name.lossy() || !writer.Open(name.c_str(), kPrivateFileMode, false))
            return ReportError(kErrCreateFile);
        if (std::fwrite(text.Ptr(), 1, text.Length(), writer.Stream()) != text.Length()) return ReportError(kErrWriteKey);
        if (!writer.Commit()) return ReportError(writer.PlacingFailed() ? kErrCreateFile : kErrWriteKey);
        return S_OK;
    });
}

HRESULT CKeys::get_PrivateKeyText(SSHKeyTypes KeyType, BSTR Format, VARIANT Password, BSTR* pVal) {
    return GuardedMember([&] {
        if (!pVal) return E_POINTER;
        CSshBuffer text;
        HRESULT hr = BuildPrivateText(KeyType, Format, Password, text);
        if (FAILED(hr)) return hr;
        // The text is ASCII but for a comment's bytes (PuTTY's header), carried byte for byte.
        const int n = static_cast<int>(text.Length());
        const char* bytes = reinterpret_cast<const char*>(text.Ptr());
        const int units = MultiByteToWideChar(CP_ACP, 0, bytes, n, nullptr, 0);
        if (units <= 0) return E_OUTOFMEMORY;
        BSTR result = SysAllocStringLen(nullptr, static_cast<UINT>(units));
        if (!result) return E_OUTOFMEMORY;
        MultiByteToWideChar(CP_ACP, 0, bytes, n, result, units);
        *pVal = result;
        return S_OK;
    });
}
