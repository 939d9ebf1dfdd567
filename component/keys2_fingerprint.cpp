// The IKeys2 member of DISPID 25: fingerprints as ssh-keygen -l prints them, "SHA256:" and
// "SHA1:" with unpadded Base64, "MD5:" with colon-separated hex.
#include <strings.h>

#include <string>

#include "component/conventions.h"
#include "component/errors.h"
#include "component/keys.h"
#include "encoding/base64.h"
#include "encoding/openssl_owners.h"
#include "encoding/ssh_buffer.h"

#include <openssl/evp.h>

namespace {

struct DigestKind {
    const char* name;    // as the caller gives it, in any case
    const char* prefix;  // as ssh-keygen prints it
    const EVP_MD* (*md)();
    bool hex;
};

constexpr DigestKind kDigests[] = {
    {"sha256", "SHA256:", EVP_sha256, false},
    {"md5", "MD5:", EVP_md5, true},
    {"sha1", "SHA1:", EVP_sha1, false},
};

// Omitted gives SHA-256; a string names one of the table; anything else is no digest.
const DigestKind* ChooseDigest(const VARIANT& v) {
    if (IsOmitted(v)) return &kDigests[0];
    const BSTR given = OptionalString(v);
    if (!given) return nullptr;
    const AnsiText name = AnsiText::FromArgument(given);
    for (const DigestKind& d : kDigests)
        if (strcasecmp(name.c_str(), d.name) == 0) return &d;
    return nullptr;
}

bool FingerprintText(const DigestKind& d, const CSshBuffer& blob, std::string& out) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    if (EVP_Digest(blob.Ptr(), blob.Length(), digest, &n, d.md(), nullptr) != 1) return hvn::FailOpenSsl(), false;
    out = d.prefix;
    if (d.hex) {
        static constexpr char kHex[] = "0123456789abcdef";
        for (unsigned int i = 0; i < n; ++i) {
            if (i) out += ':';
            out += kHex[digest[i] >> 4];
            out += kHex[digest[i] & 15];
        }
        return true;
    }
    char text[Base64EncodedLength(EVP_MAX_MD_SIZE) + 1];
    const int length = Base64Encode(digest, n, text, sizeof text);
    if (length < 0) return false;
    std::string encoded(text, static_cast<size_t>(length));
    while (!encoded.empty() && encoded.back() == '=') encoded.pop_back();
    out += encoded;
    return true;
}

}  // namespace

HRESULT CKeys::get_Fingerprint(SSHKeyTypes KeyType, VARIANT Digest, BSTR* pVal) {
    return GuardedMember([&] {
        if (!AdmitsType(KeyType)) return ReportError(kErrInvalidKeyType);
        const DigestKind* digest = ChooseDigest(Digest);
        if (!digest) return ReportError(kErrUnknownOutputFormat);
        const hvn::SshKey* key = Slot(KeyType);
        if (!key) return ReportError(kErrKeysNotLoaded);
        CSshBuffer blob;
        // A key without its blob is as unusable as no key, as for FingerPrint.
        if (!key->AppendPublicBlob(blob)) return ReportError(kErrInvalidKeyType);
        std::string text;
        if (!FingerprintText(*digest, blob, text)) return E_FAIL;
        return StoreTextResult(text.c_str(), pVal);
    });
}
