// Timing for the benchmarks: a batch of calls per round, and the best and
// the median of the rounds.
#pragma once
#include <algorithm>
#include <chrono>
#include <vector>

// Microseconds per call of `run` over a batch that runs calls, 16 at a
// time, until `batchTime` has passed.
template <typename Run>
double MicrosecondsPerCall(Run &&run, std::chrono::milliseconds batchTime = std::chrono::milliseconds{40}) {
    const auto start = std::chrono::steady_clock::now();
    auto end = start;
    long calls = 0;
    while (end - start < batchTime) {
        for (int i = 0; i < 16; ++i) run();
        calls += 16;
        end = std::chrono::steady_clock::now();
    }
    return std::chrono::duration<double, std::micro>(end - start).count() / static_cast<double>(calls);
}

// One figure per round.
struct RoundTimes {
    std::vector<double> times;
    double Best() const { return *std::min_element(times.begin(), times.end()); }
    double Median() const {
        std::vector<double> sorted = times;
        std::sort(sorted.begin(), sorted.end());
        return sorted[sorted.size() / 2];
    }
};
