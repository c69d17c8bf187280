// Collects each benchmark's time per call (from state.SetItemsProcessed(iterations)) while the
// console shows the usual table, for programs that print overheads and ratios of their own.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

class PerCallReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred || run.run_type != Run::RT_Iteration) continue;
            const auto rate = run.counters.find("items_per_second");
            if (rate != run.counters.end() && rate->second.value > 0)
                nanosecondsPerCall[run.run_name.str()] = 1e9 / rate->second.value;
        }
    }

    // Nanoseconds per call of the benchmark run named name (with its arguments), or -1 when it
    // did not run.
    double perCall(const std::string& name) const {
        const auto found = nanosecondsPerCall.find(name);
        return found == nanosecondsPerCall.end() ? -1.0 : found->second;
    }

private:
    std::map<std::string, double> nanosecondsPerCall;
};
