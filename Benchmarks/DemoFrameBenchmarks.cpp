// The bundled demo game in batch mode on the null device, started in-process by the player's own
// start-up: the time from start-up to the end of the first frame (each start in a child process of
// its own, since the engine starts once per process), and one whole frame afterwards (main-thread
// CPU per frame, heap allocations per frame). The build links the demo's data folder beside this
// program as "DemoFrameBenchmarks_Data", where the player's start-up looks for it. The demo's log
// goes to a file in the temporary folder; its player preferences stay there too.

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <benchmark/benchmark.h>

#include "Benchmarks/AllocationCounter.h"
#include "Benchmarks/RatioReporter.h"
#include "PlatformDependent/WinPlayer/MessageLoop.h"
#include "PlatformDependent/WinPlayer/PlayerShell.h"
#include "Runtime/Misc/Player.h"
#include "Runtime/Misc/QualitySettings.h"

namespace
{
std::string DemoBenchTempPath(const char* name)
{
    return (std::filesystem::temp_directory_path() / name).string();
}

// Sends the process's standard output and error to /dev/null until Restore: the player's log also
// goes there, and the benchmark's report stays readable.
struct DemoBenchQuietOutput
{
    int savedOut = -1, savedErr = -1;
    DemoBenchQuietOutput()
    {
        fflush(stdout);
        fflush(stderr);
        savedOut = dup(1);
        savedErr = dup(2);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        close(null);
    }
    void Restore()
    {
        fflush(stdout);
        fflush(stderr);
        dup2(savedOut, 1);
        dup2(savedErr, 2);
        close(savedOut);
        close(savedErr);
    }
};

// The player's start-up on the demo game as the executable does it for "-batchmode", with the log
// in a file. False when it failed.
bool DemoBenchStartUp()
{
    static std::string logPath = DemoBenchTempPath("korvu-demo-benchmark.log");
    static const char* argv[] = {"DemoFrameBenchmarks", "-batchmode", "-logfile", logPath.c_str()};
    const std::string registry = DemoBenchTempPath("korvu-demo-benchmark-registry");
    std::filesystem::create_directories(registry);
    setenv("KORVU_REGISTRY_ROOT", registry.c_str(), 0);
    int result = 0;
    return PlayerStartUp(4, argv, result);
}

// Start-up to the end of the first frame, in a forked child that reports its time through a pipe.
void BM_DemoStartUpToFirstFrame(benchmark::State& state)
{
    double firstFrameSeconds = 0.0;
    for (auto _ : state)
    {
        int fds[2];
        if (pipe(fds) != 0)
        {
            state.SkipWithError("no pipe");
            return;
        }
        const pid_t child = fork();
        if (child == 0)
        {
            close(fds[0]);
            DemoBenchQuietOutput quiet;
            const auto start = std::chrono::steady_clock::now();
            if (!DemoBenchStartUp())
                _exit(1);
            const auto started = std::chrono::steady_clock::now();
            PlayerIdleStep();
            const auto end = std::chrono::steady_clock::now();
            // Whole start-up, and the first frame alone.
            const double times[2] = {std::chrono::duration<double>(end - start).count(),
                                     std::chrono::duration<double>(end - started).count()};
            const bool written = write(fds[1], times, sizeof(times)) == ssize_t(sizeof(times));
            _exit(written && GetPlayerFrameCount() == 1 ? 0 : 1);
        }
        close(fds[1]);
        double times[2] = {};
        const bool read = child > 0 && ::read(fds[0], times, sizeof(times)) == ssize_t(sizeof(times));
        close(fds[0]);
        int status = 0;
        if (child > 0)
            waitpid(child, &status, 0);
        if (!read || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        {
            state.SkipWithError("the demo game's start-up failed");
            return;
        }
        state.SetIterationTime(times[0]);
        firstFrameSeconds += times[1];
    }
    state.counters["first_frame_ms"] = benchmark::Counter(firstFrameSeconds * 1000.0 / double(state.iterations()));
}
BENCHMARK(BM_DemoStartUpToFirstFrame)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

// One frame as the batch-mode message loop runs it (input, then the player loop), without a
// frame-rate target so that no frame waits. The first frames (level start, scripts' Start, the
// first download) ran before timing.
void BM_DemoFrameBatchMode(benchmark::State& state)
{
    static bool started = false;
    if (!started)
    {
        DemoBenchQuietOutput quiet;
        if (!DemoBenchStartUp())
        {
            quiet.Restore();
            state.SkipWithError("the demo game did not start (see the log in the temporary folder)");
            return;
        }
        SetScriptTargetFrameRate(0);
        QualitySettings* quality = GetQualitySettingsPtr();
        quality->GetLevel(quality->GetCurrentIndex()).vSyncCount = 0;
        for (int i = 0; i < 200; i++)
            PlayerIdleStep();
        quiet.Restore();
        started = true;
    }
    const long before = gAllocations.load();
    for (auto _ : state)
    {
        CountAllocations counting;
        PlayerIdleStep();
    }
    state.counters["allocations/frame"] =
        benchmark::Counter(double(gAllocations.load() - before) / double(state.iterations()));
}
BENCHMARK(BM_DemoFrameBatchMode)->Iterations(20000)->Unit(benchmark::kMicrosecond);
}

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    // The start-up forks: it runs before the frame benchmark starts the engine in this process.
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Single runs, or the means of repetitions; the start-up is reported in milliseconds, the frame
    // in microseconds.
    for (const char* suffix : {"", "_mean"})
    {
        auto startUp = reporter.times.find(std::string("BM_DemoStartUpToFirstFrame/iterations:3/manual_time") + suffix);
        auto frame = reporter.times.find(std::string("BM_DemoFrameBatchMode/iterations:20000") + suffix);
        if (startUp != reporter.times.end() && frame != reporter.times.end() && frame->second > 0)
            printf("start-up to the end of the first frame / one later frame (real time): %.0f\n",
                   startUp->second * 1000.0 / frame->second);
    }
    benchmark::Shutdown();
    // The started engine's threads and managers are not shut down: the process ends here.
    fflush(stdout);
    _exit(0);
}
