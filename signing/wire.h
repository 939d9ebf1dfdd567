// SSH wire fields for the signing formats (signatures, certificates): a bounded read cursor
// over bytes that are not secret, and a writer into a growable byte vector.
#pragma once

#include <openssl/bn.h>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace hvn::sig {

using Bytes = std::vector<uint8_t>;
using ByteView = std::span<const uint8_t>;

inline ByteView ViewOf(std::string_view text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}
inline std::string_view TextOf(ByteView bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// A read cursor: every read checks the remaining length first and advances only on success;
// out parameters are left alone on failure.
class WireReader {
public:
    explicit WireReader(ByteView bytes) : m_rest(bytes) {}

    bool GetU32(uint32_t& out);
    bool GetU64(uint64_t& out);
    bool GetRaw(size_t n, ByteView& out);
    bool GetString(ByteView& out);
    bool GetText(std::string_view& out);  // a string without zero bytes
    // An mpint that is not negative and minimally encoded, as SSH requires.
    bool GetPositiveMpint(ByteView& out);

    bool Empty() const { return m_rest.empty(); }
    ByteView Rest() const { return m_rest; }
    size_t Remaining() const { return m_rest.size(); }

private:
    ByteView m_rest;
};

class WireWriter {
public:
    WireWriter() = default;
    explicit WireWriter(Bytes initial) : m_out(std::move(initial)) {}

    void PutRaw(ByteView bytes);
    void PutU32(uint32_t v);
    void PutU64(uint64_t v);
    void PutString(ByteView bytes);
    void PutString(std::string_view text) { PutString(ViewOf(text)); }
    // False when the number cannot be read out (memory).
    bool PutMpint(const BIGNUM* bn);
    // An mpint from unsigned big-endian bytes (leading zeros dropped).
    void PutMpintBytes(ByteView magnitude);

    const Bytes& Data() const { return m_out; }
    Bytes Take() { return std::move(m_out); }

private:
    Bytes m_out;
};

}  // namespace hvn::sig
