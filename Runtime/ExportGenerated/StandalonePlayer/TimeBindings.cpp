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
    RegisterInternalCall<&Time_get_time>("KorvuEngine.Time::get_time");
    RegisterInternalCall<&Time_get_deltaTime>("KorvuEngine.Time::get_deltaTime");
    RegisterInternalCall<&Time_get_fixedDeltaTime>("KorvuEngine.Time::get_fixedDeltaTime");
    RegisterInternalCall<&Time_get_timeScale>("KorvuEngine.Time::get_timeScale");
    RegisterInternalCall<&Time_set_timeScale>("KorvuEngine.Time::set_timeScale");
    RegisterInternalCall<&Time_get_frameCount>("KorvuEngine.Time::get_frameCount");
    RegisterInternalCall<&Time_get_realtimeSinceStartup>("KorvuEngine.Time::get_realtimeSinceStartup");
}
