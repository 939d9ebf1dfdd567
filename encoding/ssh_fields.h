// Reading SSH wire fields that may hold key material: strings wiped when they go, and runs of
// numbers that must all be there.
#pragma once

#include "encoding/ssh_buffer.h"

#include <openssl/crypto.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string_view>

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
    std::string_view View() const { return m_data ? std::string_view(m_data, m_length) : std::string_view(); }

private:
    uint32_t m_length = 0;
    char* m_data;
};

// Reads mpints into the given numbers in order; false at the first one that is missing or
// has length 0.
bool GetNonEmptyBignums(CSshBuffer& from, std::initializer_list<BIGNUM*> numbers);

}  // namespace hvn
