#include "keyfile/openssh_key.h"

#include "encoding/key_fields.h"
#include "encoding/ssh_fields.h"
#include "encoding/ssh_key.h"
#include "keyfile/kdf_budget.h"

#include <openssl/rand.h>

#include <cstring>
#include <string_view>

namespace hvn::openssh {

namespace {

enum class KeyKind { Rsa, Dsa, Other, Unknown };

// Key types of OpenSSH that the slots cannot hold.
constexpr std::string_view kOtherTypes[] = {
    "ssh-ed25519", "ssh-ed448", "ecdsa-sha2-nistp256", "ecdsa-sha2-nistp384", "ecdsa-sha2-nistp521",
    "sk-ssh-ed25519@openssh.com", "sk-ecdsa-sha2-nistp256@openssh.com", "ssh-xmss@openssh.com",
};
constexpr std::string_view kCertSuffix = "-cert-v01@openssh.com";

KeyKind KindOf(std::string_view type) {
    if (type == "ssh-rsa") return KeyKind::Rsa;
    if (type == "ssh-dss") return KeyKind::Dsa;
    for (std::string_view other : kOtherTypes) {
        if (type == other) return KeyKind::Other;
    }
    if (type.size() > kCertSuffix.size() && type.ends_with(kCertSuffix)) return KeyKind::Other;
    return KeyKind::Unknown;
}

struct BlobView {
    KeyKind kind = KeyKind::Unknown;
    std::string type;
};

BlobView ViewBlob(const CSshBuffer& blob) {
    CSshBuffer copy;
    BlobView v;
    if (!copy.Append(blob.Ptr(), blob.Length())) return v;
    const CReadString type(copy);
    if (!type) return v;
    v.type.assign(type.View());
    v.kind = KindOf(v.type);
    return v;
}

bool SameBytes(const CSshBuffer& a, const CSshBuffer& b) {
    return a.Length() == b.Length() && std::memcmp(a.Ptr(), b.Ptr(), a.Length()) == 0;
}

RsaPtr ReadRsaNumbers(CSshBuffer& from) {
    RsaNumbers k = RsaNumbers::Zeroed();
    if (!k.n || !k.e || !k.d || !k.p || !k.q || !k.dmp1 || !k.dmq1 || !k.iqmp) return nullptr;
    if (!GetNonEmptyBignums(from, {k.n.get(), k.e.get(), k.d.get(), k.iqmp.get(), k.p.get(), k.q.get()}) ||
        !ComputeRsaCrtExponents(k.d.get(), k.p.get(), k.q.get(), k.dmp1.get(), k.dmq1.get())) {
        return nullptr;
    }
    return MakeRsa(std::move(k));
}

DsaPtr ReadDsaNumbers(CSshBuffer& from) {
    DsaNumbers k = DsaNumbers::Zeroed();
    if (!k.p || !k.q || !k.g || !k.y || !k.x) return nullptr;
    if (!GetNonEmptyBignums(from, {k.p.get(), k.q.get(), k.g.get(), k.y.get(), k.x.get()})) return nullptr;
    return MakeDsa(std::move(k));
}

// The plain private section: check words, the one key (of the blob's type, and with the
// blob's public numbers), its comment, then padding 1, 2, 3, ...
ReadStatus ReadSection(CSshBuffer& section, const Container& c, KeyKind kind, PrivateKey& out) {
    if (section.Length() < 8) return ReadStatus::Damaged;
    const uint32_t check1 = section.GetUInt32(), check2 = section.GetUInt32();
    if (check1 != check2) return c.Encrypted() ? ReadStatus::WrongPassphrase : ReadStatus::Damaged;
    {
        const CReadString type(section);
        if (!type || !type.Equals(kind == KeyKind::Rsa ? "ssh-rsa" : "ssh-dss")) return ReadStatus::Damaged;
    }
    PrivateKey key;
    CSshBuffer blob;
    if (kind == KeyKind::Rsa) {
        key.rsa = ReadRsaNumbers(section);
        if (!key.rsa || !AppendRsaPublicBlob(blob, key.rsa.get())) return ReadStatus::Damaged;
    } else {
        key.dsa = ReadDsaNumbers(section);
        if (!key.dsa || !AppendDsaPublicBlob(blob, key.dsa.get())) return ReadStatus::Damaged;
    }
    if (!SameBytes(blob, c.publicBlob)) return ReadStatus::Damaged;
    {
        const CReadString comment(section);
        if (!comment) return ReadStatus::Damaged;
        key.comment.assign(comment.View());
    }
    for (uint32_t i = 1; section.Length() > 0; ++i) {
        if (section.GetByte() != (i & 0xff)) return ReadStatus::Damaged;
    }
    out = std::move(key);
    return ReadStatus::Ok;
}

bool Decrypt(Container& c, std::span<const uint8_t> passphrase) {
    CSshBuffer keyIv;
    return DeriveKeyIv(c, passphrase, keyIv) &&
           DecryptSection(*c.cipher, {keyIv.Ptr(), keyIv.Length()}, {c.section.MutablePtr(), c.section.Length()},
                          {c.tag.Ptr(), c.tag.Length()});
}

bool Encrypt(Container& c, std::span<const uint8_t> passphrase, uint32_t saltLength) {
    uint8_t* salt = nullptr;
    uint8_t* tag = nullptr;
    if (!c.salt.AppendSpace(saltLength, &salt) || RAND_bytes(salt, static_cast<int>(saltLength)) != 1 ||
        !c.tag.AppendSpace(static_cast<uint32_t>(c.cipher->tagLength), &tag)) {
        return FailOpenSsl();
    }
    CSshBuffer keyIv;
    return DeriveKeyIv(c, passphrase, keyIv) &&
           EncryptSection(*c.cipher, {keyIv.Ptr(), keyIv.Length()}, {c.section.MutablePtr(), c.section.Length()},
                          {c.tag.MutablePtr(), c.tag.Length()});
}

// The private section of a key before encryption, padded to the cipher's block size.
bool AppendSection(const RSA* rsa, const DSA* dsa, std::string_view comment, size_t blockSize, CSshBuffer& out) {
    uint32_t check = 0;
    if (RAND_bytes(reinterpret_cast<uint8_t*>(&check), sizeof check) != 1) return FailOpenSsl();
    out.PutUInt32(check);
    out.PutUInt32(check);
    if (rsa) {
        const RsaFields f = GetRsaFields(rsa);
        if (!f.n || !f.e || !f.d || !f.p || !f.q) return false;
        // Computed rather than taken, so a key whose stored inverse is missing or stale still
        // makes a file that signs.
        BignumPtr iqmp(BN_new());
        BnCtxPtr ctx(BN_CTX_new());
        if (!iqmp || !ctx || !BN_mod_inverse(iqmp.get(), f.q, f.p, ctx.get())) return FailOpenSsl();
        out.PutCString("ssh-rsa");
        for (const BIGNUM* bn : {f.n, f.e, f.d, static_cast<const BIGNUM*>(iqmp.get()), f.p, f.q}) out.PutBignum(bn);
    } else {
        const DsaFields f = GetDsaFields(dsa);
        if (!f.p || !f.q || !f.g || !f.y || !f.x) return false;
        out.PutCString("ssh-dss");
        for (const BIGNUM* bn : {f.p, f.q, f.g, f.y, f.x}) out.PutBignum(bn);
    }
    out.PutString(comment.data(), static_cast<uint32_t>(comment.size()));
    // A failed buffer refuses every write: the loop must not wait on its length.
    for (uint8_t pad = 1; out.Ok() && out.Length() % blockSize != 0; ++pad) out.Append(&pad, 1);
    return out.Ok();
}

}  // namespace

ReadStatus ReadPublicPart(CSshBuffer& data, PublicPart& out) {
    Container c;
    const ReadStatus status = ReadContainer(data, c);
    if (status != ReadStatus::Ok) return status;
    const BlobView blob = ViewBlob(c.publicBlob);
    if (blob.kind == KeyKind::Unknown) return ReadStatus::Damaged;
    PublicPart part;
    part.keyType = blob.type;
    part.blob.assign(c.publicBlob.Ptr(), c.publicBlob.Ptr() + c.publicBlob.Length());
    part.encrypted = c.Encrypted();
    if (blob.kind == KeyKind::Other) {
        out = std::move(part);
        return ReadStatus::OtherKeyType;
    }
    if (!part.encrypted) {
        PrivateKey key;
        const ReadStatus read = ReadSection(c.section, c, blob.kind, key);
        if (read != ReadStatus::Ok) return read;
        part.hasComment = true;
        part.comment = std::move(key.comment);
    }
    out = std::move(part);
    return ReadStatus::Ok;
}

ReadStatus ReadPrivateKey(CSshBuffer& data, std::span<const uint8_t> passphrase, PrivateKey& out) {
    Container c;
    const ReadStatus status = ReadContainer(data, c);
    if (status != ReadStatus::Ok) return status;
    const KeyKind kind = ViewBlob(c.publicBlob).kind;
    if (kind == KeyKind::Other) return ReadStatus::OtherKeyType;
    if (kind == KeyKind::Unknown) return ReadStatus::Damaged;
    if (c.Encrypted()) {
        // The cheap refusals first: bcrypt runs only for a passphrase, a whole number of the
        // cipher's blocks and a round count within this Load's budget.
        if (passphrase.empty()) return ReadStatus::WrongPassphrase;
        if (c.section.Length() % c.cipher->blockSize != 0) return ReadStatus::Damaged;
        if (!ChargeKdfWork(BcryptWork(c.rounds, c.cipher->keyLength + c.cipher->ivLength))) return ReadStatus::Damaged;
        if (!Decrypt(c, passphrase)) {
            // Only an AEAD cipher can fail on a wrong key; the others fail on a broken call.
            return c.cipher->tagLength ? ReadStatus::WrongPassphrase : ReadStatus::Damaged;
        }
    }
    return ReadSection(c.section, c, kind, out);
}

bool WritePrivateKey(const BlobKey& key, std::string_view comment, std::span<const uint8_t> passphrase,
                     const WriteOptions& options, CSshBuffer& out) {
    const RSA* rsa = key.rsa.get();
    const DSA* dsa = key.dsa.get();
    if (!rsa == !dsa || comment.size() > CSshBuffer::kMaxStringLength) return false;
    Container c;
    c.cipher = FindCipher(passphrase.empty() ? "none" : options.cipher);
    if (!c.cipher || (c.Encrypted() && (options.rounds == 0 || options.rounds > MaxKdfRounds() ||
                                        options.saltLength == 0 || options.saltLength > 1024))) {
        return false;
    }
    c.rounds = options.rounds;
    if (!(rsa ? AppendRsaPublicBlob(c.publicBlob, rsa) : AppendDsaPublicBlob(c.publicBlob, dsa)) ||
        !AppendSection(rsa, dsa, comment, c.cipher->blockSize, c.section)) {
        return false;
    }
    if (c.Encrypted() && !Encrypt(c, passphrase, options.saltLength)) return false;
    return WriteContainer(c, out);
}

}  // namespace hvn::openssh
