#include "pubkey/openssh_public_reader.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "encoding/base64.h"
#include "encoding/key_fields.h"
#include "encoding/ssh_buffer.h"
#include "keyfile/codec_support.h"
#include "signing/certificate.h"

namespace {

// The type name and the space behind it.
bool HasPrefix(const CSshBuffer& data, const char* type) {
    const size_t n = std::strlen(type);
    return data.Length() > n && std::memcmp(data.Ptr(), type, n) == 0 && data.Ptr()[n] == ' ';
}

// Consumes the prefix and decodes the Base64 token behind it into `blob`. The content is read as
// zero-terminated text, which Append guarantees for data read from a file.
bool DecodeBlob(CSshBuffer& data, uint32_t prefixLength, CSshBuffer& blob) {
    data.Consume(prefixLength);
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

hvn::SshKey ReadRsa(CSshBuffer& blob) {
    hvn::RsaNumbers numbers;
    if (!ReadName(blob, "ssh-rsa") || !ReadNumbers(blob, {&numbers.e, &numbers.n})) return {};
    return hvn::SshKey::FromRsa(hvn::MakeRsa(std::move(numbers)));
}

hvn::SshKey ReadDsa(CSshBuffer& blob) {
    hvn::DsaNumbers numbers;
    if (!ReadName(blob, "ssh-dss") || !ReadNumbers(blob, {&numbers.p, &numbers.q, &numbers.g, &numbers.y})) return {};
    return hvn::SshKey::FromDsa(hvn::MakeDsa(std::move(numbers)));
}

// The line's comment: after the Base64 token and blanks, up to the line end.
std::string LineComment(const CSshBuffer& data) {
    const char* p = reinterpret_cast<const char*>(data.Ptr());
    const char* end = p + data.Length();
    while (p < end && *p != ' ' && *p != '\t' && *p != '\r' && *p != '\n' && *p != '\0') ++p;
    while (p < end && (*p == ' ' || *p == '\t')) ++p;
    const char* start = p;
    while (p < end && *p != '\r' && *p != '\n' && *p != '\0') ++p;
    return std::string(start, p);
}

std::string_view TrimLeft(std::string_view s) {
    const size_t at = s.find_first_not_of(" \t");
    return at == std::string_view::npos ? std::string_view() : s.substr(at);
}

// A certificate line stands for the key it certifies, as ssh-keygen -l reads one: that key, with
// the line's comment. The CA's signature is not what a public key file is read for.
bool CertifiedKeyAtStart(std::string_view text, hvn::KeyTypeSet admits, hvn::SshKey& out) {
    if (!hvn::sig::FindCertType(text.substr(0, text.find_first_of(" \t")))) return false;
    hvn::sig::Certificate cert;
    std::string comment;
    hvn::SshKey key;
    if (!hvn::sig::ParseCertificateLine(text, cert, &comment) ||
        hvn::ParsePublicBlob(cert.key.blob, key) != hvn::KeyParse::Ok || !admits.Has(key.Type()))
        return false;
    key.SetComment(std::move(comment));
    out = std::move(key);
    return true;
}

// A key line at the start of text, read through the line reader (which wants zero-terminated data).
bool KeyAtStart(std::string_view text, hvn::KeyTypeSet admits, hvn::SshKey& out) {
    CSshBuffer line;
    static constexpr uint8_t kZero = 0;
    return (line.Append(text.data(), static_cast<uint32_t>(text.size())) && line.Append(&kZero, 1) &&
            ReadOpenSshPublicKey(line, admits, out)) ||
           CertifiedKeyAtStart(text, admits, out);
}

}  // namespace

bool ReadFirstOpenSshPublicKey(const uint8_t* data, uint32_t length, hvn::KeyTypeSet admits, hvn::SshKey& out) {
    std::string_view rest(reinterpret_cast<const char*>(data), length);
    while (!rest.empty()) {
        const size_t nl = rest.find('\n');
        std::string_view line = rest.substr(0, nl);
        rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
        line = TrimLeft(line.substr(0, line.find_first_of(std::string_view("\r\0", 2))));
        if (line.empty() || line[0] == '#' || line[0] == '@') continue;
        hvn::SshKey key;
        if (KeyAtStart(line, admits, key)) {
            out = std::move(key);
            return true;
        }
        const size_t end = hvn::KeyLineFirstFieldEnd(line);
        if (end == std::string_view::npos || !KeyAtStart(TrimLeft(line.substr(end)), admits, key)) continue;
        if (key.Comment().empty()) key.SetComment(std::string(line.substr(0, end)));
        out = std::move(key);
        return true;
    }
    return false;
}

bool ReadOpenSshPublicKey(CSshBuffer& data, hvn::KeyTypeSet admits, hvn::SshKey& out) {
    const hvn::KeyTypeInfo* info = nullptr;
    for (hvn::KeyType type : {hvn::KeyType::Rsa, hvn::KeyType::Dsa, hvn::KeyType::Ed25519, hvn::KeyType::Ecdsa}) {
        if (!admits.Has(type)) continue;
        for (int bits : {256, 384, 521}) {
            const hvn::KeyTypeInfo* candidate = hvn::FindKeyTypeBySlot(type, bits);
            if (candidate && HasPrefix(data, candidate->sshName)) info = candidate;
        }
    }
    if (!info) return false;
    CSshBuffer blob;
    if (!DecodeBlob(data, static_cast<uint32_t>(std::strlen(info->sshName)) + 1, blob)) return false;
    hvn::SshKey key;
    if (info->type == hvn::KeyType::Rsa) {
        key = ReadRsa(blob);
    } else if (info->type == hvn::KeyType::Dsa) {
        key = ReadDsa(blob);
    } else if (hvn::ParsePublicBlob({blob.Ptr(), blob.Length()}, key) != hvn::KeyParse::Ok || &key.Info() != info) {
        return false;
    }
    if (!key) return false;
    key.SetComment(LineComment(data));
    out = std::move(key);
    return true;
}

