// The key derivation of PuTTY key files of version 3, at the costs puttygen writes and at the
// readers' caps: what a Load of such a file spends before the MAC can be checked.
#include "bench/bench_registry.h"
#include "keyfile/putty_crypto.h"
#include "keyfile/putty_layout.h"

#include <string>

namespace hvnbench {
namespace {

void Derive(benchmark::State& state, uint32_t memoryKiB, uint32_t passes) {
    hvn::PuttyKeyFile file;
    file.version = 3;
    file.encryption = "aes256-cbc";
    file.argon2.memoryKiB = memoryKiB;
    file.argon2.passes = passes;
    file.argon2.parallelism = 1;
    file.argon2.salt.assign(16, 0x42);
    const std::string passphrase = "correct horse battery staple";
    const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(passphrase.data()), passphrase.size());
    for (auto _ : state) {
        hvn::PuttySecrets secrets;
        if (!hvn::DerivePuttySecrets(file, bytes, secrets)) state.SkipWithError("derivation failed");
        benchmark::DoNotOptimize(secrets.cipherKey);
    }
}

}  // namespace

void RegisterPuttyArgon2Benchmarks() {
    // puttygen 0.78's default: 8 MiB, one lane, 21 passes where it was measured (100 ms).
    Register("PuttyV3/Argon2id/8MiB x 21", [](benchmark::State& s) { Derive(s, 8192, 21); })->Unit(benchmark::kMillisecond);
    // One pass at the memory cap: the work cap allows eight of these.
    Register("PuttyV3/Argon2id/1GiB x 1", [](benchmark::State& s) { Derive(s, hvn::kPuttyMaxArgon2MemoryKiB, 1); })
        ->Unit(benchmark::kMillisecond)
        ->Iterations(2);
}

}  // namespace hvnbench
