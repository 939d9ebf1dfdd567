#include "keyfile/openssh_key.h"

#include "encoding/ssh_fields.h"
#include "keyfile/kdf_budget.h"
#include "keyfile/key_kind.h"

#include <openssl/rand.h>

#include <cstring>
#include <string_view>

namespace hvn::openssh {

namespace {

// The key type of a public blob: one the component holds (info set), another SSH type
// (other), or no key type at all.
struct BlobView {
    const KeyTypeInfo* info = nullptr;
    bool other = false;
    std::string type;
};

BlobView ViewBlob(const CSshBuffer& blob, KeyTypeSet admits) {
    CSshBuffer copy;
    BlobView v;
    if (!copy.Append(blob.Ptr(), blob.Length())) return v;
    const CReadString type(copy);
    if (!type) return v;
    v.type.assign(type.View());
    v.info = FindKeyTypeByName(v.type);
    if (v.info && !admits.Has(v.info->type)) v.info = nullptr;
    v.other = !v.info && KindOfKeyType(v.type) != SshKeyKind::Unknown;
    return v;
}

bool SameBytes(const CSshBuffer& a, const CSshBuffer& b) {
    return a.Length() == b.Length() && std::memcmp(a.Ptr(), b.Ptr(), a.Length()) == 0;
}

// The plain private section: check words, the one key (of the blob's type, and with the
// blob's public half), its comment, then padding 1, 2, 3, ...
ReadStatus ReadSection(CSshBuffer& section, const Container& c, const KeyTypeInfo& info, PrivateKey& out) {
    if (section.Length() < 8) return ReadStatus::Damaged;
    const uint32_t check1 = section.GetUInt32(), check2 = section.GetUInt32();
    if (check1 != check2) return c.Encrypted() ? ReadStatus::WrongPassphrase : ReadStatus::Damaged;
    PrivateKey key;
    if (ReadPrivateWire(section, key.key) != KeyParse::Ok || &key.key.Info() != &info) return ReadStatus::Damaged;
    CSshBuffer blob;
    if (!key.key.AppendPublicBlob(blob) || !SameBytes(blob, c.publicBlob)) return ReadStatus::Damaged;
    {
        const CReadString comment(section);
        if (!comment) return ReadStatus::Damaged;
        key.comment.assign(comment.View());
    }
    for (uint32_t i = 1; section.Length() > 0; ++i) {
        if (section.GetByte() != (i & 0xff)) return ReadStatus::Damaged;
    }
    key.key.SetComment(key.comment);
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
bool AppendSection(const SshKey& key, std::string_view comment, size_t blockSize, CSshBuffer& out) {
    uint32_t check = 0;
    if (RAND_bytes(reinterpret_cast<uint8_t*>(&check), sizeof check) != 1) return FailOpenSsl();
    out.PutUInt32(check);
    out.PutUInt32(check);
    if (!key.AppendPrivateWire(out)) return false;
    out.PutString(comment.data(), static_cast<uint32_t>(comment.size()));
    // A failed buffer refuses every write: the loop must not wait on its length.
    for (uint8_t pad = 1; out.Ok() && out.Length() % blockSize != 0; ++pad) out.Append(&pad, 1);
    return out.Ok();
}

}  // namespace

ReadStatus ReadPublicPart(CSshBuffer& data, PublicPart& out, KeyTypeSet admits) {
    Container c;
    const ReadStatus status = ReadContainer(data, c);
    if (status != ReadStatus::Ok) return status;
    const BlobView blob = ViewBlob(c.publicBlob, admits);
    if (!blob.info && !blob.other) return ReadStatus::Damaged;
    PublicPart part;
    part.keyType = blob.type;
    part.blob.assign(c.publicBlob.Ptr(), c.publicBlob.Ptr() + c.publicBlob.Length());
    part.encrypted = c.Encrypted();
    if (!blob.info) {
        out = std::move(part);
        return ReadStatus::OtherKeyType;
    }
    if (!part.encrypted) {
        PrivateKey key;
        const ReadStatus read = ReadSection(c.section, c, *blob.info, key);
        if (read != ReadStatus::Ok) return read;
        part.hasComment = true;
        part.comment = std::move(key.comment);
    }
    out = std::move(part);
    return ReadStatus::Ok;
}

ReadStatus ReadPrivateKey(CSshBuffer& data, std::span<const uint8_t> passphrase, PrivateKey& out,
                          KeyTypeSet admits) {
    Container c;
    const ReadStatus status = ReadContainer(data, c);
    if (status != ReadStatus::Ok) return status;
    const BlobView blob = ViewBlob(c.publicBlob, admits);
    if (blob.other) return ReadStatus::OtherKeyType;
    if (!blob.info) return ReadStatus::Damaged;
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
    return ReadSection(c.section, c, *blob.info, out);
}

bool WritePrivateKey(const SshKey& key, std::string_view comment, std::span<const uint8_t> passphrase,
                     const WriteOptions& options, CSshBuffer& out) {
    if (!key || comment.size() > CSshBuffer::kMaxStringLength) return false;
    Container c;
    c.cipher = FindCipher(passphrase.empty() ? "none" : options.cipher);
    if (!c.cipher || (c.Encrypted() && (options.rounds == 0 || options.rounds > MaxKdfRounds() ||
                                        options.saltLength == 0 || options.saltLength > 1024))) {
        return false;
    }
    c.rounds = options.rounds;
    if (!key.AppendPublicBlob(c.publicBlob) || !AppendSection(key, comment, c.cipher->blockSize, c.section)) {
        return false;
    }
    if (c.Encrypted() && !Encrypt(c, passphrase, options.saltLength)) return false;
    return WriteContainer(c, out);
}

}  // namespace hvn::openssh
