// KorvuEngine.Application: levels, frame rate, background running and quitting.

#include "Runtime/Export/InternalCallRegistration.h"
#include "Runtime/Export/RegisterAllInternalCalls.h"
#include "Runtime/Misc/EngineServices.h"
#include "Runtime/Misc/Player.h"
#include "Runtime/Misc/PlayerSettings.h"
#include "Runtime/Mono/MonoUtility.h"

namespace
{
const char* const kEngineVersion = "3.4.0f5";

int32_t Application_get_loadedLevel()
{
    return GetLoadedLevel();
}

MonoString* Application_get_loadedLevelName()
{
    return NewManagedStringFromStd(GetLoadedLevelName());
}

int32_t Application_get_levelCount()
{
    return GetLevelCount();
}

mono_bool Application_get_isLoadingLevel()
{
    return IsLoadingLevel();
}

int32_t Application_get_targetFrameRate()
{
    return GetScriptTargetFrameRate();
}

void Application_set_targetFrameRate(int32_t rate)
{
    SetScriptTargetFrameRate(rate);
}

mono_bool Application_get_runInBackground()
{
    PlayerSettings* settings = GetPlayerSettingsPtr();
    return settings != nullptr && settings->GetRunInBackground();
}

void Application_set_runInBackground(mono_bool run)
{
    SetRunInBackground(run != 0);
}

void Application_Quit()
{
    GetEngineServices().input->SetShouldQuit(true);
}

void Application_CancelQuit()
{
    GetEngineServices().input->SetShouldQuit(false);
}

mono_bool Application_CanStreamedLevelBeLoaded(int32_t levelIndex)
{
    return CanStreamedLevelBeLoaded(levelIndex);
}

mono_bool Application_CanStreamedLevelBeLoadedByName(MonoString* levelName)
{
    return CanStreamedLevelBeLoadedByName(ManagedStringToUtf8(levelName));
}

MonoString* Application_get_korvuVersion()
{
    return NewManagedString(kEngineVersion);
}
}

void ExportApplicationBindings()
{
    RegisterInternalCall<&Application_get_loadedLevel>("KorvuEngine.Application::get_loadedLevel");
    RegisterInternalCall<&Application_get_loadedLevelName>("KorvuEngine.Application::get_loadedLevelName");
    RegisterInternalCall<&Application_get_levelCount>("KorvuEngine.Application::get_levelCount");
    RegisterInternalCall<&Application_get_isLoadingLevel>("KorvuEngine.Application::get_isLoadingLevel");
    RegisterInternalCall<&Application_get_targetFrameRate>("KorvuEngine.Application::get_targetFrameRate");
    RegisterInternalCall<&Application_set_targetFrameRate>("KorvuEngine.Application::set_targetFrameRate");
    RegisterInternalCall<&Application_get_runInBackground>("KorvuEngine.Application::get_runInBackground");
    RegisterInternalCall<&Application_set_runInBackground>("KorvuEngine.Application::set_runInBackground");
    RegisterInternalCall<&Application_Quit>("KorvuEngine.Application::Quit");
    RegisterInternalCall<&Application_CancelQuit>("KorvuEngine.Application::CancelQuit");
    RegisterInternalCall<&Application_CanStreamedLevelBeLoaded>("KorvuEngine.Application::CanStreamedLevelBeLoaded");
    RegisterInternalCall<&Application_CanStreamedLevelBeLoadedByName>("KorvuEngine.Application::CanStreamedLevelBeLoadedByName");
    RegisterInternalCall<&Application_get_korvuVersion>("KorvuEngine.Application::get_korvuVersion");
}
