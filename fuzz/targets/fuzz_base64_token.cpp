// Base64DecodeToken: the same result as Base64Decode of the first space- or TAB-delimited token.
// The first two bytes give dstSize.
#include <string>
#include <vector>

#include "encoding/base64.h"
#include "fuzz/support/base64_model.h"
#include "fuzz/support/fuzz_support.h"

using namespace hvnfuzz;

// Cuts the token out of the text with std::string searches, decodes it with ModelDecode, and
// demands that Base64DecodeToken, given the whole text, return the same count and bytes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const uint32_t dstSize = (uint32_t{data[0]} << 8 | data[1]) % 2048;
    std::string text(reinterpret_cast<const char*>(data + 2), size - 2);
    // The decoder sees a C string, so the text must end at its first zero byte here too, or the
    // search could find a token behind it.
    text.resize(std::char_traits<char>::length(text.c_str()));
    const size_t start = text.find_first_not_of(" \t");
    const size_t end = start == std::string::npos ? std::string::npos : text.find_first_of(" \t", start);
    // With end at npos, end - start still reaches past the text, and substr stops at its end.
    const std::string token = start == std::string::npos ? "" : text.substr(start, end - start);
    std::vector<uint8_t> dst(dstSize), model(dstSize + 1);
    const int got = Base64DecodeToken(text.c_str(), dst.data(), dstSize);
    const int expected = ModelDecode(token.c_str(), model.data(), dstSize);
    Check(got == expected, "Base64DecodeToken result differs from the decode of the first token");
    Check(got < 0 || std::equal(dst.begin(), dst.begin() + got, model.begin()), "Base64DecodeToken bytes differ");
    return 0;
}
