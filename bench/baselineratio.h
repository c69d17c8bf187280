// Reports each benchmark's speed as a ratio to a baseline measured in the same run: machines are
// noisy, a ratio is what carries from one run to the next.
//
// Use in a benchmark program's main:
//     BaselineRatioReporter reporter({{"BM_Subject", "BM_Baseline"}});
//     benchmark::RunSpecifiedBenchmarks(&reporter);
//     reporter.printRatios();
// Both benchmarks must call state.SetItemsProcessed; the ratio is subject items/s ÷ baseline items/s.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

class BaselineRatioReporter : public benchmark::ConsoleReporter {
public:
    using Pair = std::pair<std::string, std::string>; // subject, baseline (benchmark names)

    explicit BaselineRatioReporter(std::vector<Pair> pairs) : pairs(std::move(pairs)) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred || run.run_type != Run::RT_Iteration) continue;
            const auto rate = run.counters.find("items_per_second");
            if (rate != run.counters.end()) itemsPerSecond[run.run_name.str()] = rate->second.value;
        }
    }

    // One line per pair whose two benchmarks both ran.
    void printRatios() const {
        for (const Pair& pair : pairs) {
            const auto subject = itemsPerSecond.find(pair.first);
            const auto baseline = itemsPerSecond.find(pair.second);
            if (subject == itemsPerSecond.end() || baseline == itemsPerSecond.end() || baseline->second <= 0) continue;
            std::printf("ratio %s / %s: %.3f (%.3g vs %.3g items/s)\n", pair.first.c_str(), pair.second.c_str(),
                        subject->second / baseline->second, subject->second, baseline->second);
        }
    }

private:
    std::vector<Pair> pairs;
    std::map<std::string, double> itemsPerSecond;
};
