// Registration of the benchmarks with the pairs whose ratio the run prints and the time each
// component benchmark should stay under.
#pragma once

#include <benchmark/benchmark.h>

#include <functional>
#include <string>

namespace hvnbench {

benchmark::internal::Benchmark* Register(const std::string& name, std::function<void(benchmark::State&)> fn);
// Prints component time / peer time (means when repeated).
void Compare(const std::string& component, const std::string& peer);
// Flags the component benchmark when its time per call exceeds limitNs.
void Target(const std::string& name, double limitNs);
// Flags the pair when the component's mean exceeds the peer's by more than the fraction.
void TargetRatio(const std::string& component, const std::string& peer, double maxRatio);

void RegisterKeyOperationBenchmarks();
void RegisterBase64Benchmarks();
void RegisterGenerateBenchmarks();

}  // namespace hvnbench
