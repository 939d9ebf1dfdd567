/*
 * Holds bytes in one heap buffer whose capacity, once allocated, leaves room past the size for a
 * terminating zero. Buffers are cleansed before they are freed, whether by growth, move assignment
 * or destruction.
 */
#include "tools/hvnkeys/secret.h"

#include <openssl/crypto.h>

#include <cstring>
#include <utility>

namespace hvntool {

Secret::Secret(const char* data, size_t size) { Append(data, size); }

Secret Secret::Zeroed(size_t size) {
    Secret s;
    s.m_capacity = size + 1;
    s.m_data = std::make_unique<char[]>(s.m_capacity);
    s.m_size = size;
    return s;
}

// Zeroing the source's size and capacity leaves it a valid empty Secret, so a later Append to it
// allocates afresh.
Secret::Secret(Secret&& other) noexcept
    : m_data(std::move(other.m_data)), m_size(std::exchange(other.m_size, 0)),
      m_capacity(std::exchange(other.m_capacity, 0)) {}

Secret& Secret::operator=(Secret&& other) noexcept {
    if (this != &other) {
        Wipe();
        m_data = std::move(other.m_data);
        m_size = std::exchange(other.m_size, 0);
        m_capacity = std::exchange(other.m_capacity, 0);
    }
    return *this;
}

// data must not point into this Secret, because growing wipes the old buffer before the new bytes
// are copied. Five bytes into an empty one allocate 12, so six more still fit.
void Secret::Append(const char* data, size_t size) {
    if (size == 0) return;
    if (m_size + size + 1 > m_capacity) {
        // Grow by hand so the old bytes are wiped, not left behind by a reallocation.
        size_t capacity = (m_size + size + 1) * 2;
        auto grown = std::make_unique<char[]>(capacity);
        if (m_size) std::memcpy(grown.get(), m_data.get(), m_size);
        Wipe();
        m_data = std::move(grown);
        m_capacity = capacity;
    }
    std::memcpy(m_data.get() + m_size, data, size);
    m_size += size;
    m_data[m_size] = '\0';
}

void Secret::Wipe() {
    // Covers the capacity, not just the size; OPENSSL_cleanse is not optimised away before a free.
    if (m_data) OPENSSL_cleanse(m_data.get(), m_capacity);
}

}  // namespace hvntool
