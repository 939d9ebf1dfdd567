// The key derivation of OpenSSH private key files: bcrypt_pbkdf at ssh-keygen's default, at -a 64,
// and one round per key length, from which the work at the readers' round limit follows.
#include "bench/bench_registry.h"
#include "keyfile/bcrypt_pbkdf.h"

#include <array>
#include <string>

namespace hvnbench {
namespace {

// keyLength: 48 for aes256-ctr and -cbc (key and IV), 64 for chacha20-poly1305: two bcrypt blocks.
void Derive(benchmark::State& state, uint32_t rounds, size_t keyLength) {
    const std::string passphrase = "correct horse battery staple";
    const std::array<uint8_t, 16> salt{0x42};
    std::array<uint8_t, 64> out{};
    for (auto _ : state) {
        if (!hvn::BcryptPbkdf({reinterpret_cast<const uint8_t*>(passphrase.data()), passphrase.size()}, salt, rounds,
                              {out.data(), keyLength})) {
            state.SkipWithError("derivation failed");
        }
        benchmark::DoNotOptimize(out.data());
    }
}

}  // namespace

void RegisterOpenSshBcryptBenchmarks() {
    Register("OpenSsh/bcrypt/aes256-ctr x 16", [](benchmark::State& s) { Derive(s, 16, 48); })
        ->Unit(benchmark::kMillisecond);
    Register("OpenSsh/bcrypt/aes256-ctr x 64", [](benchmark::State& s) { Derive(s, 64, 48); })
        ->Unit(benchmark::kMillisecond);
    // One round: times the round limit (hvn::openssh::MaxKdfRounds) is the longest a Load waits.
    Register("OpenSsh/bcrypt/one round, 32 bytes", [](benchmark::State& s) { Derive(s, 1, 32); })
        ->Unit(benchmark::kMillisecond);
    Register("OpenSsh/bcrypt/one round, 64 bytes", [](benchmark::State& s) { Derive(s, 1, 64); })
        ->Unit(benchmark::kMillisecond);
}

}  // namespace hvnbench
