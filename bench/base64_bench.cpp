// The component's Base64 against OpenSSL's block coder on the same bytes and text.
#include "bench/bench_registry.h"
#include "bench/bench_support.h"
#include "encoding/base64.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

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
    std::string text(Base64EncodedLength(static_cast<uint32_t>(bytes.size())) + 1, '\0');
    text.resize(static_cast<size_t>(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), bytes.data(),
                                                    static_cast<int>(bytes.size()))));
    return text;
}

void Encode(benchmark::State& state, uint32_t n, bool openssl) {
    const std::vector<uint8_t> in = Input(n);
    std::vector<char> out(Base64EncodedLength(n) + 1);
    for (auto _ : state) {
        int written = openssl ? EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), in.data(),
                                                static_cast<int>(n))
                              : Base64Encode(in.data(), n, out.data(), static_cast<uint32_t>(out.size()));
        if (written <= 0) Fatal("encoding");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * n);
}

void Decode(benchmark::State& state, uint32_t n, bool openssl) {
    const std::string text = Encoded(Input(n));
    std::vector<uint8_t> out(n + 3);
    for (auto _ : state) {
        int read = openssl ? EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()),
                                             static_cast<int>(text.size()))
                           : Base64Decode(text.c_str(), out.data(), static_cast<uint32_t>(out.size()));
        if (read <= 0) Fatal("decoding");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * n);
}

}  // namespace

void RegisterBase64Benchmarks() {
    for (uint32_t n : kSizes) {
        std::string size(1, '/');
        size += std::to_string(n);
        Register("Base64Encode" + size, [n](benchmark::State& s) { Encode(s, n, false); });
        Register("OpenSSL/EVP_EncodeBlock" + size, [n](benchmark::State& s) { Encode(s, n, true); });
        Register("Base64Decode" + size, [n](benchmark::State& s) { Decode(s, n, false); });
        Register("OpenSSL/EVP_DecodeBlock" + size, [n](benchmark::State& s) { Decode(s, n, true); });
        Compare("Base64Encode" + size, "OpenSSL/EVP_EncodeBlock" + size);
        Compare("Base64Decode" + size, "OpenSSL/EVP_DecodeBlock" + size);
    }
}

}  // namespace hvnbench
