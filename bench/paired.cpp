/*
 * Collects benchmark entries in one list and later times them in blocks, printing a line per
 * entry. Paired and Single only append, so they must be called before RunPaired, which walks the
 * list twice: pairs first, then entries without a peer. For each match, Run picks the calls per
 * block, times the blocks and reduces them to medians and quartiles. Missed targets are summed
 * into the return value.
 */
#include "bench/paired.h"
#include "bench/paired_stats.h"

#include <chrono>
#include <cstdio>
#include <regex>
#include <vector>

namespace hvnbench {
namespace {

struct Entry {
    std::string name;
    Block component, peer;  // peer empty: a single figure
    PairedOptions options;
    // Compared only for entries without a peer, while options.maxRatio is used only with one. Zero
    // means no limit.
    double limitNs = 0;
};

// A function-local static is constructed on first use, so registration works even during static
// initialization.
std::vector<Entry>& Entries() {
    static std::vector<Entry> entries;
    return entries;
}

double SecondsOf(const Block& block, int64_t n) {
    const auto start = std::chrono::steady_clock::now();
    block(n);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Calls per block so that a block takes about the chosen time; the first call warms up (and
// makes the fixtures it needs) untimed.
int64_t CallsPerBlock(const Block& block, double blockSeconds) {
    block(1);
    double once = SecondsOf(block, 1);
    int64_t n = 1;
    // Grows n fourfold until a run fills a quarter of the block, so short calls are not judged by
    // a single clock reading. With 0.004 s blocks and a 1 us call, it stops at n = 1024 (1.024 ms)
    // and yields about 4000 calls.
    while (once * static_cast<double>(n) < blockSeconds / 4 && n < (int64_t{1} << 30)) {
        n *= 4;
        once = SecondsOf(block, n) / static_cast<double>(n);
    }
    const double calls = blockSeconds / once;
    return calls < 1 ? 1 : static_cast<int64_t>(calls);
}

std::string Time(double seconds) {
    char text[32];
    if (seconds >= 1e-3) {
        std::snprintf(text, sizeof text, "%.2f ms", seconds * 1e3);
    } else if (seconds >= 1e-6) {
        std::snprintf(text, sizeof text, "%.2f us", seconds * 1e6);
    } else {
        std::snprintf(text, sizeof text, "%.0f ns", seconds * 1e9);
    }
    return text;
}

int Run(const Entry& e) {
    const int64_t nc = CallsPerBlock(e.component, e.options.blockSeconds);
    // Sized separately from nc, so both sides run for about the same time even when their speeds
    // differ widely.
    const int64_t np = e.peer ? CallsPerBlock(e.peer, e.options.blockSeconds) : 0;
    std::vector<double> component, peer, ratios;
    for (int b = 0; b < e.options.blocks; ++b) {
        double c = 0, p = 0;
        // Even blocks run the component first, odd ones the peer. Without a peer this branch is
        // always taken, so the empty function is never called.
        if (b % 2 == 0 || !e.peer) {
            c = SecondsOf(e.component, nc) / static_cast<double>(nc);
            if (e.peer) p = SecondsOf(e.peer, np) / static_cast<double>(np);
        } else {
            p = SecondsOf(e.peer, np) / static_cast<double>(np);
            c = SecondsOf(e.component, nc) / static_cast<double>(nc);
        }
        component.push_back(c);
        if (e.peer) {
            peer.push_back(p);
            // Divides times taken next to each other: 2 us against 4 us gives 0.5.
            ratios.push_back(c / p);
        }
    }
    const double perCall = Quantile(component, 0.5);
    if (!e.peer) {
        // perCall is in seconds, the limit in nanoseconds. A median exactly on the limit still
        // meets it.
        const bool missed = e.limitNs > 0 && perCall * 1e9 > e.limitNs;
        std::printf("%-52s %12s [%s-%s] %34s\n", e.name.c_str(), Time(perCall).c_str(),
                    Time(Quantile(component, 0.25)).c_str(), Time(Quantile(component, 0.75)).c_str(),
                    e.limitNs > 0 ? (missed ? "over the limit: MISSED" : "under the limit: met") : "");
        std::fflush(stdout);
        return missed ? 1 : 0;
    }
    const RatioFigure f = Summarise(ratios);
    const char* verdict = e.options.maxRatio > 0 ? Verdict(f, e.options.maxRatio) : "";
    char target[48] = "";
    if (e.options.maxRatio > 0) std::snprintf(target, sizeof target, "<= %.2f: %s", e.options.maxRatio, verdict);
    std::printf("%-52s %12s %12s  %-24s %3zu  %s\n", e.name.c_str(), Time(perCall).c_str(),
                Time(Quantile(peer, 0.5)).c_str(), RatioText(f).c_str(), f.blocks, target);
    std::fflush(stdout);
    // Of the texts Verdict returns, only "MISSED" starts with a capital M; "met" and "undecided"
    // do not count as misses.
    return e.options.maxRatio > 0 && verdict[0] == 'M' ? 1 : 0;
}

}  // namespace

void Paired(const std::string& name, Block component, Block peer, PairedOptions options) {
    Entries().push_back({name, std::move(component), std::move(peer), options, 0});
}

void Single(const std::string& name, Block component, double limitNs, PairedOptions options) {
    Entries().push_back({name, std::move(component), nullptr, options, limitNs});
}

int RunPaired(const std::string& filter) {
    // "." matches any nonempty name on one line. A malformed filter makes the constructor throw
    // std::regex_error before anything is timed.
    const std::regex match(filter.empty() ? std::string(".") : filter);
    int missed = 0;
    std::printf("\nPaired blocks (ratio: median [quartiles] of component/peer per block)\n");
    std::printf("%-52s %12s %12s  %-24s %3s  %s\n", "component vs peer", "component", "peer", "ratio", "n",
                "target");
    for (const Entry& e : Entries()) {
        if (e.peer && std::regex_search(e.name, match)) missed += Run(e);
    }
    std::printf("\nComponent alone (median per call [quartiles])\n");
    for (const Entry& e : Entries()) {
        if (!e.peer && std::regex_search(e.name, match)) missed += Run(e);
    }
    return missed;
}

}  // namespace hvnbench
