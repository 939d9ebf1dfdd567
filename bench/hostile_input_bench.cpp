// Work on hostile input stays bounded: FromXmlString is linear in the number of elements, and
// Load stops reading at the size cap however long the source is.
#include "bench/bench_registry.h"
#include "bench/bench_support.h"
#include "component/key_file_reader.h"

#include <cstdio>
#include <string>

namespace hvnbench {
namespace {

// An RSAKeyValue whose key comes after n unknown elements.
std::string PaddedXml(int64_t n) {
    std::string xml = "<RSAKeyValue>";
    for (int64_t i = 0; i < n; ++i) xml += "<J>AQAB</J>";
    return xml + "<Modulus>AQAB</Modulus><Exponent>AQAB</Exponent></RSAKeyValue>";
}

void FromXmlManyElements(benchmark::State& state) {
    IKeys* keys = NewKeys();
    const Bstr xml(PaddedXml(state.range(0)));
    for (auto _ : state) Check(keys->FromXmlString(xml.get()), "FromXmlString");
    state.SetComplexityN(state.range(0));
    keys->Release();
}

// A file one byte past the cap: refused after reading at most that much.
void LoadPastTheCap(benchmark::State& state) {
    const std::string path = "/tmp/hvnkeys-bench-past-the-cap";
    {
        std::FILE* f = std::fopen(path.c_str(), "wb");
        if (!f) Fatal(path);
        const std::string block(1 << 16, '\n');
        for (uint32_t written = 0; written <= kMaxKeyFileSize; written += block.size())
            std::fwrite(block.data(), 1, block.size(), f);
        std::fclose(f);
    }
    IKeys* keys = NewKeys();
    const Bstr name(path);
    Variant none = Variant::Missing();
    for (auto _ : state)
        if (keys->Load(name.get(), none.get()) == S_OK) Fatal("a file past the cap loaded");
    keys->Release();
    std::remove(path.c_str());
}

}  // namespace

void RegisterHostileInputBenchmarks() {
    Register("FromXmlString/unknown elements", FromXmlManyElements)->RangeMultiplier(8)->Range(1 << 10, 1 << 16)
        ->Complexity(benchmark::oN);
    Register("Load/past the size cap", LoadPastTheCap);
}

}  // namespace hvnbench
