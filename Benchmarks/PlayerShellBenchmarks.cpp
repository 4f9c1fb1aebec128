// The player shell's pacing: the processor time an inactive windowed player uses while it waits
// for messages (it must block, not spin), and the frame periods at target frame rates 30 and 60
// (mean period and 99th percentile lateness against the target period).

#include <time.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "Benchmarks/BenchmarkPlayer.h"
#include "Platform/Windows/Window.h"
#include "PlatformDependent/Win/WinUtils.h"
#include "PlatformDependent/WinPlayer/MessageLoop.h"
#include "PlatformDependent/WinPlayer/PlayerShell.h"
#include "Runtime/Misc/Player.h"

namespace
{
double ThreadCPUSeconds()
{
    timespec now;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// The message loop of a game window that lost activation (no running in the background): after
// one more frame the player pauses and the loop blocks until the quit message a second thread
// posts after the wait.
void BM_InactiveWindowIdleProcessorTime(benchmark::State& state)
{
    StartPlayerWithoutData(false);
    const auto wait = std::chrono::milliseconds(state.range(0));
    for (auto _ : state)
    {
        ResetWindowLayer();
        ResetPlayerShellState();
        SetPlayerPause(kPlayerRunning);
        RegisterMainWindowClass(L"KorvuWndClass", &PlayerWindowProc, 0x2B);
        CreateMainWindow();
        PlayerShellState& shell = GetPlayerShellState();
        shell.running = true;
        SendMessageW(shell.mainWindow, WM_ACTIVATE, WA_INACTIVE, 0);

        std::thread quitter([wait] {
            std::this_thread::sleep_for(wait);
            PostMessageW(nullptr, WM_QUIT, 0, 0);
        });
        const double before = ThreadCPUSeconds();
        const auto start = std::chrono::steady_clock::now();
        RunMessageLoop();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const double cpu = ThreadCPUSeconds() - before;
        quitter.join();
        state.SetIterationTime(seconds);
        state.counters["cpu_ms_per_s"] = benchmark::Counter(cpu * 1000.0 / seconds, benchmark::Counter::kAvgIterations);
        shell.running = false;
        DestroyWindow(shell.mainWindow);
    }
    ResetWindowLayer();
    ResetPlayerShellState();
}
BENCHMARK(BM_InactiveWindowIdleProcessorTime)->Arg(500)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

// Frames at a script target frame rate: mean period and the 99th percentile of how late a
// frame starts against the target period.
void BM_FramePacing(benchmark::State& state)
{
    StartPlayerWithoutData(false);
    const int rate = int(state.range(0));
    SetScriptTargetFrameRate(rate);
    const int frames = rate * 2;
    const double target = 1.0 / rate;
    for (auto _ : state)
    {
        std::vector<double> periods;
        periods.reserve(size_t(frames));
        PlayerLoop(false, true);
        auto previous = std::chrono::steady_clock::now();
        for (int i = 0; i < frames; i++)
        {
            PlayerLoop(false, true);
            const auto now = std::chrono::steady_clock::now();
            periods.push_back(std::chrono::duration<double>(now - previous).count());
            previous = now;
        }
        double sum = 0;
        for (double p : periods)
            sum += p;
        std::vector<double> lateness;
        for (double p : periods)
            lateness.push_back(std::max(0.0, p - target));
        std::sort(lateness.begin(), lateness.end());
        state.counters["mean_period_ms"] = sum * 1000.0 / double(frames);
        state.counters["p99_late_ms"] = lateness[size_t(double(lateness.size() - 1) * 0.99)] * 1000.0;
        state.counters["target_ms"] = target * 1000.0;
    }
    SetScriptTargetFrameRate(0);
}
BENCHMARK(BM_FramePacing)->Arg(30)->Arg(60)->Iterations(1)->Unit(benchmark::kMillisecond);
}

BENCHMARK_MAIN();
