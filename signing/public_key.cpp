/*
 * Converts SSH public keys between wire blob, text line and EVP_PKEY. Reading narrows down to one
 * path: a line is split and Base64-decoded, the type name at the head of the blob picks a row of a
 * constant table, and ParseKeyFields has the key model parse the rest. Keys point into that table,
 * which lives as long as the program, so the row pointer needs no owner. Results are assigned
 * after the last check, so a failed read leaves the caller's objects as they were.
 */
#include "signing/public_key.h"

#include "encoding/base64.h"
#include "keymodel/ssh_key.h"

#include <openssl/sha.h>

#include <array>
#include <cstring>

namespace hvn::sig {
namespace {

using hvn::KeyParse;
using hvn::SshKey;

// The last number is how many length-prefixed strings ReadKeyFields steps over: e and n for RSA;
// p, q, g and y for DSA; the point for Ed25519; curve name and point for ECDSA. A wrong count
// would leave the cursor at the wrong place for whatever follows the key.
const std::array<KeyTypeInfo, 6> kTypes{{
    {KeyAlg::Rsa, "ssh-rsa", "ssh-rsa-cert-v01@openssh.com", "RSA", 2},
    {KeyAlg::Dsa, "ssh-dss", "ssh-dss-cert-v01@openssh.com", "DSA", 4},
    {KeyAlg::Ed25519, "ssh-ed25519", "ssh-ed25519-cert-v01@openssh.com", "ED25519", 1},
    {KeyAlg::EcdsaP256, "ecdsa-sha2-nistp256", "ecdsa-sha2-nistp256-cert-v01@openssh.com", "ECDSA", 2},
    {KeyAlg::EcdsaP384, "ecdsa-sha2-nistp384", "ecdsa-sha2-nistp384-cert-v01@openssh.com", "ECDSA", 2},
    {KeyAlg::EcdsaP521, "ecdsa-sha2-nistp521", "ecdsa-sha2-nistp521-cert-v01@openssh.com", "ECDSA", 2},
}};

}  // namespace

const KeyTypeInfo* FindKeyType(std::string_view name) {
    for (const auto& t : kTypes)
        if (name == t.name) return &t;
    return nullptr;
}

const KeyTypeInfo* FindCertType(std::string_view certName) {
    for (const auto& t : kTypes)
        if (certName == t.certName) return &t;
    return nullptr;
}

// Goes through the key model's SSH name, so a key the model knows but kTypes does not list gives
// null, as does a null pkey.
const KeyTypeInfo* KeyTypeOf(const EVP_PKEY* pkey) {
    const hvn::KeyTypeInfo* model = pkey ? hvn::FindKeyTypeOfPkey(pkey) : nullptr;
    return model ? FindKeyType(model->sshName) : nullptr;
}

bool ReadKeyFields(const KeyTypeInfo& type, WireReader& in, ByteView& fields) {
    // Walks a copy of the cursor, so a field that is cut short leaves the caller's position
    // unchanged.
    WireReader probe = in;
    const ByteView start = in.Rest();
    for (int i = 0; i < type.fieldCount; ++i) {
        ByteView skipped;
        if (!probe.GetString(skipped)) return false;
    }
    // The span keeps the length prefixes. With 136 bytes left and an Ed25519 key next, the probe
    // passes 4 + 32 bytes, 100 remain, and fields is the first 36.
    fields = start.first(start.size() - probe.Remaining());
    in = probe;
    return true;
}

bool ParseKeyFields(const KeyTypeInfo& type, ByteView fields, PublicKey& out) {
    WireWriter blob;
    blob.PutString(std::string_view(type.name));
    blob.PutRaw(fields);
    // The key model reads the blob and checks what each type demands (points on their curve).
    SshKey key;
    if (hvn::ParsePublicBlob(blob.Data(), key) != KeyParse::Ok || std::string_view(key.SshName()) != type.name)
        return false;
    // Only the one encoding of the key: fingerprints and key comparisons work on these bytes.
    CSshBuffer canonical;
    // Compares the key as the model writes it with the bytes that came in; a different length or
    // content means another encoding of the same key.
    if (!key.AppendPublicBlob(canonical) || canonical.Length() != blob.Data().size() ||
        std::memcmp(canonical.Ptr(), blob.Data().data(), canonical.Length()) != 0)
        return false;
    EvpPkeyPtr pkey(key.Pkey());
    // The pointer is wrapped before it has a reference of its own. If taking one fails it must be
    // released, not freed, because the reference still belongs to the SshKey.
    if (!EVP_PKEY_up_ref(pkey.get())) return pkey.release(), FailOpenSsl();
    out.type = &type;
    out.pkey = std::move(pkey);
    out.blob = blob.Take();
    return true;
}

bool ParsePublicBlob(ByteView blob, PublicKey& out) {
    WireReader in(blob);
    std::string_view name;
    if (!in.GetText(name)) return false;
    const KeyTypeInfo* type = FindKeyType(name);
    // The fields run to the end of the blob, so trailing bytes go along and fail in
    // ParseKeyFields, at the latest in the comparison of encodings.
    return type && ParseKeyFields(*type, in.Rest(), out);
}

bool EncodePublicBlob(const EVP_PKEY* pkey, Bytes& out) {
    // KeyTypeOf also turns away null before the reference is taken. The casts serve the reference
    // count; the new reference goes to the SshKey, which drops it on return.
    if (!KeyTypeOf(pkey) || !EVP_PKEY_up_ref(const_cast<EVP_PKEY*>(pkey))) return false;
    const SshKey key = SshKey::FromPkey(EvpPkeyPtr(const_cast<EVP_PKEY*>(pkey)));
    CSshBuffer blob;
    if (!key || !key.AppendPublicBlob(blob) || !blob.Ok()) return false;
    out.assign(blob.Ptr(), blob.Ptr() + blob.Length());
    return true;
}

std::string Base64Text(ByteView bytes) {
    std::string text(Base64EncodedLength(static_cast<uint32_t>(bytes.size())) + 1, '\0');
    const int n = Base64Encode(bytes.data(), static_cast<uint32_t>(bytes.size()), text.data(),
                               static_cast<uint32_t>(text.size()));
    // Cuts the buffer to the count the encoder reports; a negative count becomes empty text.
    text.resize(n < 0 ? 0 : static_cast<size_t>(n));
    return text;
}

bool DecodeBase64(std::string_view text, Bytes& out) {
    // Keeps the sizes below within uint32_t and int.
    if (text.size() > (1u << 30)) return false;
    std::string zeroEnded(text);
    // Three bytes per four characters, plus three for an unfinished group: 43 characters get 33
    // bytes of room for their 32.
    Bytes bytes(text.size() / 4 * 3 + 3);
    const int n = Base64Decode(zeroEnded.c_str(), bytes.data(), static_cast<uint32_t>(bytes.size()));
    if (n < 0) return false;
    bytes.resize(static_cast<size_t>(n));
    out = std::move(bytes);
    return true;
}

bool ParsePublicLine(std::string_view line, PublicKey& out, std::string* comment) {
    auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    auto skip = [&](std::string_view s) {
        size_t i = 0;
        while (i < s.size() && isSpace(s[i])) ++i;
        return s.substr(i);
    };
    // Cuts off the first word and leaves s at the start of the next one, so calls can follow each
    // other directly.
    auto token = [&](std::string_view& s) {
        size_t i = 0;
        while (i < s.size() && !isSpace(s[i])) ++i;
        std::string_view t = s.substr(0, i);
        s = skip(s.substr(i));
        return t;
    };
    std::string_view rest = skip(line);
    const std::string_view typeName = token(rest);
    const std::string_view base64 = token(rest);
    while (!rest.empty() && isSpace(rest.back())) rest.remove_suffix(1);
    Bytes blob;
    PublicKey key;
    // The order matters: key.type is null until ParsePublicBlob succeeds. The word in front must
    // match the type inside the blob.
    if (base64.empty() || !DecodeBase64(base64, blob) || !ParsePublicBlob(blob, key) || typeName != key.type->name)
        return false;
    out = std::move(key);
    if (comment) *comment = std::string(rest);
    return true;
}

std::string PublicLine(const PublicKey& key, std::string_view comment) {
    std::string line = std::string(key.type->name) + " " + Base64Text(key.blob);
    if (!comment.empty()) line += " " + std::string(comment);
    return line;
}

std::string Sha256Fingerprint(ByteView blob) {
    uint8_t digest[SHA256_DIGEST_LENGTH];
    if (!EVP_Digest(blob.data(), blob.size(), digest, nullptr, EVP_sha256(), nullptr))
        return FailOpenSsl(), std::string();
    // A 32-byte digest becomes 44 characters with one '=' at the end; 43 remain after the loop.
    std::string text = Base64Text(ByteView(digest, sizeof digest));
    while (!text.empty() && text.back() == '=') text.pop_back();
    return "SHA256:" + text;
}

}  // namespace hvn::sig
