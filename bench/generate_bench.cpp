// Generate against OpenSSL's own generation with the same calls and parameters under OpenSSL's
// default random source, so the ratio is what the component's random method costs.
#include "bench/bench_registry.h"
#include "bench/bench_support.h"
#include "component/keys.h"  // first OpenSSL include: silences the key interface deprecations
#include "component/module.h"

#include "encoding/openssl_owners.h"

#include <openssl/rand.h>

#include <memory>

namespace hvnbench {
namespace {

// Every Keys object installs the component's random method for the whole process; OpenSSL's
// runs put OpenSSL's default method back for their duration, and the component's runs check
// theirs is in force.
class DefaultRandom {
public:
    DefaultRandom() : m_saved(RAND_get_rand_method()) {
        if (RAND_set_rand_method(RAND_OpenSSL()) != 1) Fatal("RAND_set_rand_method");
    }
    ~DefaultRandom() { RAND_set_rand_method(m_saved); }

private:
    const RAND_METHOD* m_saved;
};

constexpr unsigned long kRsaExponent = 35;  // the component's public exponent

void ComponentGenerate(benchmark::State& state, SSHKeyTypes type, SHORT bits) {
    IKeys* keys = NewKeys();
    if (!ComponentRandomMethodInForce()) Fatal("the component's random method");
    Variant bitCount = Variant::I2(bits);
    for (auto _ : state) Check(keys->Generate(type, bitCount.get()), "Generate");
    keys->Release();
}

void OpenSslRsa(benchmark::State& state) {
    DefaultRandom source;
    for (auto _ : state) {
        hvn::RsaPtr rsa(RSA_new());
        hvn::BignumPtr e(BN_new());
        if (!rsa || !e || !BN_set_word(e.get(), kRsaExponent) ||
            !RSA_generate_key_ex(rsa.get(), 2048, e.get(), nullptr))
            Fatal("RSA_generate_key_ex");
    }
}

void OpenSslDsa(benchmark::State& state) {
    DefaultRandom source;
    for (auto _ : state) {
        hvn::DsaPtr dsa(DSA_new());
        if (!dsa || !DSA_generate_parameters_ex(dsa.get(), 1024, nullptr, 0, nullptr, nullptr, nullptr) ||
            !DSA_generate_key(dsa.get()))
            Fatal("DSA generation");
    }
}

// The random source alone: one 32-byte draw, as the prime search makes them.
void RandomBytes(benchmark::State& state, bool component) {
    IKeys* keys = NewKeys();  // installs the component's method
    std::unique_ptr<DefaultRandom> source(component ? nullptr : new DefaultRandom);
    unsigned char out[32];
    for (auto _ : state) {
        if (RAND_bytes(out, sizeof out) != 1) Fatal("RAND_bytes");
        benchmark::DoNotOptimize(out);
    }
    source.reset();
    keys->Release();
}

}  // namespace

void RegisterGenerateBenchmarks() {
    // The prime search varies by about 50% from key to key: 100 keys a side bring the error of
    // the ratio of the means to about 0.07.
    const int repetitions = 100;
    Register("Generate/RSA2048", [](benchmark::State& s) { ComponentGenerate(s, RSAkey, 2048); })
        ->Iterations(1)->Repetitions(repetitions)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);
    Register("OpenSSL/RSA_generate_key_ex/2048", OpenSslRsa)
        ->Iterations(1)->Repetitions(repetitions)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);
    Register("Generate/DSA1024", [](benchmark::State& s) { ComponentGenerate(s, DSAkey, 1024); })
        ->Iterations(1)->Repetitions(repetitions)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);
    Register("OpenSSL/DSA_generate/1024", OpenSslDsa)
        ->Iterations(1)->Repetitions(repetitions)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);
    Register("RAND_bytes/32/component method", [](benchmark::State& s) { RandomBytes(s, true); });
    Register("OpenSSL/RAND_bytes/32", [](benchmark::State& s) { RandomBytes(s, false); });
    TargetRatio("Generate/RSA2048", "OpenSSL/RSA_generate_key_ex/2048", 1.10);
    TargetRatio("Generate/DSA1024", "OpenSSL/DSA_generate/1024", 1.10);
    Compare("RAND_bytes/32/component method", "OpenSSL/RAND_bytes/32");
}

}  // namespace hvnbench
