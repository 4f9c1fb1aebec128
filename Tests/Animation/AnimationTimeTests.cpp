/*
 * Checks how a time outside a clip's range is brought back into it by each wrap mode, and how the
 * helpers for repeating and flooring treat extreme input. The first test runs a table of modes and
 * times over the range 1 to 3; the second repeats the question for a range of no length.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <utility>

#include "Runtime/Animation/AnimationTime.h"

TEST(AnimationTime, WrapModes)
{
    // The length is 2, so a ping-pong cycle is 4: 5.5 lies 4.5 past the start, 0.5 into the second
    // cycle, giving 1.5. Mode 3 matches no wrap mode and leaves the time unchanged.
    const std::pair<float, float> range(1.0f, 3.0f);
    struct Case
    {
        int mode;
        float t, expected;
    } cases[] = {
        {kWrapLoop, 2.5f, 2.5f},         {kWrapOnce, 2.5f, 2.5f},         {kWrapDefault, 0.0f, 0.0f},
        {kWrapDefault, 7.0f, 7.0f},      {kWrapOnce, 3.0f, 3.0f},         {kWrapOnce, 9.0f, 3.0f},
        {kWrapOnce, -2.0f, 1.0f},        {kWrapClampForever, 9.0f, 3.0f}, {kWrapLoop, 3.0f, 1.0f},
        {kWrapLoop, 3.5f, 1.5f},         {kWrapLoop, 0.5f, 2.5f},         {kWrapLoop, 8.25f, 2.25f},
        {kWrapPingPong, 3.0f, 3.0f},     {kWrapPingPong, 3.5f, 2.5f},     {kWrapPingPong, 5.5f, 1.5f},
        {kWrapPingPong, 0.5f, 1.5f},     {3, 9.0f, 9.0f},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(WrapTime(c.t, range, c.mode), c.expected) << "mode " << c.mode << " t " << c.t;

    EXPECT_DOUBLE_EQ(RepeatTime(7.5, 1.0, 3.0), 1.5);
    EXPECT_DOUBLE_EQ(RepeatTime(-0.5, 1.0, 3.0), 1.5);
    EXPECT_EQ(FloorToInt(-0.5f), -1);
    EXPECT_EQ(FloorToInt(2.9f), 2);
    // Converting an out-of-range float to int is undefined in C++, so the helper must saturate,
    // and turn NaN into 0.
    EXPECT_EQ(FloorToInt(1e30f), INT_MAX);
    EXPECT_EQ(FloorToInt(-1e30f), INT_MIN);
    EXPECT_EQ(FloorToInt(NAN), 0);
}

// A clip whose keys and events all lie at one time has nothing to wrap over: every mode lands on
// that time instead of dividing by zero.
TEST(AnimationTime, ZeroLengthRanges)
{
    const std::pair<float, float> point(2.0f, 2.0f);
    for (int mode : {kWrapOnce, kWrapLoop, kWrapPingPong, kWrapClampForever})
        for (float t : {0.0f, 2.0f, 5.0f})
            EXPECT_EQ(WrapTime(t, point, mode), 2.0f) << "mode " << mode << " t " << t;
    EXPECT_EQ(RepeatTime(9.0, 2.0, 2.0), 2.0);
}
