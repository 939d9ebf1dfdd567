// Bytes that must not outlive their use: passphrases and private key texts. Wiped on release;
// never copied, only moved, so no stray copy is left in freed memory.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

namespace hvntool {

class Secret {
public:
    Secret() = default;
    Secret(const char* data, size_t size);
    explicit Secret(std::string_view text) : Secret(text.data(), text.size()) {}
    ~Secret() { Wipe(); }
    Secret(Secret&& other) noexcept;
    Secret& operator=(Secret&& other) noexcept;
    Secret(const Secret&) = delete;
    Secret& operator=(const Secret&) = delete;

    // size zero bytes, to be filled in place.
    static Secret Zeroed(size_t size);
    const char* data() const { return m_data.get(); }
    char* data() { return m_data.get(); }
    size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    std::string_view view() const { return {m_data.get(), m_size}; }
    void Append(const char* data, size_t size);

private:
    void Wipe();
    std::unique_ptr<char[]> m_data;
    size_t m_size = 0;
    size_t m_capacity = 0;
};

}  // namespace hvntool
