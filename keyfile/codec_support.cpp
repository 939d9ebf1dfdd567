/*
 * Converts between text and bytes for key files: clamped counts, Base64 lines, hex, digests over
 * several pieces and the split of a key line. The functions share no state, and each reports bad
 * input through its return value.
 */
#include "keyfile/codec_support.h"
#include "encoding/base64.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdlib>

namespace hvn {

int ParseLineCount(const char* text) {
    const long v = std::strtol(text, nullptr, 10);
    // Where long is 32 bits these tests never hold, as strtol has clamped already. Text without a
    // leading number gives 0.
    if (v > INT_MAX) return INT_MAX;
    if (v < INT_MIN) return INT_MIN;
    return static_cast<int>(v);
}

bool AppendBase64Line(CSshBuffer& out, const char* line) {
    // Not zero-filled: the decoder writes every byte it reads back. It writes at most three
    // bytes per four characters of the line and one for the spare bits, and only that is wiped.
    std::array<uint8_t, 8192> area;
    const int n = Base64DecodeToken(line, area.data(), static_cast<uint32_t>(area.size()));
    const bool ok = n >= 0 && out.Append(area.data(), static_cast<uint32_t>(n));
    // Runs after a failed decode as well, since part of the line may have been written. A
    // 70-character line wipes 17 * 3 + 3 = 54 bytes.
    OPENSSL_cleanse(area.data(), std::min(area.size(), std::strlen(line) / 4 * 3 + 3));
    return ok;
}

bool DigestParts(const EVP_MD* md, std::initializer_list<std::span<const uint8_t>> parts, uint8_t* out) {
    EvpMdCtxPtr ctx(EVP_MD_CTX_new());
    if (!ctx || !EVP_DigestInit_ex(ctx.get(), md, nullptr)) return FailOpenSsl();
    for (const auto& part : parts) {
        // An empty part cannot change the digest, and skipping it keeps a possibly null pointer
        // away from OpenSSL.
        if (!part.empty() && !EVP_DigestUpdate(ctx.get(), part.data(), part.size())) return FailOpenSsl();
    }
    if (!EVP_DigestFinal_ex(ctx.get(), out, nullptr)) return FailOpenSsl();
    return true;
}

std::string HexText(std::span<const uint8_t> bytes) {
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (uint8_t b : bytes) {
        out += kDigits[b >> 4];
        out += kDigits[b & 15];
    }
    return out;
}

namespace {

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

size_t KeyLineFirstFieldEnd(std::string_view s) {
    bool quoted = false;
    for (size_t i = 0; i < s.size(); ++i) {
        // Inside quotes a backslash hides the next character, so \" does not close them. For
        // command="a b" ssh-rsa the result is 13, the blank after the closing quote.
        if (quoted && s[i] == '\\' && i + 1 < s.size()) {
            ++i;
        } else if (s[i] == '"') {
            quoted = !quoted;
        } else if (!quoted && (s[i] == ' ' || s[i] == '\t')) {
            return i;
        }
    }
    return std::string_view::npos;
}

bool DecodeHex(std::string_view text, std::vector<uint8_t>& out, size_t maxBytes) {
    // The even length makes text[i + 1] valid below, and the limit is applied before memory is
    // reserved.
    if (text.size() % 2 || text.size() / 2 > maxBytes) return false;
    std::vector<uint8_t> bytes;
    bytes.reserve(text.size() / 2);
    for (size_t i = 0; i < text.size(); i += 2) {
        const int hi = HexDigit(text[i]), lo = HexDigit(text[i + 1]);
        if (hi < 0 || lo < 0) return false;
        bytes.push_back(static_cast<uint8_t>(hi << 4 | lo));
    }
    // Assigned only once all digits are good, so a failure leaves out as it was.
    out = std::move(bytes);
    return true;
}

}  // namespace hvn
