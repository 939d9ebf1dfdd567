#include "signing/wire.h"

namespace hvn::sig {

bool WireReader::GetRaw(size_t n, ByteView& out) {
    if (m_rest.size() < n) return false;
    out = m_rest.first(n);
    m_rest = m_rest.subspan(n);
    return true;
}

bool WireReader::GetU32(uint32_t& out) {
    ByteView b;
    if (!GetRaw(4, b)) return false;
    out = (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | b[3];
    return true;
}

bool WireReader::GetU64(uint64_t& out) {
    ByteView b;
    if (!GetRaw(8, b)) return false;
    uint64_t v = 0;
    for (uint8_t byte : b) v = (v << 8) | byte;
    out = v;
    return true;
}

bool WireReader::GetString(ByteView& out) {
    WireReader probe = *this;
    uint32_t n;
    ByteView body;
    if (!probe.GetU32(n) || !probe.GetRaw(n, body)) return false;
    *this = probe;
    out = body;
    return true;
}

bool WireReader::GetText(std::string_view& out) {
    WireReader probe = *this;
    ByteView body;
    if (!probe.GetString(body)) return false;
    for (uint8_t c : body)
        if (c == 0) return false;
    *this = probe;
    out = TextOf(body);
    return true;
}

bool WireReader::GetPositiveMpint(ByteView& out) {
    WireReader probe = *this;
    ByteView body;
    if (!probe.GetString(body)) return false;
    if (!body.empty()) {
        if (body[0] & 0x80) return false;                                  // negative
        if (body[0] == 0 && (body.size() == 1 || !(body[1] & 0x80))) return false;  // not minimal
    }
    *this = probe;
    out = body;
    return true;
}

void WireWriter::PutRaw(ByteView bytes) {
    if (!bytes.empty()) m_out.insert(m_out.end(), bytes.begin(), bytes.end());
}

void WireWriter::PutU32(uint32_t v) {
    const uint8_t b[4] = {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
    PutRaw(b);
}

void WireWriter::PutU64(uint64_t v) {
    PutU32(uint32_t(v >> 32));
    PutU32(uint32_t(v));
}

void WireWriter::PutString(ByteView bytes) {
    PutU32(static_cast<uint32_t>(bytes.size()));
    PutRaw(bytes);
}

bool WireWriter::PutMpint(const BIGNUM* bn) {
    Bytes magnitude(static_cast<size_t>(BN_num_bytes(bn)));
    if (!magnitude.empty() && BN_bn2bin(bn, magnitude.data()) != static_cast<int>(magnitude.size()))
        return false;
    PutMpintBytes(magnitude);
    return true;
}

void WireWriter::PutMpintBytes(ByteView magnitude) {
    while (!magnitude.empty() && magnitude[0] == 0) magnitude = magnitude.subspan(1);
    const bool pad = !magnitude.empty() && (magnitude[0] & 0x80);
    PutU32(static_cast<uint32_t>(magnitude.size() + (pad ? 1 : 0)));
    if (pad) m_out.push_back(0);
    PutRaw(magnitude);
}

}  // namespace hvn::sig
