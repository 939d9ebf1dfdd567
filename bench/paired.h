// Paired ratios in one process: blocks of the component's work and of the peer's alternate
// (ABBA order, so neither side always runs first), and each figure is the median of the block
// ratios with its quartiles. A load that comes and goes hits both sides of a block alike.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace hvnbench {

// Runs the operation n times. Per-block set-up (a random method swapped in) goes inside.
using Block = std::function<void(int64_t n)>;

struct PairedOptions {
    int blocks = 21;              // blocks a side
    double blockSeconds = 0.004;  // about this long each; at least one call
    double maxRatio = 0;          // 0: printed only
};

void Paired(const std::string& name, Block component, Block peer, PairedOptions options = {});
// A component figure without a peer: the median per call over the same kind of blocks, for the
// time limits and the growth table.
void Single(const std::string& name, Block component, double limitNs = 0, PairedOptions options = {});

// Runs the registered pairs whose name matches the filter (a regular expression; empty: all),
// prints them, and returns how many targets were missed.
int RunPaired(const std::string& filter);

}  // namespace hvnbench
