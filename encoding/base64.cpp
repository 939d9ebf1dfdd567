#include "encoding/base64.h"

#include <climits>
#include <cstring>

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Class of every byte for the decoder: the value of an alphabet character, or one of these.
constexpr uint8_t kSpace = 64;     // skipped anywhere
constexpr uint8_t kPad = 65;       // "="
constexpr uint8_t kInvalid = 128;  // anything else
constexpr uint8_t kNotData = 0xC0; // mask that every non-alphabet class hits

struct ClassTable {
    uint8_t of[256];
    constexpr ClassTable() : of() {
        for (uint8_t& c : of) c = kInvalid;
        for (int v = 0; v < 64; ++v) of[static_cast<unsigned char>(kAlphabet[v])] = static_cast<uint8_t>(v);
        for (const char* c = " \t\n\v\f\r"; *c; ++c) of[static_cast<unsigned char>(*c)] = kSpace;
        of[static_cast<unsigned char>('=')] = kPad;
    }
};
constexpr ClassTable kClasses;

uint8_t ClassOf(char c) { return kClasses.of[static_cast<unsigned char>(c)]; }

bool IsTokenBreak(char c) { return c == ' ' || c == '\t'; }

// Writes the 4 characters of a group of 1 to 3 bytes, padded with "=".
void EncodeGroup(const uint8_t* src, uint32_t count, char* out) {
    const uint32_t b0 = src[0];
    const uint32_t b1 = count > 1 ? src[1] : 0;
    const uint32_t b2 = count > 2 ? src[2] : 0;
    const uint32_t group = b0 << 16 | b1 << 8 | b2;
    out[0] = kAlphabet[group >> 18 & 0x3F];
    out[1] = kAlphabet[group >> 12 & 0x3F];
    out[2] = count > 1 ? kAlphabet[group >> 6 & 0x3F] : '=';
    out[3] = count > 2 ? kAlphabet[group & 0x3F] : '=';
}

// Decodes the characters in [text, end); the shared core of both decoders. Runs of four
// alphabet characters at a group boundary, with room for their three bytes, take the fast path;
// everything else goes one character at a time, which gives the same bytes and result.
int DecodeRange(const char* text, const char* end, uint8_t* dst, uint32_t dstSize) {
    const char* p = text;
    uint32_t i = 0;
    int state = 0;
    bool padded = false;
    for (; p < end; ++p) {
        if (state == 0) {
            while (end - p >= 4 && uint64_t{i} + 3 <= dstSize) {
                const uint32_t a = ClassOf(p[0]), b = ClassOf(p[1]), c = ClassOf(p[2]), d = ClassOf(p[3]);
                if ((a | b | c | d) & kNotData) break;
                const uint32_t group = a << 18 | b << 12 | c << 6 | d;
                dst[i] = static_cast<uint8_t>(group >> 16);
                dst[i + 1] = static_cast<uint8_t>(group >> 8);
                dst[i + 2] = static_cast<uint8_t>(group);
                i += 3;
                p += 4;
            }
            if (p == end) break;
        }
        const uint8_t v = ClassOf(*p);
        if (v == kSpace) continue;
        if (v == kPad) {
            padded = true;
            break;
        }
        if (v & kNotData) return -1;
        switch (state) {
            case 0:
                if (i >= dstSize) return -1;
                dst[i] = static_cast<uint8_t>(v << 2);
                state = 1;
                break;
            case 1:
                if (uint64_t{i} + 1 >= dstSize) return -1;
                dst[i] |= static_cast<uint8_t>(v >> 4);
                dst[i + 1] = static_cast<uint8_t>((v & 0x0F) << 4);
                ++i;
                state = 2;
                break;
            case 2:
                if (uint64_t{i} + 1 >= dstSize) return -1;
                dst[i] |= static_cast<uint8_t>(v >> 2);
                dst[i + 1] = static_cast<uint8_t>((v & 0x03) << 6);
                ++i;
                state = 3;
                break;
            default:
                if (i >= dstSize) return -1;
                dst[i] |= static_cast<uint8_t>(v);
                ++i;
                state = 0;
                break;
        }
    }
    if (padded) {
        if (state < 2) return -1;
        ++p;  // past the first "="
        if (state == 2) {
            while (p < end && ClassOf(*p) == kSpace) ++p;
            if (p == end || *p != '=') return -1;
            ++p;
        }
        for (; p < end; ++p) {
            if (ClassOf(*p) != kSpace) return -1;
        }
        // In states 2 and 3 dst[i] holds the spare low bits of the last character.
        if (dst[i] != 0) return -1;
    } else if (state != 0) {
        return -1;
    }
    if (i > INT_MAX) return -1;
    return static_cast<int>(i);
}

}  // namespace

int Base64Encode(const uint8_t* src, uint32_t n, char* dst, uint32_t dstSize) {
    uint64_t written = 0;
    uint32_t left = n;
    while (left > 0) {
        if (written + 4 > dstSize) return -1;
        const uint32_t count = left >= 3 ? 3 : left;
        EncodeGroup(src, count, dst + written);
        src += count;
        left -= count;
        written += 4;
    }
    if (written >= dstSize || written > INT_MAX) return -1;
    dst[written] = 0;
    return static_cast<int>(written);
}

void Base64EncodeLines(char* dst, const uint8_t* src, uint32_t n) {
    // Encoded group by group straight into dst, breaking after every 70th character: the same
    // text as a one-line encoding cut into lines, without a scratch copy that could fail.
    constexpr uint32_t kLineLength = 70;
    uint32_t column = 0;
    char group[4];
    for (uint32_t done = 0; done < n;) {
        const uint32_t count = n - done >= 3 ? 3 : n - done;
        EncodeGroup(src + done, count, group);
        done += count;
        for (char c : group) {
            *dst++ = c;
            if (++column == kLineLength) {
                *dst++ = '\r';
                *dst++ = '\n';
                column = 0;
            }
        }
    }
    if (column > 0) {
        *dst++ = '\r';
        *dst++ = '\n';
    }
}

int Base64Decode(const char* text, uint8_t* dst, uint32_t dstSize) {
    if (!text) return -1;
    return DecodeRange(text, text + std::strlen(text), dst, dstSize);
}

int Base64DecodeToken(const char* text, uint8_t* dst, uint32_t dstSize) {
    if (!text) return -1;
    // Only the first space- or TAB-delimited token counts; CR and LF stay inside it, so a body
    // spread over lines decodes whole. The range is decoded in place instead of in a copy.
    const char* start = text;
    while (IsTokenBreak(*start)) ++start;
    const char* end = start;
    while (*end && !IsTokenBreak(*end)) ++end;
    return DecodeRange(start, end, dst, dstSize);
}
