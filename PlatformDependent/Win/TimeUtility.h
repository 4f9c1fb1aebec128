#pragma once
// The real-time clock of the player: seconds since the clock's first use, read from the
// performance counter of the Windows layer. Any thread may read it once the main thread has made
// the first call at start-up.

#include <cstdint>

// Seconds since the first call: (counter now - counter at the first call) * seconds per tick.
double GetTimeSinceStartup();
// The raw counter value. Every 20th call re-reads the frequency and updates seconds per tick.
int64_t ReadTimeCounter();
