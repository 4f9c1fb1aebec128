#pragma once
// The game clock as the rest of the engine reads it: the current game time, the time of the last
// fixed step and the frame count. The time manager installs itself as the source; until then (and
// in tests that drive the clock by hand) a settable source answers.

#include <cstdint>

class GameTimeSource
{
public:
    virtual ~GameTimeSource() = default;
    // Seconds of game time of the active record: the fixed time inside a fixed step, else the
    // frame's time.
    virtual double GetCurTime() const = 0;
    // Seconds of game time of the last fixed step.
    virtual double GetFixedTime() const = 0;
    // Frames counted since the last reset.
    virtual int32_t GetFrameCount() const = 0;
};

// A source whose values are set directly. Starts at time 0, frame 0.
class ManualGameTime : public GameTimeSource
{
public:
    double GetCurTime() const override { return m_Time; }
    double GetFixedTime() const override { return m_FixedTime; }
    int32_t GetFrameCount() const override { return m_FrameCount; }

    void SetTime(double time) { m_Time = time; }
    void SetFixedTime(double time) { m_FixedTime = time; }
    void SetFrameCount(int32_t frameCount) { m_FrameCount = frameCount; }
    // Advances the frame count by one and the time by delta.
    void NextFrame(double delta)
    {
        m_FrameCount++;
        m_Time += delta;
    }

private:
    double m_Time = 0.0;
    double m_FixedTime = 0.0;
    int32_t m_FrameCount = 0;
};

// Installs the source that the getters below read; null restores the built-in manual source
// (GetDefaultGameTime). The caller keeps the source alive while it is installed.
void SetGameTimeSource(GameTimeSource* source);
GameTimeSource& GetGameTimeSource();
// The built-in source, read while no other is installed.
ManualGameTime& GetDefaultGameTime();

inline double GetGameTime()
{
    return GetGameTimeSource().GetCurTime();
}
inline double GetGameFixedTime()
{
    return GetGameTimeSource().GetFixedTime();
}
inline int32_t GetGameFrameCount()
{
    return GetGameTimeSource().GetFrameCount();
}
