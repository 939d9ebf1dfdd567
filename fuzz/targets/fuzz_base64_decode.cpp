// Base64Decode against a model of its rules. The first two bytes give dstSize; the destination
// is exactly that large, so any write past it is caught.
#include <string>
#include <vector>

#include "encoding/base64.h"
#include "fuzz/support/base64_model.h"
#include "fuzz/support/fuzz_support.h"

using namespace hvnfuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const uint32_t dstSize = (uint32_t{data[0]} << 8 | data[1]) % 2048;
    std::string text(reinterpret_cast<const char*>(data + 2), size - 2);
    std::vector<uint8_t> dst(dstSize), model(dstSize + 1);
    const int got = Base64Decode(text.c_str(), dst.data(), dstSize);
    const int expected = ModelDecode(text.c_str(), model.data(), dstSize);
    Check(got == expected, "Base64Decode result differs from the model");
    Check(got < 0 || std::equal(dst.begin(), dst.begin() + got, model.begin()), "Base64Decode bytes differ");
    return 0;
}
