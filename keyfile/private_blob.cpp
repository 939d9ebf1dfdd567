#include "keyfile/private_blob.h"

#include <cstring>

#include "encoding/key_fields.h"

namespace hvn {
namespace {

// Every number of a real RSA or DSA key is non-zero; a zero here is one the blob could not
// tell absent (an XML key without its primes), which no format may be written with.
bool GetNumbers(CSshBuffer& in, std::initializer_list<BignumPtr*> numbers) {
    for (BignumPtr* b : numbers) {
        if (!*b) return false;
        const uint32_t before = in.Length();
        in.GetBignum(b->get());
        if (in.Length() == before || BN_is_zero(b->get())) return false;
    }
    return true;
}

bool TypeIs(const SshStringPtr& type, uint32_t length, const char* name) {
    return type && length == std::strlen(name) && std::memcmp(type.get(), name, length) == 0;
}

}  // namespace

bool ParsePrivateKeyBlob(const uint8_t* blob, uint32_t length, SshKey& out) {
    CSshBuffer in;
    if (!in.Append(blob, length)) return false;
    uint32_t typeLength = 0;
    SshStringPtr type(in.GetString(&typeLength));
    SshKey key;
    if (TypeIs(type, typeLength, "ssh-rsa")) {
        RsaNumbers r = RsaNumbers::Zeroed();
        if (!GetNumbers(in, {&r.n, &r.e, &r.d, &r.p, &r.q, &r.dmp1, &r.dmq1, &r.iqmp}) || in.Length()) return false;
        key = SshKey::FromRsa(MakeRsa(std::move(r)));
    } else if (TypeIs(type, typeLength, "ssh-dss")) {
        DsaNumbers d = DsaNumbers::Zeroed();
        if (!GetNumbers(in, {&d.p, &d.q, &d.g, &d.y, &d.x}) || in.Length()) return false;
        key = SshKey::FromDsa(MakeDsa(std::move(d)));
    } else {
        // The other types in their wire form, read again from the start.
        CSshBuffer wire;
        if (!wire.Append(blob, length) || ReadPrivateWire(wire, key) != KeyParse::Ok || wire.Length()) return false;
    }
    if (!key) return false;
    out = std::move(key);
    return true;
}

}  // namespace hvn
