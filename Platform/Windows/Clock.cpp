/*
 * Implements the counter, tick, sleep and timer-period calls on one nanosecond reading of the
 * clock, which the counter returns unchanged and the tick call divides down to milliseconds.
 */
#include "Platform/Windows/Clock.h"

#include <cerrno>
#include <ctime>
#include <sched.h>

namespace
{
int64_t MonotonicNanoseconds()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}
}

bool QueryPerformanceCounter(int64_t* count)
{
    if (count == nullptr)
        return false;
    *count = MonotonicNanoseconds();
    return true;
}

bool QueryPerformanceFrequency(int64_t* frequency)
{
    if (frequency == nullptr)
        return false;
    *frequency = 1000000000;
    return true;
}

uint32_t timeGetTime()
{
    // Dividing before narrowing keeps the wrap at 2^32 milliseconds, about 49.7 days;
    // 1,234,567,890 ns gives 1234.
    return uint32_t(uint64_t(MonotonicNanoseconds()) / 1000000u);
}

void Sleep(uint32_t milliseconds)
{
    if (milliseconds == 0)
    {
        sched_yield();
        return;
    }
    timespec duration;
    duration.tv_sec = time_t(milliseconds / 1000);
    // The remainder keeps tv_nsec below one second, as clock_nanosleep requires: 2500 ms becomes 2
    // s and 500,000,000 ns.
    duration.tv_nsec = long(milliseconds % 1000) * 1000000;
    // Relative sleeps interrupted by a signal continue with the remaining time.
    while (clock_nanosleep(CLOCK_MONOTONIC, 0, &duration, &duration) == EINTR)
    {
    }
}

uint32_t timeBeginPeriod(uint32_t milliseconds)
{
    return milliseconds == 0 ? TIMERR_NOCANDO : TIMERR_NOERROR;
}

uint32_t timeEndPeriod(uint32_t milliseconds)
{
    return milliseconds == 0 ? TIMERR_NOCANDO : TIMERR_NOERROR;
}
