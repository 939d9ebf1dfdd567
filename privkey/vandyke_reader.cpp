// VanDyke SSH2 private key files: a text envelope around a record of SSH wire fields whose
// private part is plain or AES-128-CBC encrypted under the first 16 bytes of SHA-1(passphrase).
#include "privkey/aes_cbc_cipher.h"
#include "privkey/reader_support.h"
#include "privkey/readers.h"

#include <openssl/crypto.h>

#include <cstdint>
#include <cstring>

namespace {

constexpr const char* kBeginLine = "---- BEGIN VAN DYKE SSH2 PRIVATE KEY ----";
constexpr const char* kEndLine = "---- END VAN DYKE SSH2 PRIVATE KEY ----";

// Decodes the body lines up to the end line; lines with a colon are headers.
bool ReadEnvelope(CSshBuffer& data, CSshBuffer& record) {
    for (;;) {
        const char* line = data.GetLine();
        if (!line) return false;
        if (std::strcmp(line, kEndLine) == 0) return record.Ok();
        if (std::strchr(line, ':')) continue;
        if (!hvn::AppendBase64Line(record, line)) return false;
    }
}

// Reads the cipher name and the private data, and leaves the private part (decrypted when the
// cipher says so) in priv.
bool ReadPrivatePart(CSshBuffer& record, const char* password, CSshBuffer& priv) {
    const hvn::CReadString cipherName(record);
    const hvn::CReadString privateData(record);
    if (!cipherName || !privateData) return false;
    if (!cipherName.Equals("aes128-cbc")) return priv.Append(privateData.Bytes(), privateData.Length());

    uint8_t digest[20];
    const bool digested = hvn::DigestParts(EVP_sha1(), {hvn::TextBytes(password)}, digest);
    CAesCbcCipher cipher("aes128-cbc", 16);
    const bool keyed = digested && cipher.SetKey(digest);
    OPENSSL_cleanse(digest, sizeof digest);
    if (!keyed) return false;
    cipher.SetIv(nullptr);
    // A partial last block cannot come from a valid file; Decrypt refuses it.
    uint8_t* out = nullptr;
    return priv.AppendSpace(privateData.Length(), &out) &&
           cipher.Decrypt(out, privateData.Bytes(), privateData.Length());
}

void SkipStrings(CSshBuffer& from, int count) {
    for (int i = 0; i < count; ++i) hvn::CReadString skipped(from);
}

bool ReadRsa(CSshBuffer& record, const char* password, hvn::SshKey& out) {
    hvn::RsaNumbers k = hvn::RsaNumbers::Zeroed();
    if (!k.n || !k.e || !k.d || !k.p || !k.q || !k.dmp1 || !k.dmq1 || !k.iqmp) return false;
    if (!hvn::GetNonEmptyBignums(record, {k.e.get(), k.n.get()})) return false;
    CSshBuffer priv;
    if (!ReadPrivatePart(record, password, priv)) return false;
    SkipStrings(priv, 3);
    if (!hvn::GetNonEmptyBignums(priv, {k.d.get(), k.p.get(), k.q.get(), k.dmp1.get(), k.dmq1.get(), k.iqmp.get()})) {
        return false;
    }
    hvn::SshKey key = hvn::SshKey::FromRsa(hvn::MakeRsa(std::move(k)));
    if (!key) return false;
    out = std::move(key);
    return true;
}

bool ReadDsa(CSshBuffer& record, const char* password, hvn::SshKey& out) {
    hvn::DsaNumbers k = hvn::DsaNumbers::Zeroed();
    if (!k.p || !k.q || !k.g || !k.y || !k.x) return false;
    if (!hvn::GetNonEmptyBignums(record, {k.p.get(), k.q.get(), k.g.get(), k.y.get()})) return false;
    CSshBuffer priv;
    if (!ReadPrivatePart(record, password, priv)) return false;
    SkipStrings(priv, 4);
    if (!hvn::GetNonEmptyBignums(priv, {k.x.get()})) return false;
    hvn::SshKey key = hvn::SshKey::FromDsa(hvn::MakeDsa(std::move(k)));
    if (!key) return false;
    out = std::move(key);
    return true;
}

}  // namespace

bool ReadVanDykePrivateKey(CSshBuffer& data, const char* password, hvn::SshKey& out) {
    const char* line = data.GetLine();
    if (!line || !hvn::StartsWith(line, kBeginLine)) return false;
    // The two lines after the BEGIN line are skipped unexamined.
    if (!data.GetLine() || !data.GetLine()) return false;

    CSshBuffer record;
    if (!ReadEnvelope(data, record)) return false;
    record.GetUInt32();
    record.GetUInt32();
    const hvn::CReadString keyType(record);
    if (keyType.Length() == 0) return false;
    if (keyType.Equals("ssh-rsa")) return ReadRsa(record, password, out);
    if (keyType.Equals("ssh-dss")) return ReadDsa(record, password, out);
    return false;
}
