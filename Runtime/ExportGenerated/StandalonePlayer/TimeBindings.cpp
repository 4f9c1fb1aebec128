// KorvuEngine.Time: the game clock of the time manager.

#include "Runtime/Export/InternalCallRegistration.h"
#include "Runtime/Export/RegisterAllInternalCalls.h"
#include "Runtime/Input/TimeManager.h"

namespace
{
// Before the managers are loaded the clock reads zero.
float Time_get_time()
{
    TimeManager* time = GetTimeManagerPtr();
    return time != nullptr ? float(time->GetCurTime()) : 0.0f;
}

float Time_get_deltaTime()
{
    TimeManager* time = GetTimeManagerPtr();
    return time != nullptr ? time->GetDeltaTime() : 0.0f;
}

float Time_get_fixedDeltaTime()
{
    TimeManager* time = GetTimeManagerPtr();
    return time != nullptr ? time->GetFixedDeltaTime() : 0.0f;
}

float Time_get_timeScale()
{
    TimeManager* time = GetTimeManagerPtr();
    return time != nullptr ? time->GetTimeScale() : 1.0f;
}

void Time_set_timeScale(float scale)
{
    if (TimeManager* time = GetTimeManagerPtr())
        time->SetTimeScale(scale);
}

int32_t Time_get_frameCount()
{
    TimeManager* time = GetTimeManagerPtr();
    return time != nullptr ? time->GetFrameCount() : 0;
}

float Time_get_realtimeSinceStartup()
{
    TimeManager* time = GetTimeManagerPtr();
    return time != nullptr ? float(time->GetRealtimeSinceStartup()) : 0.0f;
}
}

void ExportTimeBindings()
{
    RegisterInternalCall("KorvuEngine.Time::get_time", &Time_get_time);
    RegisterInternalCall("KorvuEngine.Time::get_deltaTime", &Time_get_deltaTime);
    RegisterInternalCall("KorvuEngine.Time::get_fixedDeltaTime", &Time_get_fixedDeltaTime);
    RegisterInternalCall("KorvuEngine.Time::get_timeScale", &Time_get_timeScale);
    RegisterInternalCall("KorvuEngine.Time::set_timeScale", &Time_set_timeScale);
    RegisterInternalCall("KorvuEngine.Time::get_frameCount", &Time_get_frameCount);
    RegisterInternalCall("KorvuEngine.Time::get_realtimeSinceStartup", &Time_get_realtimeSinceStartup);
}
