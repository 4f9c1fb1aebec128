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
    RegisterInternalCall("KorvuEngine.Application::get_loadedLevel", &Application_get_loadedLevel);
    RegisterInternalCall("KorvuEngine.Application::get_loadedLevelName", &Application_get_loadedLevelName);
    RegisterInternalCall("KorvuEngine.Application::get_levelCount", &Application_get_levelCount);
    RegisterInternalCall("KorvuEngine.Application::get_isLoadingLevel", &Application_get_isLoadingLevel);
    RegisterInternalCall("KorvuEngine.Application::get_targetFrameRate", &Application_get_targetFrameRate);
    RegisterInternalCall("KorvuEngine.Application::set_targetFrameRate", &Application_set_targetFrameRate);
    RegisterInternalCall("KorvuEngine.Application::get_runInBackground", &Application_get_runInBackground);
    RegisterInternalCall("KorvuEngine.Application::set_runInBackground", &Application_set_runInBackground);
    RegisterInternalCall("KorvuEngine.Application::Quit", &Application_Quit);
    RegisterInternalCall("KorvuEngine.Application::CancelQuit", &Application_CancelQuit);
    RegisterInternalCall("KorvuEngine.Application::CanStreamedLevelBeLoaded", &Application_CanStreamedLevelBeLoaded);
    RegisterInternalCall("KorvuEngine.Application::CanStreamedLevelBeLoadedByName",
                         &Application_CanStreamedLevelBeLoadedByName);
    RegisterInternalCall("KorvuEngine.Application::get_korvuVersion", &Application_get_korvuVersion);
}
