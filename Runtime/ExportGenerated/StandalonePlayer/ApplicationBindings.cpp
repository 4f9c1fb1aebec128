// KorvuEngine.Application: levels, quitting, paths, versions, URLs, screenshots, frame rate,
// language, background loading and the script's log callback.

#include <csignal>
#include <cstdlib>

#include "PlatformDependent/Win/SystemInfo.h"
#include "PlatformDependent/WinPlayer/MessageLoop.h"
#include "PlatformDependent/WinPlayer/PlayerShell.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/ExportGenerated/StandalonePlayer/KorvuEngineApplicationBindings.gen.h"
#include "Runtime/ExportGenerated/StandalonePlayer/ScriptingBool.h"
#include "Runtime/Misc/AsyncOperation.h"
#include "Runtime/Misc/BuildSettings.h"
#include "Runtime/Misc/CaptureScreenshot.h"
#include "Runtime/Misc/EngineServices.h"
#include "Runtime/Misc/Player.h"
#include "Runtime/Misc/PlayerSettings.h"
#include "Runtime/Misc/PreloadManager.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoUtility.h"
#include "Runtime/Utilities/GameFolders.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
// What scripts see as the running engine's version. The version stored with the game's data is a
// separate value, read by Application_GetBuildKorvuVersion.
const char* const kEngineVersion = "3.4.0f5";

// The domain the log callback was installed from; threads the runtime does not know are attached
// to it for the call.
std::atomic<MonoDomain*> gLogCallbackDomain{nullptr};

// Hands one log entry to the managed callback method. It can run on a thread the runtime has never
// seen when the callback was installed as threaded. The early returns drop the entry for the
// script without a report.
void ForwardLogToScript(const std::string& message, const std::string& stack, LogType type)
{
    // Must stay first, as everything below needs a loaded runtime.
    if (!IsMonoLoaded())
        return;
    MonoManager* manager = GetMonoManagerPtr();
    MonoMethod* callback = manager != nullptr ? manager->GetCommonMethod(kCommonMethod_CallLogCallback) : nullptr;
    if (callback == nullptr)
        return;
    MonoThread* attached = nullptr;
    // No current domain means that this thread is not attached to the runtime. It has to be
    // attached before the managed strings below are made.
    if (MonoEntryPoints.mono_domain_get() == nullptr)
    {
        MonoDomain* domain = gLogCallbackDomain.load();
        if (domain == nullptr)
            return;
        attached = MonoEntryPoints.mono_thread_attach(domain);
    }
    // The runtime takes value arguments by address and strings as object pointers, so the type is
    // copied into a 32-bit local whose address can be passed.
    int32_t logType = type;
    void* arguments[] = {BindingNewManagedStringFromStd(message), BindingNewManagedStringFromStd(stack), &logType};
    InvokeStaticMethodWithArguments(callback, arguments);
    // Only a thread attached by this call is detached again; a thread that already belonged to the
    // runtime must stay attached after logging.
    if (attached != nullptr)
        MonoEntryPoints.mono_thread_detach(attached);
}

// The level queries read the build settings, which exist once the game's data is loaded.
bool HaveLevels()
{
    return GetBuildSettingsPtr() != nullptr;
}

int LevelCount()
{
    // Without build settings the count is 0, so the index checks built on it reject every level
    // instead of reading settings that do not exist.
    return HaveLevels() ? GetLevelCount() : 0;
}

std::string CompanyName()
{
    PlayerSettings* settings = GetPlayerSettingsPtr();
    return settings != nullptr ? settings->GetCompanyName() : std::string();
}

std::string ProductName()
{
    PlayerSettings* settings = GetPlayerSettingsPtr();
    return settings != nullptr ? settings->GetProductName() : std::string();
}
}

void Application_Quit()
{
    // Only sets a flag on the input service. Application_CancelQuit clears the same flag, so the
    // later of the two calls decides.
    GetEngineServices().input->SetShouldQuit(true);
}

void Application_CancelQuit()
{
    GetEngineServices().input->SetShouldQuit(false);
}

int32_t Application_get_loadedLevel()
{
    return GetLoadedLevel();
}

MonoString* Application_get_loadedLevelName()
{
    // A script that asks before the build settings exist gets an empty name.
    return BindingNewManagedStringFromStd(HaveLevels() ? GetLoadedLevelName() : std::string());
}

// The managed operation holds the caller's reference until InternalDestroy gives it back.
MonoObject* Application_LoadLevelAsync(MonoString* monoLevelName, int32_t index, ScriptingBool additive,
                                       ScriptingBool mustCompleteNextFrame)
{
    MonoManager* manager = GetMonoManagerPtr();
    MonoClass* operationClass = manager != nullptr ? manager->GetCommonClass(kCommonClass_AsyncOperation) : nullptr;
    MonoClassField* field =
        operationClass != nullptr ? MonoEntryPoints.mono_class_get_field_from_name(operationClass, "m_Ptr") : nullptr;
    // Class and field are checked before the load is started: without the field, a running
    // operation could not be tied to its managed object.
    if (field == nullptr)
        return nullptr;
    AsyncOperation* operation =
        LoadLevelAsyncByNameOrIndex(BindingStringToUtf8(monoLevelName), index, additive != 0, mustCompleteNextFrame != 0);
    if (operation == nullptr)
        return nullptr;
    MonoObject* managed = NewManagedObject(operationClass);
    if (managed == nullptr)
    {
        // No managed object exists that could give the reference back later, so it is released
        // here.
        operation->Release();
        return nullptr;
    }
    MonoEntryPoints.mono_field_set_value(managed, field, &operation);
    return managed;
}

ScriptingBool Application_get_isLoadingLevel()
{
    return IsLoadingLevel() ? 1 : 0;
}

int32_t Application_get_levelCount()
{
    return LevelCount();
}

float Application_GetStreamProgressForLevelByName(MonoString* levelName)
{
    return 1.0f;
}

float Application_GetStreamProgressForLevel(int32_t levelIndex)
{
    // Levels in range count as fully streamed: with 3 levels, index 2 gives 1 and index 3 gives 0.
    // The variant by name does not look at its argument and gives 1 even for an unknown level.
    return levelIndex >= 0 && levelIndex < LevelCount() ? 1.0f : 0.0f;
}

int32_t Application_get_streamedBytes()
{
    return 0;
}

ScriptingBool Application_CanStreamedLevelBeLoadedByName(MonoString* levelName)
{
    std::string name = BindingStringToUtf8(levelName);
    // Without build settings there is no level list to search, so the name goes to
    // IsLevelStreamLoaded instead.
    return (HaveLevels() ? CanStreamedLevelBeLoadedByName(name) : IsLevelStreamLoaded(name)) ? 1 : 0;
}

ScriptingBool Application_CanStreamedLevelBeLoaded(int32_t levelIndex)
{
    return levelIndex >= 0 && levelIndex < LevelCount() ? 1 : 0;
}

ScriptingBool Application_get_isPlaying()
{
    return IsSimulationRunning() ? 1 : 0;
}

ScriptingBool Application_get_isEditor()
{
    return 0;
}

ScriptingBool Application_get_isWebPlayer()
{
    return 0;
}

int32_t Application_get_platform()
{
    return 2;
}

void Application_CaptureScreenshot(MonoString* filename)
{
    RequestScreenshot(BindingStringToUtf8(filename));
}

ScriptingBool Application_get_runInBackground()
{
    PlayerSettings* settings = GetPlayerSettingsPtr();
    // Reads as false while there are no player settings.
    return settings != nullptr && settings->GetRunInBackground() ? 1 : 0;
}

void Application_set_runInBackground(ScriptingBool value)
{
    SetRunInBackground(value != 0);
}

void Application_DontDestroyOnLoad(MonoObject* mono)
{
    // An object that does not resolve is ignored; the script gets no exception.
    if (Object* object = ResolveWrapper(mono, ClassID::Object))
        DontDestroyOnLoad(object);
}

MonoString* Application_get_dataPath()
{
    return BindingNewManagedStringFromStd(GetDataFolder());
}

// Company and product become folder names with every byte but letters, digits and white space
// replaced, so neither can climb out of the per-user folder.
MonoString* Application_get_persistentDataPath()
{
    return BindingNewManagedStringFromStd(GetPersistentDataPath(CompanyName(), ProductName()));
}

MonoString* Application_get_temporaryCachePath()
{
    // Built from the same company and product names as the persistent path. Both names are empty
    // while there are no player settings.
    return BindingNewManagedStringFromStd(GetTemporaryCachePath(CompanyName(), ProductName()));
}

MonoString* Application_get_srcValue()
{
    PlayerSettings* settings = GetPlayerSettingsPtr();
    return BindingNewManagedStringFromStd(settings != nullptr ? settings->GetSrcValue() : std::string());
}

MonoString* Application_get_absoluteURL()
{
    PlayerSettings* settings = GetPlayerSettingsPtr();
    return BindingNewManagedStringFromStd(settings != nullptr ? settings->GetAbsoluteURL() : std::string());
}

// There is no hosting page in the stand-alone player.
void Application_Internal_ExternalCall(MonoString* script)
{
    // The script text is only written to the log; nothing is executed.
    std::string text = "External Call: " + BindingStringToUtf8(script);
    DebugStringToFile(text, 0, __FILE__, __LINE__, kLogModeLog);
}

MonoString* Application_get_korvuVersion()
{
    return BindingNewManagedString(kEngineVersion);
}

int32_t Application_GetBuildKorvuVersion()
{
    BuildSettings* settings = GetBuildSettingsPtr();
    // Gives 0 while the build settings do not exist.
    return settings != nullptr ? GetNumericVersion(settings->GetVersion()) : 0;
}

int32_t Application_GetNumericKorvuVersion(MonoString* version)
{
    return GetNumericVersion(BindingStringToUtf8(version));
}

ScriptingBool Application_get_webSecurityEnabled()
{
    return 0;
}

MonoString* Application_get_webSecurityHostUrl()
{
    return BindingNewManagedString("");
}

void Application_OpenURL(MonoString* url)
{
    OpenURL(BindingStringToUtf8(url));
}

// A test hook of crash reporting: 0 an access fault, 1 a fatal error in the log, 2 an abort.
void Application_CommitSuicide(int32_t mode)
{
    // A mode other than 0, 1 and 2 does nothing.
    if (mode == 0)
    {
        PrintLog("Committing suicide -- Intentionally Dereferencing NULL pointer\n");
        // The signal is raised directly. The null dereference named in the log line does not take
        // place; as undefined behaviour it could be optimised away.
        std::raise(SIGSEGV);
    }
    else if (mode == 1)
        DebugStringToFile("Intentionally caused fatal error", 0, __FILE__, __LINE__, 0x8011);
    else if (mode == 2)
        std::abort();
}

int32_t Application_get_targetFrameRate()
{
    return GetScriptTargetFrameRate();
}

void Application_set_targetFrameRate(int32_t value)
{
    SetScriptTargetFrameRate(value);
}

int32_t Application_get_systemLanguage()
{
    return GetSystemLanguage();
}

// While threaded is false only entries logged on the main thread reach the callback.
void Application_SetLogCallbackDefined(ScriptingBool defined, ScriptingBool threaded)
{
    if (defined)
    {
        // Stored before the callback is installed, because an entry from another thread can arrive
        // right after that and ForwardLogToScript needs the domain to attach the thread. Such
        // threads are also why the variable is atomic.
        gLogCallbackDomain.store(MonoEntryPoints.mono_domain_get());
        SetLogCallback(&ForwardLogToScript, threaded != 0);
    }
    else
        SetLogCallback(nullptr, false);
}

int32_t Application_get_backgroundLoadingPriority()
{
    return GetPreloadManager().GetThreadPriority();
}

void Application_set_backgroundLoadingPriority(int32_t value)
{
    GetPreloadManager().SetThreadPriority(value);
}

int32_t Application_get_internetReachability()
{
    return 2;
}

// The module's registration, compiled with the bodies so that each boundary inlines the body it calls.
#include "Runtime/ExportGenerated/StandalonePlayer/KorvuEngineApplicationRegistration.gen.h"
