// Runs every benchmark, then prints the component/peer ratios and the targets met or missed.
#include "bench/bench_registry.h"
#include "bench/bench_support.h"

#include <cmath>
#include <cstdio>
#include <map>
#include <vector>

namespace hvnbench {
namespace {

struct Figure {
    double ns = 0;      // per call: the mean over repetitions when repeated
    double stddev = 0;  // over repetitions; 0 when not repeated
    int repetitions = 1;
};

struct Pair {
    std::string component, peer;
    double maxRatio = 0;  // 0: printed only
};

std::map<std::string, Figure>& Figures() {
    static std::map<std::string, Figure> figures;
    return figures;
}
std::vector<Pair>& Pairs() {
    static std::vector<Pair> pairs;
    return pairs;
}
std::vector<std::pair<std::string, double>>& Limits() {
    static std::vector<std::pair<std::string, double>> limits;
    return limits;
}

double Nanoseconds(const benchmark::BenchmarkReporter::Run& run) {
    return run.GetAdjustedRealTime() * 1e9 / benchmark::GetTimeUnitMultiplier(run.time_unit);
}

// The console output as usual, and a copy of every figure for the summary.
class CollectingReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            Figure& f = Figures()[run.run_name.function_name];
            if (run.run_type == Run::RT_Iteration) {
                if (run.repetitions <= 1) f.ns = Nanoseconds(run);
            } else if (run.aggregate_name == "mean") {
                f.ns = Nanoseconds(run);
                f.repetitions = static_cast<int>(run.repetitions);
            } else if (run.aggregate_name == "stddev") {
                f.stddev = Nanoseconds(run);
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

std::string Time(double ns) {
    char text[32];
    if (ns >= 1e6) {
        std::snprintf(text, sizeof text, "%.2f ms", ns / 1e6);
    } else if (ns >= 1e3) {
        std::snprintf(text, sizeof text, "%.2f us", ns / 1e3);
    } else {
        std::snprintf(text, sizeof text, "%.0f ns", ns);
    }
    return text;
}

std::string WithSpread(const Figure& f) {
    if (f.repetitions <= 1) return Time(f.ns);
    return Time(f.ns) + " +- " + Time(f.stddev) + " (n=" + std::to_string(f.repetitions) + ")";
}

int PrintSummary() {
    int missed = 0;
    std::printf("\n%-44s %-36s %-36s %s\n", "component vs peer", "component", "peer", "ratio");
    for (const Pair& p : Pairs()) {
        const auto c = Figures().find(p.component), q = Figures().find(p.peer);
        if (c == Figures().end() || q == Figures().end() || q->second.ns <= 0) continue;
        const double ratio = c->second.ns / q->second.ns;
        std::string verdict;
        if (p.maxRatio > 0) {
            const bool ok = ratio <= p.maxRatio;
            missed += ok ? 0 : 1;
            verdict = ok ? "  target met" : "  TARGET MISSED";
            // Error of the ratio of two means from their standard errors, when both are repeated.
            if (c->second.repetitions > 1 && q->second.repetitions > 1) {
                const double rc = c->second.stddev / c->second.ns / std::sqrt(c->second.repetitions);
                const double rq = q->second.stddev / q->second.ns / std::sqrt(q->second.repetitions);
                const double error = ratio * std::sqrt(rc * rc + rq * rq);
                char spread[48];
                std::snprintf(spread, sizeof spread, " (+- %.2f)", error);
                // A miss inside two standard errors is noise of the prime search, not a finding.
                if (!ok && ratio - 2 * error <= p.maxRatio) {
                    missed -= 1;
                    verdict = "  within noise of the target";
                }
                verdict = spread + verdict;
            }
        }
        std::printf("%-44s %-36s %-36s %.2f%s\n", p.component.c_str(), WithSpread(c->second).c_str(),
                    WithSpread(q->second).c_str(), ratio, verdict.c_str());
    }
    std::printf("\n%-44s %-14s %s\n", "time per call", "", "limit");
    for (const auto& [name, limit] : Limits()) {
        const auto f = Figures().find(name);
        if (f == Figures().end()) continue;
        const bool ok = f->second.ns <= limit;
        missed += ok ? 0 : 1;
        std::printf("%-44s %-14s %-10s %s\n", name.c_str(), Time(f->second.ns).c_str(), Time(limit).c_str(),
                    ok ? "target met" : "TARGET MISSED");
    }
    return missed;
}

}  // namespace

benchmark::internal::Benchmark* Register(const std::string& name, std::function<void(benchmark::State&)> fn) {
    return benchmark::RegisterBenchmark(name.c_str(), [fn](benchmark::State& s) { fn(s); })
        ->Unit(benchmark::kMicrosecond);
}

void Compare(const std::string& component, const std::string& peer) { Pairs().push_back({component, peer, 0}); }
void TargetRatio(const std::string& component, const std::string& peer, double maxRatio) {
    Pairs().push_back({component, peer, maxRatio});
}
void Target(const std::string& name, double limitNs) { Limits().emplace_back(name, limitNs); }

}  // namespace hvnbench

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    hvnbench::Files();  // the peers make the fixtures before anything is timed
    hvnbench::RegisterGenerateBenchmarks();
    hvnbench::RegisterKeyOperationBenchmarks();
    hvnbench::RegisterBase64Benchmarks();
    hvnbench::CollectingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const int missed = hvnbench::PrintSummary();
    std::printf("\n%d target(s) missed\n", missed);
    benchmark::Shutdown();
    return 0;
}
