#pragma once
// The game clock: game time of the frame and of the fixed steps, delta times, time scale, fixed
// step and largest frame step, frame counters and the frame-rate limiter. The player loop
// advances it once per frame, runs the fixed steps it reports as due and holds the frame rate
// with it. It is the engine's game time source (GameTime.h) while it exists.

#include <cstdint>

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/GameTime.h"

// 1 / x when x > 0.00001, else 1.
float InverseOrOne(float x);
// Hermite interpolation from -> to with t clamped to [0, 1], in single precision.
float SmoothStep(float from, float to, float t);

class TimeManager : public GlobalGameManager, public GameTimeSource
{
    REGISTER_DERIVED_CLASS(TimeManager, GlobalGameManager)
    DECLARE_OBJECT_SERIALIZE()
public:
    // One clock: game time now and before the last change, with the step between them.
    struct TimeRecord
    {
        double curTime = 0.0;
        double lastTime = 0.0;
        float deltaTime = 0.0f;
        float smoothDeltaTime = 0.0f;
        float invDeltaTime = 0.0f;
    };

    // The real-time clock (seconds) and the sleep the manager uses; replaceable so that tests
    // drive time by hand.
    typedef double (*RealTimeFunction)();
    typedef void (*SleepFunction)(double seconds);
    // Null restores the default (GetTimeSinceStartup, Thread::Sleep). Process-wide.
    static void SetRealTimeFunctions(RealTimeFunction clock, SleepFunction sleep);

    static constexpr float kDefaultFixedTimestep = 0.02f;
    static constexpr float kDefaultMaximumTimestep = 0.33333334f;
    static constexpr float kMinFixedTimestep = 0.0001f;
    static constexpr float kMaxFixedTimestep = 10.0f;

    // Sets the defaults, resets the time and makes this manager the game time source.
    TimeManager(MemoryLabel& label, CreationMode mode);
    // Restores the default game time source when this manager is the installed one.
    ~TimeManager() override;

    void AfterLoad(int loadMode) override;
    void CheckConsistency() override;

    // Time back to 0: the first update after it does not advance, the second advances by the
    // standard step. Installs this manager as the game time source.
    void ResetTime();
    void ResetTimeSinceLevelLoad();
    // Once per frame: counts the frame and advances the dynamic time.
    void Update();
    // True while a fixed step is due; each true call advances the fixed time by one step and
    // makes the fixed record the active one. The first false call restores the dynamic record.
    bool StepFixedTime();
    // Waits until 1 / rate seconds (less 0.1 ms) after the last frame start; rate <= 0: no limit.
    void LimitFrameRate(int targetFrameRate);

    // Values of 100 or more are refused with an error; everything below is stored.
    void SetTimeScale(float scale);
    float GetTimeScale() const { return m_TimeScale; }
    // Clamped to [0.0001, 10]; the largest frame step follows when it was smaller.
    void SetFixedDeltaTime(float step);
    float GetFixedDeltaTime() const { return m_FixedTime.deltaTime; }
    // Never below the fixed step.
    void SetMaximumDeltaTime(float step);
    float GetMaximumDeltaTime() const { return m_MaximumTimestep; }
    // Sets the pause and makes the next unpaused update advance by the standard step.
    void SetPause(bool pause);
    // The next update advances by the standard step, as the second update after a reset does, so
    // that time spent inactive is not counted.
    void TreatNextUpdateAsSecondAfterReset() { m_SecondFrameAfterReset = true; }
    bool IsPaused() const { return m_IsPaused; }
    // Stored unchecked; > 0 advances time by (1 / rate) * time scale per frame.
    void SetCaptureFramerate(int32_t rate) { m_CaptureFramerate = rate; }
    int32_t GetCaptureFramerate() const { return m_CaptureFramerate; }

    // The active record: the fixed one inside a fixed step, else the dynamic one.
    double GetCurTime() const override { return m_ActiveTime.curTime; }
    double GetFixedTime() const override { return m_FixedTime.curTime; }
    int32_t GetFrameCount() const override { return m_FrameCount; }
    float GetDeltaTime() const { return m_ActiveTime.deltaTime; }
    float GetSmoothDeltaTime() const { return m_ActiveTime.smoothDeltaTime; }
    float GetInvDeltaTime() const { return m_ActiveTime.invDeltaTime; }
    double GetTimeSinceLevelLoad() const { return m_ActiveTime.curTime + m_LevelLoadOffset; }
    double GetRealtimeSinceStartup() const;
    int32_t GetRenderedFrameCount() const { return m_RenderedFrameCount; }
    int32_t GetLoopFrameCount() const { return m_LoopFrameCount; }
    void IncreaseLoopFrameCount() { m_LoopFrameCount++; }
    bool IsInFixedStep() const { return m_IsInFixedStep; }
    // Real time of the last update relative to the zero time.
    double GetFrameRealTime() const { return m_FrameRealTime; }
    // Real time of the last frame start as the frame-rate limiter keeps it.
    double GetLastFrameStart() const { return m_LastFrameStart; }

    const TimeRecord& GetFixedRecord() const { return m_FixedTime; }
    const TimeRecord& GetDynamicRecord() const { return m_DynamicTime; }
    const TimeRecord& GetActiveRecord() const { return m_ActiveTime; }

private:
    // Moves the dynamic time to t and re-anchors the zero time at the current real time.
    void SetTime(double time);

    TimeRecord m_FixedTime;
    TimeRecord m_DynamicTime;
    TimeRecord m_ActiveTime;
    bool m_FirstFrameAfterReset = true;
    bool m_SecondFrameAfterReset = true;
    bool m_FirstFixedFrameAfterReset = true;
    int32_t m_FrameCount = 0;
    int32_t m_RenderedFrameCount = 0;
    int32_t m_LoopFrameCount = 0;
    int32_t m_CaptureFramerate = 0;
    double m_ZeroTime = 0.0;
    double m_StartupRealTime = 0.0;
    double m_LevelLoadOffset = 0.0;
    double m_FrameRealTime = 0.0;
    bool m_IsPaused = false;
    bool m_IsInFixedStep = false;
    float m_TimeScale = 1.0f;
    float m_MaximumTimestep = kDefaultMaximumTimestep;
    double m_LastFrameStart = 0.0;
};

// The fields are stored with meta flag 0x800.
template<class TransferFunction>
void TimeManager::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_FixedTime.deltaTime, "Fixed Timestep", 0x800);
    transfer.Transfer(m_MaximumTimestep, "Maximum Allowed Timestep", 0x800);
    transfer.Transfer(m_TimeScale, "m_TimeScale", 0x800);
}

// The manager of slot 7; the caller keeps it existing.
TimeManager& GetTimeManager();
// The manager of slot 7 or null.
TimeManager* GetTimeManagerPtr();
