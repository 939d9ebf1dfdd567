// A plain model of the strict Base64 decoder, written from its rules, for differential checks.
#pragma once

#include <cstdint>
#include <cstring>

namespace hvnfuzz {

inline bool ModelSpace(unsigned char c) { return c == ' ' || (c >= 0x09 && c <= 0x0D); }

inline int ModelValue(unsigned char c) {
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    // strchr also finds the alphabet's closing zero, so without the test a zero byte would get the
    // value 64.
    const char* at = c ? std::strchr(alphabet, c) : nullptr;
    return at ? static_cast<int>(at - alphabet) : -1;
}

// Returns the byte count or -1; after -1 dst may hold part of the output. state is the place
// within the group of four characters, and dst[i] is the byte being filled.
inline int ModelDecode(const char* text, uint8_t* dst, uint32_t dstSize) {
    int state = 0;
    uint32_t i = 0;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    for (; *p && *p != '='; ++p) {
        if (ModelSpace(*p)) continue;
        const int v = ModelValue(*p);
        if (v < 0) return -1;
        switch (state) {
            case 0:
                if (i >= dstSize) return -1;
                dst[i] = static_cast<uint8_t>(v << 2);
                break;
            case 1:
                // The low bits go into the next byte at once, so "Zg==" yields one byte (0x66) but
                // needs room for two.
                if (i + 1 >= dstSize) return -1;
                dst[i] |= static_cast<uint8_t>(v >> 4);
                dst[i + 1] = static_cast<uint8_t>((v & 0x0F) << 4);
                ++i;
                break;
            case 2:
                if (i + 1 >= dstSize) return -1;
                dst[i] |= static_cast<uint8_t>(v >> 2);
                dst[i + 1] = static_cast<uint8_t>((v & 0x03) << 6);
                ++i;
                break;
            default:
                if (i >= dstSize) return -1;
                dst[i] |= static_cast<uint8_t>(v);
                ++i;
                break;
        }
        state = (state + 1) % 4;
    }
    if (!*p) return state == 0 ? static_cast<int>(i) : -1;
    // Padding may follow two or three characters of a group, not none or one.
    if (state < 2) return -1;
    ++p;
    if (state == 2) {
        while (*p && ModelSpace(*p)) ++p;
        if (*p != '=') return -1;
        ++p;
    }
    for (; *p; ++p) {
        if (!ModelSpace(*p)) return -1;
    }
    // dst[i] holds the bits left over before the padding, and they must be zero: "Zh==" leaves
    // 0x10 and is refused.
    if (i >= dstSize || dst[i] != 0) return -1;
    return static_cast<int>(i);
}

}  // namespace hvnfuzz
