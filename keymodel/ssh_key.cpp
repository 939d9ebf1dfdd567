/*
 * Maps SSH key type names, slots and OpenSSL keys onto a fixed table, then reads, writes, compares
 * and generates keys through the operations that a table row points to. Reading takes a name
 * string from the buffer, finds its row, and hands the remaining bytes to that row's parser.
 * Writing goes the other way, and removes what it appended if a step fails. A key value is either
 * empty, with no row and no OpenSSL key, or has both, so the writers test the key before they
 * touch the row.
 */
#include "keymodel/ssh_key.h"

#include <cstring>

#include "keymodel/key_type_ops.h"

#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/obj_mac.h>

namespace hvn {
namespace {

using keymodel::kDsaOps;
using keymodel::kEcdsaOps;
using keymodel::kEd25519Ops;
using keymodel::kRsaOps;

// Adding a key type is one line here and one file of operations.
constexpr KeyTypeInfo kKeyTypes[] = {
    {KeyType::Rsa, "ssh-rsa", nullptr, nullptr, 0, &kRsaOps},
    {KeyType::Dsa, "ssh-dss", nullptr, nullptr, 0, &kDsaOps},
    {KeyType::Ed25519, "ssh-ed25519", nullptr, nullptr, 256, &kEd25519Ops},
    {KeyType::Ecdsa, "ecdsa-sha2-nistp256", "nistp256", "P-256", 256, &kEcdsaOps},
    {KeyType::Ecdsa, "ecdsa-sha2-nistp384", "nistp384", "P-384", 384, &kEcdsaOps},
    {KeyType::Ecdsa, "ecdsa-sha2-nistp521", "nistp521", "P-521", 521, &kEcdsaOps},
};

// OpenSSL may report a curve by its NIST name or by its short name, so both are tried: "P-256"
// resolves in the first lookup, "prime256v1" only in the second. An unknown name gives NID_undef.
int CurveNid(const EVP_PKEY* key) {
    char name[64] = {};
    if (!EVP_PKEY_get_utf8_string_param(key, OSSL_PKEY_PARAM_GROUP_NAME, name, sizeof name, nullptr)) {
        FailOpenSsl();
        return NID_undef;
    }
    int nid = EC_curve_nist2nid(name);
    if (nid == NID_undef) nid = OBJ_sn2nid(name);
    return nid;
}

}  // namespace

namespace keymodel {

EvpPkeyPtr WrapRsa(RsaPtr rsa) {
    EvpPkeyPtr key(EVP_PKEY_new());
    // The assign call takes over the caller's reference without adding one. Ownership is therefore
    // released only after it succeeds: releasing earlier would leak the object on failure, and not
    // releasing at all would free it twice.
    if (!rsa || !key || !EVP_PKEY_assign_RSA(key.get(), rsa.get())) return FailOpenSsl(), nullptr;
    rsa.release();  // now owned by key
    return key;
}

EvpPkeyPtr WrapDsa(DsaPtr dsa) {
    EvpPkeyPtr key(EVP_PKEY_new());
    // Same ownership order as in WrapRsa; on failure the smart pointers still own both objects and
    // free them.
    if (!dsa || !key || !EVP_PKEY_assign_DSA(key.get(), dsa.get())) return FailOpenSsl(), nullptr;
    dsa.release();
    return key;
}

// Stops at the first null or failed number and leaves the earlier ones in out; the SshKey writers
// remove them through WholeOrNothing.
bool PutNumbers(CSshBuffer& out, std::initializer_list<const BIGNUM*> numbers) {
    for (const BIGNUM* bn : numbers)
        if (!bn || !out.PutBignum(bn)) return false;
    return out.Ok();
}

// Reads a string with a four-byte big-endian length. The result points into the buffer's own
// memory, so it must be used before the buffer is changed or destroyed. On failure nothing is
// consumed.
bool GetStringView(CSshBuffer& in, std::span<const uint8_t>& out) {
    if (in.Length() < 4) return false;
    const uint8_t* p = in.Ptr();
    const uint32_t n = (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
    // Subtracting from the length, known to be at least 4, cannot wrap. Computing 4 + n could: n =
    // 0xFFFFFFFF would give 3 and pass.
    if (n > in.Length() - 4) return false;
    out = {p + 4, n};
    in.Consume(4 + n);
    return true;
}

bool GetPositiveNumbers(CSshBuffer& in, std::initializer_list<BIGNUM*> numbers) {
    for (BIGNUM* bn : numbers) {
        std::span<const uint8_t> bytes;
        // SSH integers are signed, so a set top bit means negative: 255 must arrive as 00 FF, and
        // a lone FF is refused. An empty string, the encoding of zero, is refused too. Numbers
        // read before a failure keep their new values.
        if (!GetStringView(in, bytes) || bytes.empty() || (bytes[0] & 0x80) ||
            !BN_bin2bn(bytes.data(), static_cast<int>(bytes.size()), bn)) {
            return false;
        }
    }
    return true;
}

}  // namespace keymodel

const KeyTypeInfo* FindKeyTypeByName(std::string_view sshName) {
    for (const KeyTypeInfo& info : kKeyTypes)
        if (sshName == info.sshName) return &info;
    return nullptr;
}

const KeyTypeInfo* FindKeyTypeBySlot(KeyType type, int bits) {
    // Zero stands for the default curve. Without this step it would match no ECDSA row, since
    // their fixedBits are 256, 384 and 521.
    if (type == KeyType::Ecdsa && bits == 0) bits = 256;
    for (const KeyTypeInfo& info : kKeyTypes) {
        if (info.type != type) continue;
        if (type != KeyType::Ecdsa || info.fixedBits == bits) return &info;
    }
    return nullptr;
}

// Goes through the slot lookup, so the result is a pointer into the same table that the name
// lookup uses, and SamePublic can compare rows by address.
const KeyTypeInfo* FindKeyTypeOfPkey(const EVP_PKEY* key) {
    if (!key) return nullptr;
    switch (EVP_PKEY_get_base_id(key)) {
    case EVP_PKEY_RSA: return FindKeyTypeBySlot(KeyType::Rsa);
    case EVP_PKEY_DSA: return FindKeyTypeBySlot(KeyType::Dsa);
    case EVP_PKEY_ED25519: return FindKeyTypeBySlot(KeyType::Ed25519);
    case EVP_PKEY_EC:
        switch (CurveNid(key)) {
        case NID_X9_62_prime256v1: return FindKeyTypeBySlot(KeyType::Ecdsa, 256);
        case NID_secp384r1: return FindKeyTypeBySlot(KeyType::Ecdsa, 384);
        case NID_secp521r1: return FindKeyTypeBySlot(KeyType::Ecdsa, 521);
        default: return nullptr;
        }
    default: return nullptr;
    }
}

SshKey::SshKey(const KeyTypeInfo& info, EvpPkeyPtr key, std::string comment)
    : m_info(key ? &info : nullptr), m_key(std::move(key)), m_comment(std::move(comment)) {}

SshKey SshKey::FromPkey(EvpPkeyPtr key, std::string comment) {
    const KeyTypeInfo* info = FindKeyTypeOfPkey(key.get());
    // RSA and DSA keys are wrapped again around a legacy object that get1 returns with its own
    // reference, so the original key can be freed on return. If get1 gives null, the wrapper fails
    // and the result is empty.
    if (!info) return {};
    // RSA and DSA keys are kept as the legacy objects the older codecs read their numbers from.
    if (info->type == KeyType::Rsa) return FromRsa(RsaPtr(EVP_PKEY_get1_RSA(key.get())), std::move(comment));
    if (info->type == KeyType::Dsa) return FromDsa(DsaPtr(EVP_PKEY_get1_DSA(key.get())), std::move(comment));
    return SshKey(*info, std::move(key), std::move(comment));
}

SshKey SshKey::FromRsa(RsaPtr rsa, std::string comment) {
    // The lookup result is dereferenced unchecked, which relies on the table keeping an RSA row;
    // FromDsa relies on its DSA row in the same way.
    return SshKey(*FindKeyTypeBySlot(KeyType::Rsa), keymodel::WrapRsa(std::move(rsa)), std::move(comment));
}

SshKey SshKey::FromDsa(DsaPtr dsa, std::string comment) {
    return SshKey(*FindKeyTypeBySlot(KeyType::Dsa), keymodel::WrapDsa(std::move(dsa)), std::move(comment));
}

// A fixedBits of 0, as in the RSA and DSA rows, means the size has to be read from the key itself.
int SshKey::Bits() const { return m_info->fixedBits ? m_info->fixedBits : m_info->ops->bits(m_key.get()); }

bool SshKey::HasPrivate() const { return m_info->ops->hasPrivate(m_key.get()); }

bool SshKey::CheckPrivate() const { return HasPrivate() && m_info->ops->checkPrivate(m_key.get()); }

const RSA* SshKey::Rsa() const {
    return m_key && m_info->type == KeyType::Rsa ? EVP_PKEY_get0_RSA(m_key.get()) : nullptr;
}

const DSA* SshKey::Dsa() const {
    return m_key && m_info->type == KeyType::Dsa ? EVP_PKEY_get0_DSA(m_key.get()) : nullptr;
}

namespace {

// Runs a write; when it fails, what it wrote is taken back, so no half key is left in out.
template <class Write>
bool WholeOrNothing(CSshBuffer& out, Write write) {
    // Only bytes added after this point are removed on failure, so data the caller had already put
    // in the buffer stays.
    const uint32_t before = out.Length();
    if (write() && out.Ok()) return true;
    if (out.Length() > before) out.ConsumeEnd(out.Length() - before);
    return false;
}

}  // namespace

bool SshKey::AppendPublicBlob(CSshBuffer& out) const {
    return m_key && WholeOrNothing(out, [&] {
               return out.PutCString(m_info->sshName) && m_info->ops->appendPublic(m_key.get(), out);
           });
}

bool SshKey::AppendPrivateWire(CSshBuffer& out) const {
    return m_key && HasPrivate() && WholeOrNothing(out, [&] {
               return out.PutCString(m_info->sshName) && m_info->ops->appendPrivate(m_key.get(), out);
           });
}

bool SshKey::AppendPuttyPrivate(CSshBuffer& out) const {
    return m_key && HasPrivate() && WholeOrNothing(out, [&] { return m_info->ops->appendPutty(m_key.get(), out); });
}

bool SshKey::SamePublic(const SshKey& other) const {
    // ECDSA curves have separate rows, so keys on different curves already differ here, before
    // anything is serialised.
    if (!m_key || !other.m_key || m_info != other.m_info) return false;
    CSshBuffer a, b;
    return AppendPublicBlob(a) && other.AppendPublicBlob(b) && a.Length() == b.Length() &&
           std::memcmp(a.Ptr(), b.Ptr(), a.Length()) == 0;
}

SshKey SshKey::Share() const {
    // The reference is taken before the second owner is built, because both owners will release
    // the same key when destroyed.
    if (!m_key || !EVP_PKEY_up_ref(m_key.get())) return {};
    return SshKey(*m_info, EvpPkeyPtr(m_key.get()), m_comment);
}

SshKey SshKey::PublicOnly() const {
    CSshBuffer blob;
    SshKey out;
    // Writing the public blob and parsing it back yields a separate key built from public fields
    // alone. The blob carries no comment, so that is copied afterwards.
    if (!AppendPublicBlob(blob) || ReadPublicBlob(blob, out) != KeyParse::Ok) return {};
    out.SetComment(m_comment);
    return out;
}

namespace {

// The type name, then the fields the given operation reads.
using FieldsParser = EvpPkeyPtr (*KeyTypeOps::*)(const KeyTypeInfo&, CSshBuffer&);

// The member pointer chooses which parser of the row runs, so public and private reading share the
// name handling. On failure out is untouched, but bytes already consumed from in are not put back.
KeyParse ReadNamedKey(CSshBuffer& in, FieldsParser parse, SshKey& out) {
    std::span<const uint8_t> name;
    if (!keymodel::GetStringView(in, name)) return KeyParse::Malformed;
    const KeyTypeInfo* info = FindKeyTypeByName({reinterpret_cast<const char*>(name.data()), name.size()});
    if (!info) return KeyParse::UnknownType;
    EvpPkeyPtr key = (info->ops->*parse)(*info, in);
    if (!key) return FailOpenSsl(), KeyParse::Malformed;
    out = SshKey(*info, std::move(key));
    return KeyParse::Ok;
}

}  // namespace

KeyParse ReadPublicBlob(CSshBuffer& in, SshKey& out) { return ReadNamedKey(in, &KeyTypeOps::parsePublic, out); }

KeyParse ParsePublicBlob(std::span<const uint8_t> blob, SshKey& out) {
    CSshBuffer in;
    if (blob.size() > UINT32_MAX || !in.Append(blob.data(), static_cast<uint32_t>(blob.size())))
        return KeyParse::Malformed;
    SshKey key;
    const KeyParse parsed = ReadPublicBlob(in, key);
    if (parsed != KeyParse::Ok) return parsed;
    // Leftover bytes make the blob malformed. Parsing into a local key first means out keeps its
    // old value in that case.
    if (in.Length() != 0) return KeyParse::Malformed;
    out = std::move(key);
    return KeyParse::Ok;
}

KeyParse ReadPrivateWire(CSshBuffer& in, SshKey& out) { return ReadNamedKey(in, &KeyTypeOps::parsePrivate, out); }

KeyParse ParsePuttyPrivate(std::span<const uint8_t> publicBlob, std::span<const uint8_t> privatePart, SshKey& out) {
    SshKey pub;
    const KeyParse parsed = ParsePublicBlob(publicBlob, pub);
    if (parsed != KeyParse::Ok) return parsed;
    CSshBuffer in;
    if (!in.Append(privatePart.data(), static_cast<uint32_t>(privatePart.size()))) return KeyParse::Malformed;
    // The private part names no type, so the row comes from the public blob, and the parser
    // receives that public half to complete the key.
    EvpPkeyPtr key = pub.Info().ops->parsePutty(pub.Pkey(), in);
    if (!key) return FailOpenSsl(), KeyParse::Malformed;
    out = SshKey(pub.Info(), std::move(key));
    return KeyParse::Ok;
}

SshKey GenerateKey(const KeyTypeInfo& info, int bits) {
    EvpPkeyPtr key = info.ops->generate(info, bits);
    if (!key) FailOpenSsl();
    // A null key makes the constructor drop the row as well, so a failed generation returns an
    // empty value.
    return SshKey(info, std::move(key));
}

}  // namespace hvn
