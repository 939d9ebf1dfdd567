// The component's Base64 against OpenSSL's block coder on the same bytes and text.
#include "bench/bench_registry.h"
#include "bench/bench_support.h"
#include "bench/paired.h"
#include "encoding/base64.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <memory>
#include <vector>

namespace hvnbench {
namespace {

// Sizes: a 2048-bit public blob, a 2048-bit private blob, and a large buffer.
constexpr uint32_t kSizes[] = {279, 1190, 65536};

std::vector<uint8_t> Input(uint32_t n) {
    std::vector<uint8_t> bytes(n);
    if (RAND_bytes(bytes.data(), static_cast<int>(n)) != 1) Fatal("RAND_bytes");
    return bytes;
}

std::string Encoded(const std::vector<uint8_t>& bytes) {
    // EVP_EncodeBlock writes four characters for each three input bytes, rounded up, then a NUL
    // that its result leaves out: 1190 bytes give 397 groups, 1588 characters and the NUL. The + 1
    // is room for that NUL.
    std::string text(Base64EncodedLength(static_cast<uint32_t>(bytes.size())) + 1, '\0');
    // Cutting to the returned count drops the NUL, so size() is the multiple of four that
    // EVP_DecodeBlock needs.
    text.resize(static_cast<size_t>(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), bytes.data(),
                                                    static_cast<int>(bytes.size()))));
    return text;
}

// n bytes of random input, encoded or decoded `calls` times by one side.
Block EncodeBlock(uint32_t n, bool openssl) {
    // Filled when the block is made, so no run times the random bytes or the allocation. Copies of
    // the block share both buffers through the shared pointers.
    auto in = std::make_shared<std::vector<uint8_t>>(Input(n));
    auto out = std::make_shared<std::vector<char>>(Base64EncodedLength(n) + 1);
    return [=](int64_t calls) {
        for (int64_t c = 0; c < calls; ++c) {
            int written = openssl ? EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out->data()), in->data(),
                                                    static_cast<int>(n))
                                  : Base64Encode(in->data(), n, out->data(), static_cast<uint32_t>(out->size()));
            if (written <= 0) Fatal("encoding");
            benchmark::DoNotOptimize(out->data());
        }
    };
}

Block DecodeBlock(uint32_t n, bool openssl) {
    auto text = std::make_shared<std::string>(Encoded(Input(n)));
    // EVP_DecodeBlock yields three bytes for each four characters, padding included, so it can
    // write past n: the 87384 characters of 65536 bytes give 65538. The excess is at most two
    // bytes, which n + 3 covers.
    auto out = std::make_shared<std::vector<uint8_t>>(n + 3);
    return [=](int64_t calls) {
        for (int64_t c = 0; c < calls; ++c) {
            int read = openssl ? EVP_DecodeBlock(out->data(), reinterpret_cast<const unsigned char*>(text->data()),
                                                 static_cast<int>(text->size()))
                               : Base64Decode(text->c_str(), out->data(), static_cast<uint32_t>(out->size()));
            // EVP_DecodeBlock reports bad text as -1, and since n is above zero here, a result of
            // 0 is a failure too.
            if (read <= 0) Fatal("decoding");
            benchmark::DoNotOptimize(out->data());
        }
    };
}

void AsBenchmark(benchmark::State& state, const Block& block, uint32_t n) {
    for (auto _ : state) block(1);
    // n is the binary size for decoding as well, so a decode of the large buffer counts 65536
    // bytes, not the 87384 characters it reads, and both directions' throughputs compare directly.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * n);
}

}  // namespace

void RegisterBase64Benchmarks() {
    for (uint32_t n : kSizes) {
        const std::string size = "/" + std::to_string(n);
        const Block encode = EncodeBlock(n, false), evpEncode = EncodeBlock(n, true);
        const Block decode = DecodeBlock(n, false), evpDecode = DecodeBlock(n, true);
        Register("Base64Encode" + size, [=](benchmark::State& s) { AsBenchmark(s, encode, n); });
        Register("OpenSSL/EVP_EncodeBlock" + size, [=](benchmark::State& s) { AsBenchmark(s, evpEncode, n); });
        Register("Base64Decode" + size, [=](benchmark::State& s) { AsBenchmark(s, decode, n); });
        Register("OpenSSL/EVP_DecodeBlock" + size, [=](benchmark::State& s) { AsBenchmark(s, evpDecode, n); });
        Paired("Base64Encode" + size + " vs EVP_EncodeBlock", encode, evpEncode);
        Paired("Base64Decode" + size + " vs EVP_DecodeBlock", decode, evpDecode);
    }
}

}  // namespace hvnbench
