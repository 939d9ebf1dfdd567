// Registration of the Google Benchmark figures (absolute times); ratios and targets are in the
// paired run (bench/paired.h).
#pragma once

#include <benchmark/benchmark.h>

#include <functional>
#include <string>

namespace hvnbench {

benchmark::internal::Benchmark* Register(const std::string& name, std::function<void(benchmark::State&)> fn);

void RegisterKeyOperationBenchmarks();
void RegisterBase64Benchmarks();
void RegisterGenerateBenchmarks();
void RegisterPuttyArgon2Benchmarks();
void RegisterOpenSshBcryptBenchmarks();
void RegisterHostileInputBenchmarks();
void RegisterSaveBenchmarks();
void RegisterKeyTypeBenchmarks();
void RegisterLoadFormatBenchmarks();
// Last: it loads the module, whose objects install its own copy of the random method.
void RegisterCreationBenchmarks();

}  // namespace hvnbench
