// KorvuEngine.Time: the game clock of the time manager. Before the managers are loaded the clock
// reads zero (the time scale one) and the setters do nothing.

#include "Runtime/ExportGenerated/StandalonePlayer/TimeBindings.gen.h"
#include "Runtime/Input/TimeManager.h"

// Forwards script reads and writes of the game clock to the time manager. No value is kept here:
// each accessor fetches the manager pointer again and tests it, so calls work in any order, before
// or after the manager exists. Several clock readings are narrowed to float for the script, which
// costs precision as they grow; near 100000 seconds, neighbouring floats are about 0.008 seconds
// apart.
float Time_get_time()
{
    TimeManager* time = GetTimeManagerPtr();
    return time != nullptr ? float(time->GetCurTime()) : 0.0f;
}

float Time_get_timeSinceLevelLoad()
{
    TimeManager* time = GetTimeManagerPtr();
    return time != nullptr ? float(time->GetTimeSinceLevelLoad()) : 0.0f;
}

float Time_get_deltaTime()
{
    TimeManager* time = GetTimeManagerPtr();
    return time != nullptr ? time->GetDeltaTime() : 0.0f;
}

float Time_get_fixedTime()
{
    TimeManager* time = GetTimeManagerPtr();
    return time != nullptr ? float(time->GetFixedTime()) : 0.0f;
}

float Time_get_fixedDeltaTime()
{
    TimeManager* time = GetTimeManagerPtr();
    return time != nullptr ? time->GetFixedDeltaTime() : 0.0f;
}

float Time_get_maximumDeltaTime()
{
    TimeManager* time = GetTimeManagerPtr();
    return time != nullptr ? time->GetMaximumDeltaTime() : 0.0f;
}

float Time_get_smoothDeltaTime()
{
    TimeManager* time = GetTimeManagerPtr();
    return time != nullptr ? time->GetSmoothDeltaTime() : 0.0f;
}

// The fallback is one because scripts multiply by the scale; zero would look like a paused game.
float Time_get_timeScale()
{
    TimeManager* time = GetTimeManagerPtr();
    return time != nullptr ? time->GetTimeScale() : 1.0f;
}

int32_t Time_get_frameCount()
{
    TimeManager* time = GetTimeManagerPtr();
    return time != nullptr ? time->GetFrameCount() : 0;
}

int32_t Time_get_renderedFrameCount()
{
    TimeManager* time = GetTimeManagerPtr();
    return time != nullptr ? time->GetRenderedFrameCount() : 0;
}

float Time_get_realtimeSinceStartup()
{
    TimeManager* time = GetTimeManagerPtr();
    return time != nullptr ? float(time->GetRealtimeSinceStartup()) : 0.0f;
}

int32_t Time_get_captureFramerate()
{
    TimeManager* time = GetTimeManagerPtr();
    return time != nullptr ? time->GetCaptureFramerate() : 0;
}

// A value set before the manager exists is dropped, not stored for later.
void Time_set_fixedDeltaTime(float value)
{
    if (TimeManager* time = GetTimeManagerPtr())
        time->SetFixedDeltaTime(value);
}

void Time_set_maximumDeltaTime(float value)
{
    if (TimeManager* time = GetTimeManagerPtr())
        time->SetMaximumDeltaTime(value);
}

// With no manager, setting 0.5 and reading the scale back gives 1.
void Time_set_timeScale(float value)
{
    if (TimeManager* time = GetTimeManagerPtr())
        time->SetTimeScale(value);
}

// The value is passed on without a range test.
void Time_set_captureFramerate(int32_t value)
{
    if (TimeManager* time = GetTimeManagerPtr())
        time->SetCaptureFramerate(value);
}

// The module's registration, compiled with the bodies so that each boundary inlines the body it calls.
#include "Runtime/ExportGenerated/StandalonePlayer/TimeRegistration.gen.h"
