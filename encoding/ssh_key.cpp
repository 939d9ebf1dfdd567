/*
 * Builds the SSH public key blobs of RSA and DSA keys. GetPublicBlob empties the key object's
 * buffer, and the Append functions fetch the public numbers and pass them to AppendBlob, which
 * writes them behind the type name. The returned buffer belongs to the key object, and the next
 * call rewrites it.
 */
#include "encoding/ssh_key.h"

#include <initializer_list>
#include <new>

#include "encoding/key_fields.h"

namespace {

constexpr char kRsaTypeName[] = "ssh-rsa";
constexpr char kDsaTypeName[] = "ssh-dss";

// The one writer of the blob layout: type name, then the public numbers in order. Every number
// must be present: a blob with a number missing would describe another key.
bool AppendBlob(CSshBuffer& buf, const char* typeName, std::initializer_list<const BIGNUM*> numbers) {
    // Checked before the first write, so a missing number leaves buf as it was.
    for (const BIGNUM* bn : numbers) {
        if (!bn) return false;
    }
    if (!buf.PutCString(typeName)) return false;
    for (const BIGNUM* bn : numbers) {
        if (!buf.PutBignum(bn)) return false;
    }
    return buf.Ok();
}

}  // namespace

bool AppendRsaPublicBlob(CSshBuffer& buf, const RSA* key) {
    if (!key) return false;
    const hvn::RsaFields f = hvn::GetRsaFields(key);
    // The exponent goes before the modulus; the order is part of the SSH format.
    return AppendBlob(buf, kRsaTypeName, {f.e, f.n});
}

bool AppendDsaPublicBlob(CSshBuffer& buf, const DSA* key) {
    if (!key) return false;
    const hvn::DsaFields f = hvn::GetDsaFields(key);
    return AppendBlob(buf, kDsaTypeName, {f.p, f.q, f.g, f.y});
}

// A failed allocation leaves m_blob null, which GetPublicBlob turns into a null result.
CSshKey::CSshKey(const char* typeName) : m_blob(new (std::nothrow) CSshBuffer()), m_typeName(typeName) {}

CSshKey::~CSshKey() = default;

CSshBuffer* CSshKey::GetPublicBlob() { return nullptr; }

CSshRsaKey::CSshRsaKey(const RSA* key) : CSshKey(kRsaTypeName), m_key(key) {}

CSshBuffer* CSshRsaKey::GetPublicBlob() {
    if (!m_blob) return nullptr;
    // Clear does not lift a recorded failure, so after one this object keeps returning null.
    m_blob->Clear();
    return AppendRsaPublicBlob(*m_blob, m_key) ? m_blob.get() : nullptr;
}

CSshDsaKey::CSshDsaKey(const DSA* key) : CSshKey(kDsaTypeName), m_key(key) {}

CSshBuffer* CSshDsaKey::GetPublicBlob() {
    if (!m_blob) return nullptr;
    m_blob->Clear();
    return AppendDsaPublicBlob(*m_blob, m_key) ? m_blob.get() : nullptr;
}
