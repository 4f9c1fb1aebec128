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
