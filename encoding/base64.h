// Base64 (RFC 4648 alphabet, "=" padding) in the forms the key formats need.
#pragma once

#include <cstdint>

// One line plus a terminating zero. Returns the character count, or -1 when dst is too small
// (dstSize must be at least 4 * ceil(n / 3) + 1).
int Base64Encode(const uint8_t* src, uint32_t n, char* dst, uint32_t dstSize);

// Lines of 70 characters, each (the last included) ended by CR LF; dst is not terminated and
// must hold L + 2 * ceil(L / 70) characters, L the encoded length.
void Base64EncodeLines(char* dst, const uint8_t* src, uint32_t n);

// Strict decoder that skips white space. Returns the byte count, or -1 on any error.
int Base64Decode(const char* text, uint8_t* dst, uint32_t dstSize);

// Decodes only the first space- or TAB-delimited token of text.
int Base64DecodeToken(const char* text, uint8_t* dst, uint32_t dstSize);

// Encoded length of n bytes, without terminator.
constexpr uint32_t Base64EncodedLength(uint32_t n) { return 4 * ((n + 2) / 3); }
// Size of the dst of Base64EncodeLines for n bytes.
constexpr uint32_t Base64LinesLength(uint32_t n) {
    return Base64EncodedLength(n) + 2 * ((Base64EncodedLength(n) + 69) / 70);
}
