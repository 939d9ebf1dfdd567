// Small pieces the own key file readers share.
#pragma once

#include "encoding/key_fields.h"
#include "encoding/openssl_owners.h"
#include "encoding/ssh_buffer.h"
#include "keyfile/codec_support.h"

#include <cstdint>
#include <cstring>
#include <initializer_list>

namespace hvn {

// An SSH string taken from a buffer; its bytes are wiped when it goes, since a private part
// read as a string holds key material.
class CReadString {
public:
    explicit CReadString(CSshBuffer& from) : m_data(from.GetString(&m_length)) {}
    ~CReadString() {
        if (m_data) OPENSSL_cleanse(m_data, m_length);
        std::free(m_data);
    }
    CReadString(const CReadString&) = delete;
    CReadString& operator=(const CReadString&) = delete;

    explicit operator bool() const { return m_data != nullptr; }
    const uint8_t* Bytes() const { return reinterpret_cast<const uint8_t*>(m_data); }
    uint32_t Length() const { return m_data ? m_length : 0; }
    // Exact comparison, length included (an embedded zero does not end the text early).
    bool Equals(const char* text) const {
        return m_data && m_length == std::strlen(text) && std::memcmp(m_data, text, m_length) == 0;
    }
    const char* Text() const { return m_data; }

private:
    uint32_t m_length = 0;
    char* m_data;
};

// Reads mpints into the given numbers in order; false at the first one that is missing or
// has length 0.
bool GetNonEmptyBignums(CSshBuffer& from, std::initializer_list<BIGNUM*> numbers);

// Fills d mod (p - 1) and d mod (q - 1) of a key whose d, p and q are set.
inline bool CompleteRsaCrt(RsaNumbers& k) {
    return ComputeRsaCrtExponents(k.d.get(), k.p.get(), k.q.get(), k.dmp1.get(), k.dmq1.get());
}

}  // namespace hvn
