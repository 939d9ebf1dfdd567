#include "privkey/reader_support.h"
#include "encoding/base64.h"

#include <openssl/crypto.h>

#include <array>
#include <climits>
#include <cstdlib>

namespace hvn {

int ParseLineCount(const char* text) {
    const long v = std::strtol(text, nullptr, 10);
    if (v > INT_MAX) return INT_MAX;
    if (v < INT_MIN) return INT_MIN;
    return static_cast<int>(v);
}

bool AppendBase64Line(CSshBuffer& out, const char* line) {
    std::array<uint8_t, 8192> area{};
    const int n = Base64DecodeToken(line, area.data(), static_cast<uint32_t>(area.size()));
    const bool ok = n >= 0 && out.Append(area.data(), static_cast<uint32_t>(n));
    OPENSSL_cleanse(area.data(), area.size());
    return ok;
}

bool DigestParts(const EVP_MD* md, std::initializer_list<std::span<const uint8_t>> parts, uint8_t* out) {
    EvpMdCtxPtr ctx(EVP_MD_CTX_new());
    if (!ctx || !EVP_DigestInit_ex(ctx.get(), md, nullptr)) return FailOpenSsl();
    for (const auto& part : parts) {
        if (!part.empty() && !EVP_DigestUpdate(ctx.get(), part.data(), part.size())) return FailOpenSsl();
    }
    if (!EVP_DigestFinal_ex(ctx.get(), out, nullptr)) return FailOpenSsl();
    return true;
}

bool GetNonEmptyBignums(CSshBuffer& from, std::initializer_list<BIGNUM*> numbers) {
    for (BIGNUM* bn : numbers) {
        if (from.GetBignum(bn) == 0) return false;
    }
    return true;
}

}  // namespace hvn
