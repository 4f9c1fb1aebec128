#pragma once
// A console reporter that keeps each benchmark's time per iteration, so that a benchmark program
// can print the ratio of two of them after the run.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs)
            times[run.benchmark_name()] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    // Prints "label: numerator time / denominator time" when both ran; with repetitions, of their
    // medians (only the aggregates may have been reported).
    void PrintRatio(const char* label, const std::string& numerator, const std::string& denominator) const
    {
        auto n = Find(numerator);
        auto d = Find(denominator);
        if (n != times.end() && d != times.end() && d->second > 0)
            printf("%s: %.3f\n", label, n->second / d->second);
    }

    std::map<std::string, double> times;

private:
    std::map<std::string, double>::const_iterator Find(const std::string& name) const
    {
        auto median = times.find(name + "_median");
        return median != times.end() ? median : times.find(name);
    }
};
