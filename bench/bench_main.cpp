// Runs the Google Benchmark figures (absolute times per call), then the paired ratios and the
// targets met or missed. --paired=REGEX runs only the paired entries that match and no Google
// Benchmark figures; otherwise the paired run takes --benchmark_filter's pattern.
#include "bench/bench_registry.h"
#include "bench/bench_support.h"
#include "bench/paired.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace hvnbench {

benchmark::internal::Benchmark* Register(const std::string& name, std::function<void(benchmark::State&)> fn) {
    return benchmark::RegisterBenchmark(name.c_str(), [fn](benchmark::State& s) { fn(s); })
        ->Unit(benchmark::kMicrosecond);
}

}  // namespace hvnbench

int main(int argc, char** argv) {
    std::string filter;
    bool pairedOnly = false;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--paired=", 9) == 0) {
            filter = argv[i] + 9;
            pairedOnly = true;
            continue;  // not a Google Benchmark flag
        }
        if (std::strncmp(argv[i], "--benchmark_filter=", 19) == 0) filter = argv[i] + 19;
        argv[kept++] = argv[i];
    }
    argc = kept;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    hvnbench::RegisterGenerateBenchmarks();
    hvnbench::RegisterKeyOperationBenchmarks();
    hvnbench::RegisterBase64Benchmarks();
    hvnbench::RegisterPuttyArgon2Benchmarks();
    hvnbench::RegisterOpenSshBcryptBenchmarks();
    hvnbench::RegisterHostileInputBenchmarks();
    hvnbench::RegisterSaveBenchmarks();
    hvnbench::RegisterKeyTypeBenchmarks();
    hvnbench::RegisterLoadFormatBenchmarks();
    hvnbench::RegisterCreationBenchmarks();
    if (!pairedOnly) {
        hvnbench::Files();  // the peers make the default fixtures before anything is timed
        benchmark::RunSpecifiedBenchmarks();
    }
    const int missed = hvnbench::RunPaired(filter);
    std::printf("\n%d target(s) missed\n", missed);
    benchmark::Shutdown();
    return 0;
}
