#include <gtest/gtest.h>

#include "Platform/Windows/Clock.h"

TEST(WindowsClock, CounterTicksInNanosecondsAndSleepLastsAtLeastItsMilliseconds)
{
    int64_t frequency = 0;
    ASSERT_TRUE(QueryPerformanceFrequency(&frequency));
    EXPECT_EQ(frequency, 1000000000);
    EXPECT_FALSE(QueryPerformanceFrequency(nullptr));
    EXPECT_FALSE(QueryPerformanceCounter(nullptr));

    int64_t before = 0;
    int64_t after = 0;
    ASSERT_TRUE(QueryPerformanceCounter(&before));
    uint32_t millisecondsBefore = timeGetTime();
    Sleep(3);
    ASSERT_TRUE(QueryPerformanceCounter(&after));
    uint32_t millisecondsAfter = timeGetTime();
    EXPECT_GE(after - before, 3000000);
    // Both read the same clock: the millisecond time moves with the counter (unsigned, so a
    // wrap in between still gives the difference).
    EXPECT_GE(millisecondsAfter - millisecondsBefore, 3u);
    Sleep(0); // yields and returns
}
