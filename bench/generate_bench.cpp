// Generate against OpenSSL's own generation with the same calls and parameters under OpenSSL's
// default random source, so the ratio is what the component's random method costs.
#include "bench/bench_registry.h"
#include "bench/bench_support.h"
#include "bench/paired.h"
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

void ComponentGenerateOnce(IKeys* keys, SSHKeyTypes type, SHORT bits) {
    Variant bitCount = Variant::I2(bits);
    Check(keys->Generate(type, bitCount.get()), "Generate");
}

void OpenSslRsaOnce() {
    hvn::RsaPtr rsa(RSA_new());
    hvn::BignumPtr e(BN_new());
    if (!rsa || !e || !BN_set_word(e.get(), kRsaExponent) || !RSA_generate_key_ex(rsa.get(), 2048, e.get(), nullptr))
        Fatal("RSA_generate_key_ex");
}

void OpenSslDsaOnce() {
    hvn::DsaPtr dsa(DSA_new());
    if (!dsa || !DSA_generate_parameters_ex(dsa.get(), 1024, nullptr, 0, nullptr, nullptr, nullptr) ||
        !DSA_generate_key(dsa.get()))
        Fatal("DSA generation");
}

void ComponentGenerate(benchmark::State& state, SSHKeyTypes type, SHORT bits) {
    IKeys* keys = NewKeys();
    if (!ComponentRandomMethodInForce()) Fatal("the component's random method");
    for (auto _ : state) ComponentGenerateOnce(keys, type, bits);
    keys->Release();
}

void OpenSslRsa(benchmark::State& state) {
    DefaultRandom source;
    for (auto _ : state) OpenSslRsaOnce();
}

void OpenSslDsa(benchmark::State& state) {
    DefaultRandom source;
    for (auto _ : state) OpenSslDsaOnce();
}

// Paired blocks: the component's generation with its random method, OpenSSL's with the default.
Block ComponentBlock(SSHKeyTypes type, SHORT bits) {
    return [type, bits](int64_t n) {
        IKeys* keys = NewKeys();
        if (!ComponentRandomMethodInForce()) Fatal("the component's random method");
        for (int64_t i = 0; i < n; ++i) ComponentGenerateOnce(keys, type, bits);
        keys->Release();
    };
}

Block OpenSslBlock(void (*once)()) {
    return [once](int64_t n) {
        DefaultRandom source;
        for (int64_t i = 0; i < n; ++i) once();
    };
}

// The random source alone: one 32-byte draw, as the prime search makes them.
void Draws(int64_t n) {
    unsigned char out[32];
    for (int64_t i = 0; i < n; ++i) {
        if (RAND_bytes(out, sizeof out) != 1) Fatal("RAND_bytes");
        benchmark::DoNotOptimize(out);
    }
}

void RandomBytes(benchmark::State& state, bool component) {
    IKeys* keys = NewKeys();  // installs the component's method
    std::unique_ptr<DefaultRandom> source(component ? nullptr : new DefaultRandom);
    for (auto _ : state) Draws(1);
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
    // The prime search varies by about 50% from key to key: blocks of about a second (8 RSA keys,
    // 25 DSA keys) bring the block ratios' spread down to what a 10% bound can be read against.
    const PairedOptions keys{.blocks = 12, .blockSeconds = 1.0, .maxRatio = 1.10};
    Paired("Generate/RSA2048 vs RSA_generate_key_ex", ComponentBlock(RSAkey, 2048), OpenSslBlock(OpenSslRsaOnce), keys);
    Paired("Generate/DSA1024 vs DSA_generate_parameters_ex+key", ComponentBlock(DSAkey, 1024),
           OpenSslBlock(OpenSslDsaOnce), keys);
    Paired("RAND_bytes/32, component method vs OpenSSL DRBG",
           [](int64_t n) {
               IKeys* keys = NewKeys();  // installs the component's method
               Draws(n);
               keys->Release();
           },
           [](int64_t n) {
               DefaultRandom source;
               Draws(n);
           });
}

}  // namespace hvnbench
