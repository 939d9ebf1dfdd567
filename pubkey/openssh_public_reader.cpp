#include "pubkey/openssh_public_reader.h"

#include <cstdint>
#include <cstring>

#include "encoding/base64.h"
#include "encoding/key_fields.h"
#include "encoding/ssh_buffer.h"

namespace {

constexpr uint32_t kPrefixLength = 8;

bool HasPrefix(const CSshBuffer& data, const char* prefix) {
    return data.Length() >= kPrefixLength && std::memcmp(data.Ptr(), prefix, kPrefixLength) == 0;
}

// Consumes the prefix and decodes the Base64 token behind it into `blob`. The content is read as
// zero-terminated text, which Append guarantees for data read from a file.
bool DecodeBlob(CSshBuffer& data, CSshBuffer& blob) {
    data.Consume(kPrefixLength);
    const uint32_t remaining = data.Length();
    // Room for three times the text, as the decoder is given; refuse sizes that would overflow.
    if (remaining == 0 || remaining > (UINT32_MAX - 1) / 3) return false;
    const uint32_t room = 3 * remaining;
    uint8_t* area = nullptr;
    if (!blob.AppendSpace(room, &area)) return false;
    const int decoded = Base64DecodeToken(reinterpret_cast<const char*>(data.Ptr()), area, room);
    if (decoded < 1) return false;
    blob.ConsumeEnd(room - static_cast<uint32_t>(decoded));
    return true;
}

bool ReadName(CSshBuffer& blob, const char* expected) {
    uint32_t length = 0;
    SshStringPtr name(blob.GetString(&length));
    return name && length == std::strlen(expected) && std::memcmp(name.get(), expected, length) == 0;
}

// True when a whole SSH string lies at the read position: GetBignum alone cannot tell a missing
// number from the value zero.
bool HasString(const CSshBuffer& blob) {
    if (blob.Length() < 4) return false;
    const uint8_t* p = blob.Ptr();
    const uint32_t declared = (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
    return declared <= blob.Length() - 4 && declared <= CSshBuffer::kMaxStringLength;
}

// Reads the numbers into the given places, in order, each a new big number.
bool ReadNumbers(CSshBuffer& blob, std::initializer_list<hvn::BignumPtr*> numbers) {
    for (hvn::BignumPtr* number : numbers) {
        if (!HasString(blob)) return false;
        const bool empty = blob.Ptr()[0] == 0 && blob.Ptr()[1] == 0 && blob.Ptr()[2] == 0 && blob.Ptr()[3] == 0;
        number->reset(BN_new());
        // A non-empty number read as nothing means memory ran out: no key with a zero in its place.
        if (!*number || (blob.GetBignum(number->get()) == 0 && !empty)) return false;
    }
    return true;
}

}  // namespace

bool ReadOpenSshPublicKey(CSshBuffer& data, hvn::RsaPtr& out) {
    if (!HasPrefix(data, "ssh-rsa ")) return false;
    CSshBuffer blob;
    if (!DecodeBlob(data, blob) || !ReadName(blob, "ssh-rsa")) return false;
    hvn::RsaNumbers numbers;
    if (!ReadNumbers(blob, {&numbers.e, &numbers.n})) return false;
    hvn::RsaPtr key = hvn::MakeRsa(std::move(numbers));
    if (!key) return false;
    out = std::move(key);
    return true;
}

bool ReadOpenSshPublicKey(CSshBuffer& data, hvn::DsaPtr& out) {
    if (!HasPrefix(data, "ssh-dss ")) return false;
    CSshBuffer blob;
    if (!DecodeBlob(data, blob) || !ReadName(blob, "ssh-dss")) return false;
    hvn::DsaNumbers numbers;
    if (!ReadNumbers(blob, {&numbers.p, &numbers.q, &numbers.g, &numbers.y})) return false;
    hvn::DsaPtr key = hvn::MakeDsa(std::move(numbers));
    if (!key) return false;
    out = std::move(key);
    return true;
}
