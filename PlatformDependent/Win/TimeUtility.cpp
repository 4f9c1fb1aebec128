#include "PlatformDependent/Win/TimeUtility.h"

#include <atomic>
#include <mutex>

#include "Platform/Windows/Clock.h"

namespace
{
struct ClockState
{
    std::once_flag started;
    int64_t startValue = -1; // all bits set until the first call
    bool hasPerformanceCounter = false;
    std::atomic<double> secondsPerTick{0.001};
    std::atomic<uint32_t> callCount{0};
};

ClockState& GetClockState()
{
    static ClockState state;
    return state;
}

double SecondsPerTickOf(int64_t frequency)
{
    return frequency > 0 ? 1.0 / double(frequency) : 0.001;
}

// The counter is the monotonic clock, the same on every processor, so the calling thread is not
// pinned to one processor (on Linux every thread it starts would inherit that pin).
void StartClock(ClockState& state)
{
    int64_t frequency = 0;
    state.hasPerformanceCounter = QueryPerformanceFrequency(&frequency) && frequency > 0;
    state.secondsPerTick.store(state.hasPerformanceCounter ? SecondsPerTickOf(frequency) : 0.001);
    int64_t count = 0;
    state.startValue = state.hasPerformanceCounter && QueryPerformanceCounter(&count) ? count : int64_t(timeGetTime());
}

ClockState& GetStartedClock()
{
    ClockState& state = GetClockState();
    std::call_once(state.started, StartClock, std::ref(state));
    return state;
}
}

int64_t ReadTimeCounter()
{
    ClockState& state = GetStartedClock();
    if (!state.hasPerformanceCounter)
        return int64_t(timeGetTime());
    if (state.callCount.fetch_add(1, std::memory_order_relaxed) % 20 == 19)
    {
        int64_t frequency = 0;
        if (QueryPerformanceFrequency(&frequency) && frequency > 0)
            state.secondsPerTick.store(SecondsPerTickOf(frequency));
    }
    int64_t count = 0;
    QueryPerformanceCounter(&count);
    return count;
}

double GetTimeSinceStartup()
{
    ClockState& state = GetStartedClock();
    int64_t now = ReadTimeCounter();
    return double(now - state.startValue) * state.secondsPerTick.load();
}
