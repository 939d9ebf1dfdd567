// Paired whole-process timings: blocks of runs of two commands alternate (ABBA order), and each
// figure is the median of the block ratios with its quartiles, so a load that comes and goes
// hits both commands of a block alike.
//
// Reads one pair per line on standard input, fields separated by '|':
//     name|command A|command B|max ratio (0: printed only)
// Commands are split at spaces (no quoting); their output goes to /dev/null.
// Usage: hvn_process_pairs [BLOCKS [RUNS_PER_BLOCK]] < pairs   (default 21 blocks of 10 runs)
#include "bench/paired_stats.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

std::vector<std::string> Split(const std::string& text, char at) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, at)) {
        if (!part.empty() || at == '|') parts.push_back(part);
    }
    return parts;
}

// Runs the command once; false when it cannot start or does not exit with status 0.
bool RunOnce(const std::vector<std::string>& words) {
    std::vector<char*> argv;
    for (const std::string& w : words) argv.push_back(const_cast<char*>(w.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int started = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (started != 0) return false;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Seconds per run over a block of runs.
double Block(const std::vector<std::string>& words, int runs) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < runs; ++i) {
        if (!RunOnce(words)) {
            std::fprintf(stderr, "hvn_process_pairs: %s failed\n", words[0].c_str());
            std::exit(2);
        }
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / runs;
}

}  // namespace

int main(int argc, char** argv) {
    const int blocks = argc > 1 ? std::atoi(argv[1]) : 21;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 10;
    int missed = 0;
    std::printf("%-44s %10s %10s  %-24s %3s  %s\n", "A vs B", "A", "B", "ratio A/B", "n", "target");
    std::string line;
    while (std::getline(std::cin, line)) {
        const std::vector<std::string> f = Split(line, '|');
        if (f.size() != 4) continue;
        const std::vector<std::string> a = Split(f[1], ' '), b = Split(f[2], ' ');
        const double maxRatio = std::atof(f[3].c_str());
        Block(a, 2);  // warm the page cache and the dynamic loader's files
        Block(b, 2);
        std::vector<double> ta, tb, ratios;
        for (int k = 0; k < blocks; ++k) {
            double x = 0, y = 0;
            if (k % 2 == 0) {
                x = Block(a, runs);
                y = Block(b, runs);
            } else {
                y = Block(b, runs);
                x = Block(a, runs);
            }
            ta.push_back(x);
            tb.push_back(y);
            ratios.push_back(x / y);
        }
        const hvnbench::RatioFigure r = hvnbench::Summarise(ratios);
        std::string target;
        if (maxRatio > 0) {
            const char* verdict = hvnbench::Verdict(r, maxRatio);
            target = "<= " + std::to_string(maxRatio).substr(0, 4) + ": " + verdict;
            missed += verdict[0] == 'M' ? 1 : 0;
        }
        std::printf("%-44s %7.2f ms %7.2f ms  %-24s %3zu  %s\n", f[0].c_str(), hvnbench::Quantile(ta, 0.5) * 1e3,
                    hvnbench::Quantile(tb, 0.5) * 1e3, hvnbench::RatioText(r).c_str(), r.blocks, target.c_str());
        std::fflush(stdout);
    }
    std::printf("%d target(s) missed\n", missed);
    return 0;
}
