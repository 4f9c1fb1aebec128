// 1000 jobs of about 10 microseconds each, fanned out over every worker and the waiting main
// thread, against the ideal time 1000 x 10 us / (workers + 1); prints the ratio at the end.
// 1000 empty jobs show the scheduler's own cost of such a fan-out.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <string>

#include "Runtime/Threads/JobScheduler.h"

namespace
{
constexpr int kJobs = 1000;
constexpr int kJobMicroseconds = 10;

int SpinJob(void* data)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::microseconds(kJobMicroseconds);
    int spins = 0;
    while (std::chrono::steady_clock::now() < end)
        ++spins;
    return spins;
}

int gResults[kJobs];

void BM_ThousandTenMicrosecondJobs(benchmark::State& state)
{
    CreateJobScheduler();
    JobScheduler& scheduler = *GetJobScheduler();
    for (auto _ : state)
    {
        JobGroupID group = scheduler.BeginGroup();
        for (int i = 0; i < kJobs; ++i)
            scheduler.SubmitJobOrRunInline(group, SpinJob, nullptr, &gResults[i]);
        scheduler.WaitForGroup(group);
    }
    state.counters["workers"] = scheduler.GetThreadCount();
    state.counters["ideal_us"] = (double)kJobs * kJobMicroseconds / (scheduler.GetThreadCount() + 1);
    DestroyJobScheduler();
}
BENCHMARK(BM_ThousandTenMicrosecondJobs)->Unit(benchmark::kMicrosecond)->UseRealTime();

int EmptyJob(void*)
{
    return 0;
}

// The scheduler's own cost: the same fan-out with jobs that do nothing.
void BM_ThousandEmptyJobs(benchmark::State& state)
{
    CreateJobScheduler();
    JobScheduler& scheduler = *GetJobScheduler();
    for (auto _ : state)
    {
        JobGroupID group = scheduler.BeginGroup();
        for (int i = 0; i < kJobs; ++i)
            scheduler.SubmitJobOrRunInline(group, EmptyJob, nullptr, &gResults[i]);
        scheduler.WaitForGroup(group);
    }
    DestroyJobScheduler();
}
BENCHMARK(BM_ThousandEmptyJobs)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Keeps the ratio of each run's real time per iteration (or the median of repetitions) to its
// ideal time.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs)
        {
            auto ideal = run.counters.find("ideal_us");
            bool single = run.run_type == Run::RT_Iteration;
            bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (ideal != run.counters.end() && ideal->second.value > 0 && (single || median))
                ratios[run.benchmark_name()] = run.GetAdjustedRealTime() / ideal->second.value;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> ratios;
};
} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const auto& [name, ratio] : reporter.ratios)
        printf("%s / ideal: %.3f\n", name.c_str(), ratio);
    benchmark::Shutdown();
    return 0;
}
