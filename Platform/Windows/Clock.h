#pragma once
// Windows-shaped clock and sleep calls over the monotonic clock (CLOCK_MONOTONIC) and
// clock_nanosleep. The counter ticks in nanoseconds; it never goes backwards and is the same on
// every processor.

#include <cstdint>

// The counter's value in ticks. Fills *count and returns true; false only for a null pointer.
bool QueryPerformanceCounter(int64_t* count);
// Ticks per second (1,000,000,000). Fills *frequency and returns true; false for a null pointer.
bool QueryPerformanceFrequency(int64_t* frequency);
// Milliseconds of the monotonic clock, wrapping at 2^32.
uint32_t timeGetTime();
// Suspends the calling thread for the milliseconds (resumed after signals); 0 yields.
void Sleep(uint32_t milliseconds);

enum : uint32_t
{
    TIMERR_NOERROR = 0,
    TIMERR_NOCANDO = 97,
};
// The system timer resolution requests of the frame-rate limiter. The monotonic clock and
// clock_nanosleep already run at full resolution here, so the calls only check their argument
// (0 is refused with TIMERR_NOCANDO).
uint32_t timeBeginPeriod(uint32_t milliseconds);
uint32_t timeEndPeriod(uint32_t milliseconds);
