// PuTTY key files, versions 1 and 2, read in their fixed line order. The private MAC is not
// checked: a wrong passphrase shows as a private part whose numbers cannot be read.
#include "privkey/aes_cbc_cipher.h"
#include "privkey/reader_support.h"
#include "privkey/readers.h"

#include <openssl/crypto.h>

#include <cstdint>
#include <cstring>

namespace {

constexpr const char* kHeaderV2 = "PuTTY-User-Key-File-2: ";
constexpr const char* kHeaderV1 = "PuTTY-User-Key-File-1: ";
constexpr size_t kHeaderLength = 23;

// The line after the given prefix, or null when the line is missing or has another prefix.
const char* ValueOfLine(CSshBuffer& data, const char* prefix) {
    const char* line = data.GetLine();
    if (!line || !hvn::StartsWith(line, prefix)) return nullptr;
    return line + std::strlen(prefix);
}

bool ReadBase64Lines(CSshBuffer& data, int count, CSshBuffer& out) {
    for (int i = 0; i < count; ++i) {
        const char* line = data.GetLine();
        if (!line || !hvn::AppendBase64Line(out, line)) return false;
    }
    return out.Ok();
}

// Key: SHA-1(00 00 00 00 || passphrase) || first 12 bytes of SHA-1(00 00 00 01 || passphrase).
bool DecryptPrivatePart(CSshBuffer& part, const char* password) {
    static constexpr uint8_t kCounter0[4] = {0, 0, 0, 0};
    static constexpr uint8_t kCounter1[4] = {0, 0, 0, 1};
    uint8_t digests[40];
    const auto passphrase = hvn::TextBytes(password);
    bool ok = hvn::DigestParts(EVP_sha1(), {kCounter0, passphrase}, digests) &&
              hvn::DigestParts(EVP_sha1(), {kCounter1, passphrase}, digests + 20);
    CAesCbcCipher cipher;
    ok = ok && cipher.SetKey(digests);
    OPENSSL_cleanse(digests, sizeof digests);
    if (!ok) return false;
    cipher.SetIv(nullptr);

    // A partial last block cannot come from a valid file; Decrypt refuses it.
    CSshBuffer plain;
    uint8_t* out = nullptr;
    const uint32_t length = part.Length();
    if (!plain.AppendSpace(length, &out) || !cipher.Decrypt(out, part.Ptr(), length)) return false;
    part.Clear();
    return part.Append(plain.Ptr(), plain.Length());
}

bool ReadRsa(CSshBuffer& pub, CSshBuffer& priv, hvn::RsaPtr& outRsa) {
    hvn::RsaNumbers k = hvn::RsaNumbers::Zeroed();
    if (!k.n || !k.e || !k.d || !k.p || !k.q || !k.dmp1 || !k.dmq1 || !k.iqmp) return false;
    hvn::CReadString keyType(pub);  // not compared: line 1 decides the algorithm
    if (!hvn::GetNonEmptyBignums(pub, {k.e.get(), k.n.get()}) ||
        !hvn::GetNonEmptyBignums(priv, {k.d.get(), k.p.get(), k.q.get(), k.iqmp.get()}) || !hvn::CompleteRsaCrt(k)) {
        return false;
    }
    outRsa = hvn::MakeRsa(std::move(k));
    return outRsa != nullptr;
}

bool ReadDsa(CSshBuffer& pub, CSshBuffer& priv, hvn::DsaPtr& outDsa) {
    hvn::DsaNumbers k = hvn::DsaNumbers::Zeroed();
    if (!k.p || !k.q || !k.g || !k.y || !k.x) return false;
    hvn::CReadString keyType(pub);
    if (!hvn::GetNonEmptyBignums(pub, {k.p.get(), k.q.get(), k.g.get(), k.y.get()}) ||
        !hvn::GetNonEmptyBignums(priv, {k.x.get()})) {
        return false;
    }
    outDsa = hvn::MakeDsa(std::move(k));
    return outDsa != nullptr;
}

}  // namespace

bool ReadPuttyPrivateKey(CSshBuffer& data, const char* password, hvn::RsaPtr& outRsa, hvn::DsaPtr& outDsa) {
    const char* line = data.GetLine();
    if (!line || !(hvn::StartsWith(line, kHeaderV2) || hvn::StartsWith(line, kHeaderV1))) return false;
    const char* algorithm = line + kHeaderLength;
    bool isRsa;
    if (hvn::StartsWith(algorithm, "ssh-rsa")) {
        isRsa = true;
    } else if (hvn::StartsWith(algorithm, "ssh-dss")) {
        isRsa = false;
    } else {
        return false;
    }

    const char* cipherName = ValueOfLine(data, "Encryption: ");
    if (!cipherName) return false;
    const bool encrypted = std::strcmp(cipherName, "aes256-cbc") == 0;
    if (!ValueOfLine(data, "Comment: ")) return false;

    const char* count = ValueOfLine(data, "Public-Lines: ");
    CSshBuffer pub;
    if (!count || !ReadBase64Lines(data, hvn::ParseLineCount(count), pub)) return false;
    count = ValueOfLine(data, "Private-Lines: ");
    CSshBuffer priv;
    if (!count || !ReadBase64Lines(data, hvn::ParseLineCount(count), priv)) return false;
    if (!ValueOfLine(data, "Private-MAC: ")) return false;

    if (encrypted && !DecryptPrivatePart(priv, password)) return false;
    return isRsa ? ReadRsa(pub, priv, outRsa) : ReadDsa(pub, priv, outDsa);
}
