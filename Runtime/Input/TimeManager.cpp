#include "Runtime/Input/TimeManager.h"

#include <algorithm>
#include <cmath>

#include "PlatformDependent/Win/TimeUtility.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Threads/Thread.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
// The standard step of the second update after a reset or a pause change.
constexpr float kStandardFirstStep = 0.02f;
// The smallest advance of a frame whose real time did not move.
constexpr double kMinimumFrameAdvance = 0.00001;
// The frame-rate limiter ends its wait this much early.
constexpr double kFrameRateMargin = 0.0001;
// The spin compares the clock with the reading this many readings earlier.
constexpr int kSpinReadingsPerCheck = 1000;

void DefaultSleep(double seconds)
{
    Thread::Sleep(seconds);
}

TimeManager::RealTimeFunction gRealTime = &GetTimeSinceStartup;
TimeManager::SleepFunction gSleep = &DefaultSleep;
}

float InverseOrOne(float x)
{
    return x > 0.00001f ? 1.0f / x : 1.0f;
}

float SmoothStep(float from, float to, float t)
{
    t = std::min(std::max(t, 0.0f), 1.0f);
    float s = t * (3.0f * t) - t * (2.0f * (t * t));
    return (1.0f - s) * from + s * to;
}

IMPLEMENT_CLASS(TimeManager)
IMPLEMENT_OBJECT_SERIALIZE(TimeManager)

void TimeManager::SetRealTimeFunctions(RealTimeFunction clock, SleepFunction sleep)
{
    gRealTime = clock != nullptr ? clock : &GetTimeSinceStartup;
    gSleep = sleep != nullptr ? sleep : &DefaultSleep;
}

TimeManager::TimeManager(MemoryLabel& label, CreationMode mode) : GlobalGameManager(label, mode)
{
    m_FixedTime.deltaTime = kDefaultFixedTimestep;
    m_FixedTime.smoothDeltaTime = kDefaultFixedTimestep;
    m_FixedTime.invDeltaTime = 1.0f / kDefaultFixedTimestep;
    ResetTime();
}

TimeManager::~TimeManager()
{
    if (&GetGameTimeSource() == static_cast<GameTimeSource*>(this))
        SetGameTimeSource(nullptr);
}

void TimeManager::AfterLoad(int loadMode)
{
    Super::AfterLoad(loadMode);
    m_FixedTime.invDeltaTime = 1.0f / m_FixedTime.deltaTime;
    m_FixedTime.smoothDeltaTime = m_FixedTime.deltaTime;
}

void TimeManager::CheckConsistency()
{
    Super::CheckConsistency();
    SetFixedDeltaTime(m_FixedTime.deltaTime);
    SetMaximumDeltaTime(m_MaximumTimestep);
}

void TimeManager::ResetTime()
{
    m_DynamicTime.curTime = 0.0;
    m_DynamicTime.lastTime = 0.0;
    if (IsSimulationRunning())
    {
        m_DynamicTime.deltaTime = kStandardFirstStep;
        m_DynamicTime.invDeltaTime = 1.0f / kStandardFirstStep;
    }
    else
    {
        m_DynamicTime.deltaTime = 0.0f;
        m_DynamicTime.invDeltaTime = 0.0f;
    }
    m_DynamicTime.smoothDeltaTime = 0.0f;
    m_FixedTime.curTime = 0.0;
    m_FixedTime.lastTime = 0.0;
    m_ActiveTime = m_DynamicTime;
    m_FirstFrameAfterReset = true;
    m_SecondFrameAfterReset = true;
    m_FirstFixedFrameAfterReset = true;
    m_FrameCount = 0;
    m_RenderedFrameCount = 0;
    m_FixedTime.invDeltaTime = 1.0f / m_FixedTime.deltaTime;
    m_ZeroTime = gRealTime();
    m_StartupRealTime = m_ZeroTime;
    m_CaptureFramerate = 0;
    m_LevelLoadOffset = 0.0;
    m_FrameRealTime = 0.0;
    SetGameTimeSource(this);
}

void TimeManager::ResetTimeSinceLevelLoad()
{
    m_LevelLoadOffset = -m_DynamicTime.curTime;
}

void TimeManager::SetTime(double time)
{
    m_DynamicTime.lastTime = m_DynamicTime.curTime;
    m_DynamicTime.curTime = time;
    m_DynamicTime.deltaTime = float(time - m_DynamicTime.lastTime);
    if (time == 0.0)
        m_DynamicTime.deltaTime = kStandardFirstStep;
    m_DynamicTime.invDeltaTime = InverseOrOne(m_DynamicTime.deltaTime);
    if (m_DynamicTime.smoothDeltaTime == 0.0f)
        m_DynamicTime.smoothDeltaTime = m_DynamicTime.deltaTime;
    else
        m_DynamicTime.smoothDeltaTime = m_DynamicTime.deltaTime * 0.2f + m_DynamicTime.smoothDeltaTime * 0.8f;
    m_ActiveTime = m_DynamicTime;
    // The real time behind the game time is re-anchored, so the next elapsed time counts from now.
    m_ZeroTime = gRealTime() - m_DynamicTime.curTime;
}

void TimeManager::Update()
{
    m_FrameCount++;
    m_RenderedFrameCount++;
    if (m_IsPaused)
        return;

    if (m_CaptureFramerate > 0)
    {
        // Fixed advances whatever the real time (recording at a fixed frame rate).
        SetTime(m_DynamicTime.curTime + (1.0f / float(m_CaptureFramerate)) * m_TimeScale);
        return;
    }
    if (m_FirstFrameAfterReset)
    {
        m_FirstFrameAfterReset = false;
        return;
    }
    if (m_SecondFrameAfterReset)
    {
        m_SecondFrameAfterReset = false;
        SetTime(m_DynamicTime.curTime + m_TimeScale * kStandardFirstStep);
        return;
    }

    double realTime = gRealTime() - m_ZeroTime;
    m_FrameRealTime = realTime;
    double elapsed = realTime - m_DynamicTime.curTime;
    if (double(m_MaximumTimestep) < elapsed)
        SetTime(m_DynamicTime.curTime + m_TimeScale * m_MaximumTimestep);
    else if (elapsed < kMinimumFrameAdvance)
        SetTime(m_DynamicTime.curTime + kMinimumFrameAdvance);
    else if (std::abs(m_TimeScale - 1.0f) >= 0.000001f)
        SetTime(m_DynamicTime.curTime + float(elapsed) * m_TimeScale);
    else
    {
        // At scale 1 the game time is the real time itself, so no rounding accumulates.
        m_DynamicTime.lastTime = m_DynamicTime.curTime;
        m_DynamicTime.curTime = realTime;
        m_DynamicTime.deltaTime = float(realTime - m_DynamicTime.lastTime);
        m_DynamicTime.invDeltaTime = InverseOrOne(m_DynamicTime.deltaTime);
        if (m_DynamicTime.smoothDeltaTime == 0.0f)
            m_DynamicTime.smoothDeltaTime = m_DynamicTime.deltaTime;
        else
            m_DynamicTime.smoothDeltaTime = m_DynamicTime.deltaTime * 0.2f + m_DynamicTime.smoothDeltaTime * 0.8f;
        m_ActiveTime = m_DynamicTime;
    }
}

bool TimeManager::StepFixedTime()
{
    double next = m_FixedTime.curTime + double(m_FixedTime.deltaTime);
    if (next > m_DynamicTime.curTime && !m_FirstFixedFrameAfterReset)
    {
        m_ActiveTime = m_DynamicTime;
        m_IsInFixedStep = false;
        return false;
    }
    m_FixedTime.lastTime = m_FixedTime.curTime;
    // The first fixed step after a reset runs at the current fixed time.
    if (!m_FirstFixedFrameAfterReset)
        m_FixedTime.curTime = next;
    m_ActiveTime = m_FixedTime;
    m_IsInFixedStep = true;
    m_FirstFixedFrameAfterReset = false;
    return true;
}

void TimeManager::LimitFrameRate(int targetFrameRate)
{
    double now = gRealTime();
    if (targetFrameRate <= 0)
    {
        m_LastFrameStart = gRealTime();
        return;
    }
    double target = 1.0 / double(targetFrameRate) - kFrameRateMargin;
    if (now - m_LastFrameStart >= target)
    {
        // Already late: the next frame counts from now.
        m_LastFrameStart = gRealTime();
        return;
    }
    // Sleep for most of the wait, then spin on the clock for the rest: the sleep's granularity
    // is coarser than the clock's.
    gSleep(target - (now - m_LastFrameStart));
    double previousCheck = gRealTime();
    int readings = 0;
    for (;;)
    {
        double clock = gRealTime();
        if (clock - m_LastFrameStart >= target)
            break;
        if (++readings == kSpinReadingsPerCheck)
        {
            // A clock that stands still would spin forever.
            if (clock == previousCheck)
                break;
            previousCheck = clock;
            readings = 0;
        }
    }
    // Counted from the last start, not from now, so frames keep a steady cadence.
    m_LastFrameStart += target;
}

void TimeManager::SetTimeScale(float scale)
{
    if (scale < 100.0f)
        m_TimeScale = scale;
    else
        DebugStringToFile("Time.timeScale is out of range. Needs to be between 0.01 and 100.", 0,
                          "Runtime/Input/TimeManager", 340, kLogModeError);
}

void TimeManager::SetFixedDeltaTime(float step)
{
    // Written so that NaN takes the minimum: a NaN step would make every fixed step due forever.
    if (!(step >= kMinFixedTimestep))
        step = kMinFixedTimestep;
    step = std::min(step, kMaxFixedTimestep);
    m_FixedTime.deltaTime = step;
    m_FixedTime.smoothDeltaTime = step;
    m_FixedTime.invDeltaTime = 1.0f / step;
    SetMaximumDeltaTime(m_MaximumTimestep);
}

void TimeManager::SetMaximumDeltaTime(float step)
{
    m_MaximumTimestep = step >= m_FixedTime.deltaTime ? step : m_FixedTime.deltaTime; // NaN: the fixed step
}

void TimeManager::SetPause(bool pause)
{
    m_IsPaused = pause;
    m_SecondFrameAfterReset = true;
}

double TimeManager::GetRealtimeSinceStartup() const
{
    return gRealTime() - m_StartupRealTime;
}

TimeManager& GetTimeManager()
{
    return *static_cast<TimeManager*>(GetManagerBySlot(kTimeManagerSlot));
}

TimeManager* GetTimeManagerPtr()
{
    return static_cast<TimeManager*>(GetManagerBySlot(kTimeManagerSlot));
}
