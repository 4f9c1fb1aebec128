/*
 * Checks the game clock against a real-time clock and a sleep that the tests drive by hand, so
 * every expected time follows from numbers in the test. The fixture puts the fakes in before it
 * creates the TimeManager and takes them out after deleting it. A typical test moves gNow, calls
 * Update and compares the game time; the fixed-step tests then call StepFixedTime until it returns
 * false. The fakes share namespace-level state that is reset before each fixture test. The last
 * tests need no fixture and cover small math helpers and the process's own startup clock.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <vector>

#include "PlatformDependent/Win/TimeUtility.h"
#include "Runtime/BaseClasses/GameTime.h"
#include "Runtime/Input/TimeManager.h"
#include "Tests/Core/CoreTestSupport.h"
#include "Tests/Fixtures/TransferFixtures.h"

namespace
{
// A hand-driven real-time clock: every reading returns the time, then moves it by the tick.
// The sleep records its request and moves the clock by a share of it (a sleep that wakes early).
double gNow = 0.0;
// With 0 the clock stands still however often it is read; a positive value lets a loop that waits
// on the clock come to an end.
double gTickPerReading = 0.0;
// With 0.5, a requested sleep of 0.0007 seconds moves the clock by 0.00035, so the caller has to
// wait out the rest itself.
double gSleepShare = 0.0;
int gReadings = 0;
std::vector<double> gSleeps;

// The tick is added after the value is taken, so the last value handed out is gNow -
// gTickPerReading. The frame rate test relies on this.
double FakeClock()
{
    gReadings++;
    double now = gNow;
    gNow += gTickPerReading;
    return now;
}

void FakeSleep(double seconds)
{
    gSleeps.push_back(seconds);
    gNow += seconds * gSleepShare;
}

class TimeManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // CreateByClassID needs the class to be registered, so this comes first.
        EnsureClassRegistry();
        gNow = 100.0;
        gTickPerReading = 0.0;
        gSleepShare = 0.0;
        gReadings = 0;
        gSleeps.clear();
        // Installed before the object exists, so whatever it reads while being created already
        // comes from the fake clock at 100.0.
        TimeManager::SetRealTimeFunctions(&FakeClock, &FakeSleep);
        m_Time = static_cast<TimeManager*>(Object::CreateByClassID(ClassID::TimeManager));
        ASSERT_NE(m_Time, nullptr);
    }
    void TearDown() override
    {
        // The pointer is null when SetUp failed or when a test has deleted the object itself;
        // TearDown runs in both cases.
        if (m_Time != nullptr)
            Object::DeleteObject(m_Time);
        TimeManager::SetRealTimeFunctions(nullptr, nullptr);
    }
    // Runs the two updates after a reset that advance by fixed amounts.
    void PassStartFrames()
    {
        // The first update leaves the time at 0 and the second adds 0.02 times the time scale,
        // whatever the real clock says. Only from the third update on does real time count, so
        // tests of real frames call this first.
        m_Time->Update();
        m_Time->Update();
    }

    // Owned by the fixture. A test that deletes it must set it to null, or TearDown would delete
    // it twice.
    TimeManager* m_Time = nullptr;
};

TEST_F(TimeManagerTest, FirstUpdateStaysAtZeroAndSecondAdvancesByTheStandardStepWhateverTheRealTime)
{
    m_Time->SetTimeScale(0.5f);
    gNow += 5.0;
    m_Time->Update();
    EXPECT_EQ(m_Time->GetCurTime(), 0.0);
    EXPECT_EQ(m_Time->GetFrameCount(), 1);
    gNow += 7.0;
    m_Time->Update();
    // The product is formed in float and only then widened. The same product in double differs in
    // its last digits and would fail the exact comparison.
    EXPECT_EQ(m_Time->GetCurTime(), double(0.5f * 0.02f));
    EXPECT_EQ(m_Time->GetDeltaTime(), 0.5f * 0.02f);
    EXPECT_EQ(m_Time->GetFrameCount(), 2);
    EXPECT_EQ(m_Time->GetRenderedFrameCount(), 2);

    // A reset starts over, frame counters included.
    m_Time->ResetTime();
    EXPECT_EQ(m_Time->GetCurTime(), 0.0);
    EXPECT_EQ(m_Time->GetFrameCount(), 0);
    m_Time->Update();
    EXPECT_EQ(m_Time->GetCurTime(), 0.0);
}

TEST_F(TimeManagerTest, FrameAdvanceFollowsRealTimeClampedAndScaled)
{
    struct Case
    {
        float scale;
        double realFrame;
        double expectedDelta;
    };
    // The rows pass through clamp and scale in turn: a 2 second frame is cut to the largest step
    // and then halved by scale 0.5, and a 0.1 second frame becomes 0.05. The minimum of 0.00001 is
    // applied last, so scale 0.5 does not halve it.
    const Case cases[] = {
        {1.0f, 2.0, double(TimeManager::kDefaultMaximumTimestep)},        // clamped to the largest step
        {0.5f, 2.0, double(0.5f * TimeManager::kDefaultMaximumTimestep)}, // clamped, then scaled
        {0.5f, 0.1, double(float(0.1) * 0.5f)},                          // scaled real time
        {0.5f, 0.0, 0.00001},                                            // real time stood still: unscaled minimum
        {1.0f, 0.0, 0.00001},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "scale " << c.scale << " frame " << c.realFrame);
        // Each case starts over, so a clamped frame of the case before cannot leak into this one.
        // The scale is set before the start frames and so applies to them too, which is why the
        // time is read only after them.
        m_Time->ResetTime();
        m_Time->SetTimeScale(c.scale);
        PassStartFrames();
        double before = m_Time->GetCurTime();
        gNow += c.realFrame;
        m_Time->Update();
        EXPECT_NEAR(m_Time->GetCurTime() - before, c.expectedDelta, 1e-12);
        EXPECT_FLOAT_EQ(m_Time->GetDeltaTime(), float(c.expectedDelta));
        // For the minimum step the inverse is 1, not 100000, because InverseOrOne does not invert
        // values that small.
        EXPECT_FLOAT_EQ(m_Time->GetInvDeltaTime(), InverseOrOne(float(c.expectedDelta)));
    }
}

TEST_F(TimeManagerTest, ScaleOneFollowsRealTimeExactlyAndScaledStepsReanchor)
{
    PassStartFrames();
    const double start = m_Time->GetCurTime();
    const double realStart = gNow;
    // A thousand frames of 0.0167 add up to 16.7 seconds, enough for rounding errors of single
    // steps to show if they were summed.
    for (int i = 0; i < 1000; ++i)
    {
        gNow += 0.0167;
        m_Time->Update();
    }
    // No accumulated float steps: the game time is the real time since the anchor.
    EXPECT_EQ(m_Time->GetCurTime(), m_Time->GetFrameRealTime());
    EXPECT_NEAR(m_Time->GetCurTime(), start + (gNow - realStart), 1e-10);

    // A clamped frame re-anchors, so the next frame measures only its own real time.
    gNow += 10.0;
    // The frame advances by the largest step only, far less than the 10 seconds that passed. If
    // the anchor stayed where it was, the next update would try to catch up the rest instead of
    // advancing by 0.05.
    m_Time->Update();
    double afterClamp = m_Time->GetCurTime();
    gNow += 0.05;
    m_Time->Update();
    EXPECT_NEAR(m_Time->GetCurTime() - afterClamp, 0.05, 1e-9);
}

TEST_F(TimeManagerTest, CaptureFramerateAdvancesByFixedAmountsAndPauseCountsOnly)
{
    m_Time->SetTimeScale(2.0f);
    m_Time->SetCaptureFramerate(30);
    // 1/30 second times scale 2 is about 0.0667 per update, so three updates reach 0.2. No start
    // frames are passed here: with a capture rate the very first update already advances.
    const double step = double((1.0f / 30.0f) * 2.0f);
    for (int i = 1; i <= 3; ++i)
    {
        gNow += 5.0; // real time is ignored
        m_Time->Update();
        EXPECT_DOUBLE_EQ(m_Time->GetCurTime(), step * i);
    }

    m_Time->ResetTime();
    PassStartFrames();
    m_Time->SetPause(true);
    double paused = m_Time->GetCurTime();
    gNow += 3.0;
    m_Time->Update();
    EXPECT_EQ(m_Time->GetCurTime(), paused);
    // Two start frames and the paused one: a paused update still counts as a frame although the
    // time stands still.
    EXPECT_EQ(m_Time->GetFrameCount(), 3);
    // The update after a pause change takes the standard step, not the paused real time.
    m_Time->SetPause(false);
    m_Time->Update();
    // The step is 2 × 0.02 = 0.04 seconds; the 3 seconds spent in the pause are never made up.
    EXPECT_DOUBLE_EQ(m_Time->GetCurTime(), paused + double(2.0f * 0.02f));
}

TEST_F(TimeManagerTest, FixedStepsAreDueWhileTheirEndDoesNotPassTheFrameTime)
{
    // Quarter-second steps and frames are exact in binary, so the boundary is hit exactly.
    m_Time->SetFixedDeltaTime(0.25f);
    // Four captured frames per second make every update advance by exactly 0.25, the same as the
    // fixed step.
    m_Time->SetCaptureFramerate(4);
    struct Frame
    {
        double time;
        std::vector<double> fixedTimes;
    };
    // Only the first frame runs two steps: the one at 0.0 does not advance, and the one at 0.25
    // still fits the frame time. After that each frame brings one step.
    const Frame frames[] = {
        {0.25, {0.0, 0.25}}, // the first step after a reset runs without advancing
        {0.5, {0.5}},        // a step ending exactly at the frame time is due
        {0.75, {0.75}},
    };
    for (const Frame& frame : frames)
    {
        m_Time->Update();
        ASSERT_EQ(m_Time->GetCurTime(), frame.time);
        std::vector<double> stepped;
        // While a step runs, the current time, the delta time and the game clock all show the
        // fixed step's values. Once StepFixedTime returns false they are back at the frame's,
        // which the checks after the loop confirm.
        while (m_Time->StepFixedTime())
        {
            EXPECT_TRUE(m_Time->IsInFixedStep());
            EXPECT_EQ(GetGameTime(), m_Time->GetFixedTime());
            EXPECT_EQ(m_Time->GetDeltaTime(), 0.25f);
            stepped.push_back(m_Time->GetCurTime());
            // Stops the test if the steps never run out.
            ASSERT_LT(stepped.size(), 10u);
        }
        EXPECT_EQ(stepped, frame.fixedTimes);
        EXPECT_FALSE(m_Time->IsInFixedStep());
        EXPECT_EQ(GetGameTime(), frame.time);
    }
}

TEST_F(TimeManagerTest, LongFrameRunsAtMostTheStepsOfTheLargestFrameStep)
{
    PassStartFrames();
    // Uses up the steps still due from the start frames, so the count below belongs to the long
    // frame alone.
    while (m_Time->StepFixedTime())
    {
    }
    gNow += 2.0;
    m_Time->Update();
    int steps = 0;
    while (m_Time->StepFixedTime() && steps < 100)
        steps++;
    // Rounding decides whether the last step still fits, so two counts are accepted. The checks
    // that follow pin the end state: the fixed time has not passed the frame time, and one more
    // step would pass it.
    EXPECT_GE(steps, 16);
    EXPECT_LE(steps, 17);
    EXPECT_LE(m_Time->GetFixedTime(), m_Time->GetCurTime());
    EXPECT_GT(m_Time->GetFixedTime() + m_Time->GetFixedDeltaTime(), m_Time->GetCurTime());
}

TEST_F(TimeManagerTest, SettersClampAndTimeScaleRefusesOneHundredAndMore)
{
    struct FixedCase
    {
        float set;
        float fixed;
        float maximum;
    };
    // The rows build on each other: 20 is cut to 10 and pulls the largest frame step up to 10,
    // where it stays when the fixed step drops again. Zero, negative values and NaN all end at the
    // lower limit of 0.0001.
    const FixedCase fixedCases[] = {
        {20.0f, 10.0f, 10.0f},
        {0.0f, 0.0001f, 10.0f}, // the largest step is only ever raised
        {-3.0f, 0.0001f, 10.0f},
        {std::numeric_limits<float>::quiet_NaN(), 0.0001f, 10.0f},
    };
    for (const FixedCase& c : fixedCases)
    {
        m_Time->SetFixedDeltaTime(c.set);
        EXPECT_EQ(m_Time->GetFixedDeltaTime(), c.fixed) << c.set;
        EXPECT_EQ(m_Time->GetFixedRecord().invDeltaTime, 1.0f / c.fixed);
        EXPECT_EQ(m_Time->GetMaximumDeltaTime(), c.maximum);
    }
    m_Time->SetFixedDeltaTime(0.5f);
    m_Time->SetMaximumDeltaTime(0.1f);
    // The largest frame step may not be shorter than the fixed step, so 0.1 becomes 0.5. NaN ends
    // there as well.
    EXPECT_EQ(m_Time->GetMaximumDeltaTime(), 0.5f);
    m_Time->SetMaximumDeltaTime(std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(m_Time->GetMaximumDeltaTime(), 0.5f);

    CapturedLogs().clear();
    SetLogEntryHook(&CaptureLog);
    struct ScaleCase
    {
        float set;
        float stored;
        bool refused;
    };
    // A refused value leaves the one before in place, so 100 and 1e9 both still read 99.5. Small,
    // zero and negative scales are stored without a message.
    const ScaleCase scaleCases[] = {
        {99.5f, 99.5f, false}, {100.0f, 99.5f, true}, {1e9f, 99.5f, true},
        {0.001f, 0.001f, false}, {0.0f, 0.0f, false}, {-2.0f, -2.0f, false},
    };
    for (const ScaleCase& c : scaleCases)
    {
        size_t before = CapturedLogs().size();
        m_Time->SetTimeScale(c.set);
        EXPECT_EQ(m_Time->GetTimeScale(), c.stored) << c.set;
        ASSERT_EQ(CapturedLogs().size(), before + (c.refused ? 1 : 0)) << c.set;
        if (c.refused)
        {
            EXPECT_EQ(CapturedLogs().back().message, "Time.timeScale is out of range. Needs to be between 0.01 and 100.");
            EXPECT_EQ(CapturedLogs().back().mode & kLogModeError, uint32_t(kLogModeError));
        }
    }
    // The hook is global and would otherwise go on capturing the messages of later tests.
    SetLogEntryHook(nullptr);
}

TEST_F(TimeManagerTest, FrameRateLimiterEndsAtTheTargetAndKeepsTheCadence)
{
    struct Case
    {
        const char* name;
        int rate;
        double sinceLastStart; // real time already spent in the frame
        double tick;           // clock movement per reading
        double sleepShare;     // share of the requested sleep that passes
        bool sleeps;
        double expectedLastStartOffset; // from the old last start
    };
    // The limiter aims a little short of the full frame: 0.001 - 0.0001 = 0.0009 seconds after the
    // last start.
    const double target = 1.0 / 1000 - 0.0001;
    // On time, 0.0002 of the 0.0009 seconds are spent, so 0.0007 are requested, half of them pass,
    // and readings of the clock cover the rest. A late frame of 0.002 does not sleep and starts
    // from the present time. When the limiter waited, the new start is the target itself and not
    // the last reading, so small overshoots do not add up.
    const Case cases[] = {
        {"on time", 1000, 0.0002, 0.000001, 0.5, true, target},
        {"late", 1000, 0.002, 0.0, 0.0, false, 0.002},
        {"no limit", 0, 0.0002, 0.0, 0.0, false, 0.0002},
        {"clock stands still", 1000, 0.0002, 0.0, 0.0, true, target},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        gTickPerReading = 0.0;
        gSleepShare = c.sleepShare;
        gSleeps.clear();
        // A rate of 0 does not wait and only records the present time, which gives each case a
        // known start. The tick must still be 0 here, or the recorded start would differ from
        // gNow.
        m_Time->LimitFrameRate(0); // last frame start = now
        const double lastStart = m_Time->GetLastFrameStart();
        ASSERT_EQ(lastStart, gNow);
        gNow += c.sinceLastStart;
        gTickPerReading = c.tick;
        gReadings = 0;
        m_Time->LimitFrameRate(c.rate);
        ASSERT_EQ(gSleeps.size(), c.sleeps ? 1u : 0u);
        if (c.sleeps)
        {
            EXPECT_NEAR(gSleeps[0], target - c.sinceLastStart, 1e-12);
        }
        EXPECT_NEAR(m_Time->GetLastFrameStart() - lastStart, c.expectedLastStartOffset, 1e-12);
        if (c.tick > 0.0)
        {
            // The spin ended at the first reading at or after the target, not earlier or later.
            double lastReading = gNow - c.tick;
            EXPECT_GE(lastReading - lastStart, target);
            // One tick of overshoot is possible because the clock moves in ticks; the extra half
            // leaves room for rounding.
            EXPECT_LT(lastReading - lastStart, target + 1.5 * c.tick);
        }
        if (c.sleeps && c.tick == 0.0)
        {
            EXPECT_GE(gReadings, 1000); // gave up after a thousand readings without movement
        }
    }
}

TEST_F(TimeManagerTest, IsTheGameClockWhileItExistsAndSitsInItsSlot)
{
    EXPECT_EQ(&GetGameTimeSource(), static_cast<GameTimeSource*>(m_Time));
    // Ten captured frames per second make each update advance by 0.1, the amount expected below
    // after the level-load time is reset.
    m_Time->SetCaptureFramerate(10);
    m_Time->Update();
    EXPECT_EQ(GetGameTime(), m_Time->GetCurTime());
    EXPECT_EQ(GetGameFrameCount(), 1);

    SetManagerSlot(kTimeManagerSlot, m_Time);
    EXPECT_EQ(GetTimeManagerPtr(), m_Time);
    EXPECT_EQ(&GetTimeManager(), m_Time);

    m_Time->ResetTimeSinceLevelLoad();
    m_Time->Update();
    EXPECT_NEAR(m_Time->GetTimeSinceLevelLoad(), 0.1, 1e-6);
    gNow += 4.0;
    // The clock began at 100.0 and only this test moved it, by 4 seconds.
    EXPECT_EQ(m_Time->GetRealtimeSinceStartup(), 4.0);

    Object::DeleteObject(m_Time);
    m_Time = nullptr;
    // Deleting the manager hands the game clock back to the default source and empties its slot,
    // so neither keeps a pointer to the dead object.
    EXPECT_EQ(&GetGameTimeSource(), static_cast<GameTimeSource*>(&GetDefaultGameTime()));
    EXPECT_EQ(GetTimeManagerPtr(), nullptr);
}

TEST_F(TimeManagerTest, SerializedFieldsRoundTripAndLoadedValuesAreMadeConsistent)
{
    TypeTree tree = GenerateFixtureTypeTree(*m_Time, "TimeManager");
    ASSERT_GE(tree.m_Children.size(), 3u);
    // The three settings are the last children of the tree, so the walk starts three from the end.
    // The size check above keeps that step back within the list.
    auto field = std::prev(tree.m_Children.end(), 3);
    for (const char* name : {"Fixed Timestep", "Maximum Allowed Timestep", "m_TimeScale"})
    {
        EXPECT_EQ(field->m_Name, name);
        EXPECT_EQ(field->m_Type, "float");
        EXPECT_EQ(field->m_MetaFlag & 0x800u, 0x800u);
        ++field;
    }

    m_Time->SetFixedDeltaTime(0.04f);
    m_Time->SetMaximumDeltaTime(0.5f);
    m_Time->SetTimeScale(0.25f);
    std::vector<uint8_t> bytes = WriteFixtureBytes(*m_Time);
    auto* loaded = static_cast<TimeManager*>(Object::CreateByClassID(ClassID::TimeManager));
    ReadFixtureBytes(*loaded, bytes);
    loaded->AfterLoad(kAfterLoadFromDisk);
    EXPECT_EQ(loaded->GetFixedDeltaTime(), 0.04f);
    // The inverse and smoothed values have to match the loaded step of 0.04 and not what the new
    // object started with.
    EXPECT_EQ(loaded->GetFixedRecord().invDeltaTime, 1.0f / 0.04f);
    EXPECT_EQ(loaded->GetFixedRecord().smoothDeltaTime, 0.04f);
    EXPECT_EQ(loaded->GetMaximumDeltaTime(), 0.5f);
    EXPECT_EQ(loaded->GetTimeScale(), 0.25f);

    // Stored values out of range are clamped by the consistency check.
    m_Time->SetFixedDeltaTime(5.0f);
    m_Time->SetMaximumDeltaTime(5.0f);
    bytes = WriteFixtureBytes(*m_Time);
    float tooLarge = 50.0f;
    // The three floats fill the last 12 bytes, the fixed step first. Writing 50 straight into the
    // bytes gets past the setter, which would already have cut it to 10. CheckConsistency then
    // cuts the step to 10 and lifts the largest step from 5 to 10 to match.
    std::memcpy(bytes.data() + bytes.size() - 12, &tooLarge, sizeof(float)); // fixed step
    ReadFixtureBytes(*loaded, bytes);
    loaded->CheckConsistency();
    EXPECT_EQ(loaded->GetFixedDeltaTime(), 10.0f);
    EXPECT_EQ(loaded->GetMaximumDeltaTime(), 10.0f);
    Object::DeleteObject(loaded);
}

TEST(TimeHelpers, InverseOrOneAndSmoothStep)
{
    // Values that are tiny or negative give 1 instead of a huge or negative inverse.
    EXPECT_EQ(InverseOrOne(0.5f), 2.0f);
    EXPECT_EQ(InverseOrOne(0.00001f), 1.0f);
    EXPECT_EQ(InverseOrOne(-4.0f), 1.0f);
    struct Case
    {
        float t;
        float expected;
    };
    // The curve is 3t² - 2t³ with t held between 0 and 1: for t = 0.25 it is 0.1875 - 0.03125 =
    // 0.15625, which gives 11.5625 between 10 and 20.
    for (const Case& c : {Case{-1.0f, 10.0f}, Case{0.0f, 10.0f}, Case{0.5f, 15.0f}, Case{1.0f, 20.0f}, Case{3.0f, 20.0f},
                          Case{0.25f, 10.0f + 10.0f * 0.15625f}})
        EXPECT_FLOAT_EQ(SmoothStep(10.0f, 20.0f, c.t), c.expected) << c.t;
}

namespace
{
// The clock starts at its first reading, which only a new process can show.
bool TimeSinceStartupStartsNearZero()
{
    double first = GetTimeSinceStartup();
    return first >= 0.0 && first < 1.0;
}
}

TEST(TimeUtility, TimeSinceStartupStartsAtZeroAndNeverGoesBack)
{
    // Earlier tests in this process may have read the clock already, so the start near zero is
    // checked in a process of its own.
    EXPECT_IN_FRESH_PROCESS({ return TimeSinceStartupStartsNearZero(); });
    double previous = GetTimeSinceStartup();
    for (int i = 0; i < 100; ++i)
    {
        double now = GetTimeSinceStartup();
        // Two readings may fall on the same tick, so equal values are accepted.
        EXPECT_GE(now, previous);
        previous = now;
    }
    int64_t a = ReadTimeCounter();
    int64_t b = ReadTimeCounter();
    EXPECT_GE(b, a);
}
}
