// Small pieces the key file codecs and the component's readers share: header lines, Base64
// lines, digests over several parts.
#pragma once

#include "encoding/openssl_owners.h"
#include "encoding/ssh_buffer.h"

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace hvn {

inline bool StartsWith(const char* text, const char* prefix) {
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// Decimal count of a header line, as atoi reads it, but clamped instead of overflowing.
int ParseLineCount(const char* text);

// Decodes the first Base64 token of line (at most 8192 bytes) and appends the bytes to out.
// False when the line is not Base64 or memory ran out; an empty line adds nothing.
bool AppendBase64Line(CSshBuffer& out, const char* line);

// Digest of the concatenated parts into out (EVP_MD_size bytes). False on failure.
bool DigestParts(const EVP_MD* md, std::initializer_list<std::span<const uint8_t>> parts, uint8_t* out);

// Lower-case hex of the bytes.
std::string HexText(std::span<const uint8_t> bytes);
// Hex digits (either case, an even count, at most maxBytes bytes) into out. False otherwise.
bool DecodeHex(std::string_view text, std::vector<uint8_t>& out, size_t maxBytes);

// The end of the first field of an authorized_keys or known_hosts line (options, where quotes
// may hold blanks, or host names): the first blank outside quotes, npos when there is none.
size_t KeyLineFirstFieldEnd(std::string_view line);

inline std::span<const uint8_t> TextBytes(const char* text) {
    return {reinterpret_cast<const uint8_t*>(text), std::strlen(text)};
}

}  // namespace hvn
