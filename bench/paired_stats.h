// Medians and quartiles of paired block ratios, shared by the in-process and the process runs.
#pragma once

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace hvnbench {

// The q-quantile (0 to 1) of the values, linearly interpolated; 0 for none.
inline double Quantile(std::vector<double> values, double q) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const double at = q * static_cast<double>(values.size() - 1);
    const size_t low = static_cast<size_t>(at);
    const size_t high = std::min(low + 1, values.size() - 1);
    return values[low] + (values[high] - values[low]) * (at - static_cast<double>(low));
}

struct RatioFigure {
    double median = 0, low = 0, high = 0;  // median and quartiles of the block ratios
    size_t blocks = 0;
};

inline RatioFigure Summarise(const std::vector<double>& ratios) {
    return {Quantile(ratios, 0.5), Quantile(ratios, 0.25), Quantile(ratios, 0.75), ratios.size()};
}

// "0.12 [0.11-0.13]": the median with its interquartile range.
inline std::string RatioText(const RatioFigure& f) {
    char text[64];
    std::snprintf(text, sizeof text, "%.3f [%.3f-%.3f]", f.median, f.low, f.high);
    return text;
}

// A target on the median: met, missed, or undecided when the target lies inside the spread.
inline const char* Verdict(const RatioFigure& f, double maxRatio) {
    if (f.median <= maxRatio) return f.high <= maxRatio ? "met" : "met (spread crosses)";
    return f.low <= maxRatio ? "undecided (spread crosses)" : "MISSED";
}

}  // namespace hvnbench
