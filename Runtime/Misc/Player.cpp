/*
 * Runs the player: one PlayerLoop call carries out one frame, and the remaining functions switch
 * levels, pause and quit. A level request is turned into file names by ResolveLevelFiles and
 * handed to LoadLevelAsync; the loaded result comes back through the handlers set by
 * InstallLevelLoadHandlers, which therefore has to run before a load completes. A replacing load
 * destroys the old scene before the new one is integrated, while an additive load leaves the scene
 * alone. State lives in gLoop, gLevels and gPause, which ResetPlayerState returns to their
 * defaults together.
 */
#include "Runtime/Misc/Player.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "PlatformDependent/CommonWebPlugin/KorvuWebStream.h"
#include "PlatformDependent/Linux/FileUtilities.h"
#include "PlatformDependent/Win/Input.h"
#include "Runtime/BaseClasses/Behaviour.h"
#include "Runtime/BaseClasses/DelayedCallManager.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/GameObjectUtility.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/BaseClasses/Tags.h"
#include "Runtime/Filters/Misc/Font.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Math/Random.h"
#include "Runtime/Misc/AssetBundleUtility.h"
#include "Runtime/Misc/BuildSettings.h"
#include "Runtime/Misc/EngineServices.h"
#include "Runtime/Misc/GarbageCollectSharedAssets.h"
#include "Runtime/Misc/PlayerSettings.h"
#include "Runtime/Misc/PreloadManager.h"
#include "Runtime/Misc/QualitySettings.h"
#include "Runtime/Misc/SaveAndLoadHelper.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Serialize/TransferUtility.h"
#include "Runtime/Utilities/ChunkAllocator.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/Word.h"

namespace
{
constexpr int kTemporaryRenderTextureMaxUnusedFrames = 15;
constexpr int kTextMeshMaxUnusedFrames = 5;
constexpr int kLightmapSettingsClassID = 157;

struct LoopState
{
    // Set for the length of one PlayerLoop call, so that a nested call can be turned away.
    bool inFrame = false;
    bool firstFrame = true;
    int32_t frameCount = 0;
    // A negative value means no limit was asked for; GetTargetFrameRate turns it into 1000.
    int32_t targetFrameRate = -1;
};
LoopState gLoop;

struct LevelState
{
    int loadedLevel = -1;
    // IDs instead of pointers, so an object that is deleted in the meantime leaves an entry that
    // can be looked up and skipped, not a dangling pointer.
    std::set<InstanceID> keptObjects;
};
LevelState gLevels;

struct PauseState
{
    int state = kPlayerRunning;
    // The answer in sendFocusMessages counts only once this is set; SendApplicationFocus works it
    // out on the first call that finds build settings.
    bool focusSwitchComputed = false;
    bool sendFocusMessages = false;
};
PauseState gPause;

// The physics manager's hooks, when one is loaded.
GameManager* PhysicsManager()
{
    return GetManagerBySlot(kPhysicsManagerSlot);
}

void RunDelayedCalls(int mode)
{
    if (DelayedCallManager* manager = GetDelayedCallManager())
        manager->Update(mode);
}

void ReapplyQualityLevel()
{
    if (QualitySettings* quality = GetQualitySettingsPtr())
        quality->ApplySettings(quality->GetCurrentIndex(), false);
}

// The kept mark is hide flag 4, set and cleared on the object alone (not on its components).
void SetKeptMark(Object& object, bool set)
{
    int flags = object.GetHideFlags();
    // The qualified call bypasses any override of SetHideFlags in a derived class, which is what
    // confines the change to this one object. Other flag bits are preserved: flags 1 become 5 when
    // the mark is set and 1 again when it is cleared.
    object.Object::SetHideFlags(set ? flags | Object::kDontSaveHideFlag : flags & ~Object::kDontSaveHideFlag);
}

bool HasKeptMark(const Object& object)
{
    return (object.GetHideFlags() & Object::kDontSaveHideFlag) != 0;
}

// A level that belongs to a loaded stream keeps its file open, because ResolveLevelFiles finds
// such a level only while the persistent manager still reports its stream as loaded.
void CloseLevelFileUnlessStream(const std::string& path)
{
    PersistentManager& persistent = GetPersistentManager();
    if (!persistent.IsStreamLoaded(path))
        persistent.CloseFile(path);
}

// The level managers in the slots, collected first: destroying one empties its slot.
void DestroyLevelManagers()
{
    std::vector<InstanceID> managers;
    for (int slot = 0; slot < kManagerSlotCount; slot++)
    {
        GameManager* manager = GetManagerBySlot(slot);
        if (manager != nullptr && manager->IsDerivedFrom(ClassID::LevelGameManager))
            managers.push_back(manager->GetInstanceID());
    }
    for (InstanceID id : managers)
    {
        if (Object* manager = Object::FindByInstanceID(id))
            DestroyObjectImmediately(manager);
    }
}

void SendPauseMessage(bool paused)
{
    SendMessageToActiveGameObjects(kOnApplicationPause, MessagePayload::FromBool(paused));
}

// Resumes time without counting the time spent inactive.
void ResumeTime()
{
    if (TimeManager* time = GetTimeManagerPtr())
        time->TreatNextUpdateAsSecondAfterReset();
}
}

// --- The frame -------------------------------------------------------------------------------

int GetScriptTargetFrameRate()
{
    return gLoop.targetFrameRate;
}

void SetScriptTargetFrameRate(int rate)
{
    gLoop.targetFrameRate = rate;
}

int32_t GetPlayerFrameCount()
{
    return gLoop.frameCount;
}

// Vertical sync, when on, overrides the rate set by scripts: a 60 Hz screen with a count of 2
// gives 30, whatever was asked for. A screen that reports no refresh rate is taken as 60 Hz. The
// division is an integer one, so 75 Hz with a count of 2 gives 37.
int GetTargetFrameRate()
{
    int rate = gLoop.targetFrameRate;
    if (QualitySettings* quality = GetQualitySettingsPtr())
    {
        int vSyncCount = quality->GetCurrent().vSyncCount;
        if (vSyncCount > 0)
        {
            int refresh = GetEngineServices().screen->GetRefreshRate();
            if (refresh <= 0)
                refresh = 60;
            rate = refresh / vSyncCount;
        }
    }
    // The default of -1 ends up here, as does a request such as 5000; both give 1000. A rate of 0
    // is passed through unchanged.
    if (rate < 0 || rate > 1000)
        return 1000;
    return rate;
}

// Batch mode shows nothing, but the statistics still have to be reset or they would run on from
// frame to frame.
void PresentPendingFrame(bool batchMode)
{
    GraphicsFrameService& graphics = *GetEngineServices().graphics;
    if (!batchMode)
        graphics.PresentFrame();
    graphics.ResetFrameStatistics();
}

void UpdateMouseOverWindow()
{
    ScreenService& screen = *GetEngineServices().screen;
    screen.SetAllowCursorHide(screen.IsMouseOverGameWindow());
}

bool PlayerLoop(bool batchMode, bool render)
{
    // A callback run during the frame can end up here again. The nested call does no work and
    // returns true, and it leaves inFrame set because the outer frame still owns it.
    if (gLoop.inFrame)
    {
        ErrorString("PlayerLoop called recursively!");
        return true;
    }
    gLoop.inFrame = true;
    const EngineServices& services = GetEngineServices();
    GraphicsFrameService& graphics = *services.graphics;

    services.procedural->UpdateProceduralTextures(false);
    if (!batchMode)
        UpdateMouseOverWindow();
    // A rendered frame is shown at the start of the next call, not at the end of its own. The
    // first call has no earlier frame to show.
    if (!gLoop.firstFrame)
        PresentPendingFrame(batchMode);
    gLoop.firstFrame = false;
    graphics.BeginFrame();

    // Read once and used for the whole frame, so a script that changes the simulation state
    // halfway through does not leave the frame with only some of its steps done.
    const bool running = IsSimulationRunning();
    TimeManager& time = GetTimeManager();
    // The limit is applied before Update, so the time spent waiting for it is part of the frame
    // time that Update measures.
    time.LimitFrameRate(GetTargetFrameRate());
    time.Update();
    UpdateWebStreams();
    GetPreloadManager().UpdateLoading();

    // Receives the count as it stands before the increment on the next line; swapping the two
    // would shift the number by one.
    services.rendering->BeginSceneFrame(time.GetLoopFrameCount());
    time.IncreaseLoopFrameCount();
    IncrementFontFrameCounter();
    services.textures->GarbageCollectTemporaryRenderTextures(kTemporaryRenderTextureMaxUnusedFrames);
    services.gui->GarbageCollectTextMeshes(kTextMeshMaxUnusedFrames);
    if (running)
        services.input->ProcessInput();
    RunDelayedCalls(DelayedCallManager::kRunStartupFrame);

    // The tolerance lets a tiny scale such as 0.0000005 count as stopped, just as 0 does. Physics
    // is told before any fixed step is taken.
    if (std::abs(time.GetTimeScale()) < 0.000001f)
    {
        if (GameManager* physics = PhysicsManager())
            physics->ZeroTimeStep();
    }

    bool firstFixedStep = true;
    // While the simulation is not running the loop still takes the due steps from the time manager
    // but does nothing with them, so they do not pile up for the frame in which it resumes.
    while (time.StepFixedTime())
    {
        if (!running)
            continue;
        // BeforeFixedSteps runs once, ahead of the first step. A frame with three steps calls it
        // once and a frame with none does not call it, whereas AfterFixedSteps runs in every frame
        // with the simulation running, even after zero steps.
        if (firstFixedStep)
        {
            if (GameManager* physics = PhysicsManager())
                physics->BeforeFixedSteps();
            firstFixedStep = false;
        }
        services.audio->FixedUpdate();
        // Behaviours tick before animation and physics, so what they change in a fixed step is
        // already in place when that step is simulated.
        GetFixedUpdateList().Tick();
        services.animation->Update();
        if (GameManager* physics = PhysicsManager())
            physics->FixedStep();
        RunDelayedCalls(DelayedCallManager::kRunFixedFrameRate);
    }
    if (running)
    {
        if (GameManager* physics = PhysicsManager())
            physics->AfterFixedSteps();
    }

    // Remembered before GUI events are handled, so the end of the frame can tell whether a text
    // field took the input during this frame.
    const bool hadTextFieldInput = services.input->GetTextFieldInput();
    services.gui->DoGUIEvents();
    if (running)
        services.scripting->CallStaticMethod("SendMouseEvents", "DoSendMouseEvents");

    GetUpdateList().Tick();
    RunDelayedCalls(DelayedCallManager::kRunDynamicFrameRate);
    if (running)
    {
        services.animation->Update();
        if (GameManager* physics = PhysicsManager())
            physics->AfterBehaviourUpdate();
        if (GameManager* network = GetManagerBySlot(kNetworkManagerSlot))
            network->NetworkUpdate();
        if (GameManager* masterServer = GetManagerBySlot(kMasterServerInterfaceSlot))
            masterServer->NetworkUpdate();
    }
    GetLateUpdateList().Tick();
    // The same mode as after the update list: calls that became due during late updates, or were
    // queued by them, get a second chance in this frame.
    RunDelayedCalls(DelayedCallManager::kRunDynamicFrameRate);

    services.audio->Update();
    services.meshes->UpdateAllParticleSystems();
    if (running && render && graphics.IsDeviceUsable())
    {
        if (GameManager* physics = PhysicsManager())
            physics->BeforeRendering();
    }
    services.rendering->UpdateQueuedRenderers();
    if (render && graphics.IsDeviceUsable())
        services.meshes->SkinMeshesForFrame();
    GetExtraUpdateList().Tick();
    if (render && graphics.IsDeviceUsable())
        services.textures->UpdateVideoTextures();

    // End-of-frame calls run after drawing, or without drawing in batch mode, where scripts may
    // still wait for them. With a lost device they are not run in this frame, and with render
    // false and a usable device none of the branches applies.
    if (!batchMode && render && graphics.IsDeviceUsable())
    {
        services.rendering->RenderCamerasWithTargets();
        services.rendering->RenderScreenCameras();
        services.gui->Repaint();
        RunDelayedCalls(DelayedCallManager::kEndOfFrame);
        services.rendering->DeleteOneFrameRenderers();
    }
    else if (!graphics.IsDeviceUsable())
        LogString("Skipped rendering frame because GfxDevice is in invalid state (device lost)");
    else if (batchMode && render)
        RunDelayedCalls(DelayedCallManager::kEndOfFrame);

    services.screenshots->CaptureScreenshotIfRequested();
    graphics.EndFrame();
    services.screen->ApplyPendingChanges();
    services.input->EndFrame();
    gLoop.frameCount++;
    // Only the change from no text field to a text field clears the axes, so a key held when
    // typing starts does not keep driving the game; later frames of the same typing are left
    // alone.
    if (services.input->GetTextFieldInput() && !hadTextFieldInput)
        services.input->ResetInputAxes();

    // Everything taken from the frame allocator ends here, so no pointer into it may be held
    // beyond the frame.
    ChunkAllocator& frameAllocator = GetFrameChunkAllocator();
    if (frameAllocator.HasBlocks())
        frameAllocator.FreeAllBlocks();
    gLoop.inFrame = false;
    return true;
}

// --- Levels ----------------------------------------------------------------------------------

bool IsLevelStreamLoaded(const std::string& name)
{
    return GetPersistentManager().IsStreamLoaded("BuildPlayer-" + name);
}

// An index of -1 asks for a lookup by name, in which a loaded stream wins over the build settings;
// any other index is used directly and the name serves only the error text. On failure both paths
// stay empty and resolvedIndex stays -1.
bool ResolveLevelFiles(const std::string& name, int index, std::string& levelPath, std::string& sharedAssetsPath,
                       int& resolvedIndex)
{
    levelPath.clear();
    sharedAssetsPath.clear();
    resolvedIndex = -1;
    if (index == -1)
    {
        if (IsLevelStreamLoaded(name))
        {
            // For a streamed level called Arena the files are BuildPlayer-Arena and
            // BuildPlayer-Arena.sharedAssets. It has no build index, so resolvedIndex remains -1
            // although the call succeeds.
            levelPath = "BuildPlayer-" + name;
            sharedAssetsPath = "BuildPlayer-" + name + ".sharedAssets";
            return true;
        }
        index = GetBuildSettings().GetLevelIndexByName(name);
    }
    std::string path = GetBuildSettings().GetLevelPath(index);
    if (path.empty() || !FileExists(path))
    {
        ErrorString(Format("Level '%s' (%d) couldn't be loaded because it has not been added to the build "
                           "settings.\nTo add a level to the build settings use the menu File->Build Settings...",
                           name.c_str(), index));
        return false;
    }
    levelPath = path;
    resolvedIndex = index;
    // Shared assets are numbered like the level, so index 3 gives sharedassets3.assets. Only the
    // level file itself was checked for existence.
    sharedAssetsPath = Format("sharedassets%d.assets", index);
    return true;
}

int GetLoadedLevel()
{
    return gLevels.loadedLevel;
}

std::string GetLoadedLevelName()
{
    return GetBuildSettings().GetLevelName(gLevels.loadedLevel);
}

int GetLevelCount()
{
    return GetBuildSettings().GetLevelCount();
}

bool IsLoadingLevel()
{
    // The first test keeps a mere query from reaching for a preload manager that has not been
    // created.
    return IsPreloadManagerCreated() && GetPreloadManager().IsBusy();
}

// Returns null when the level cannot be resolved, so callers have to check before using the
// operation.
AsyncOperation* LoadLevelAsyncByNameOrIndex(const std::string& name, int index, bool additive,
                                            bool mustCompleteNextFrame)
{
    std::string levelPath, sharedAssetsPath;
    int resolvedIndex;
    if (!ResolveLevelFiles(name, index, levelPath, sharedAssetsPath, resolvedIndex))
        return nullptr;
    return LoadLevelAsync(levelPath, sharedAssetsPath, resolvedIndex, additive ? kLoadLevelAdditive : kLoadLevelReplace,
                          mustCompleteNextFrame);
}

bool CanStreamedLevelBeLoaded(int index)
{
    return index >= 0 && index < GetLevelCount();
}

bool CanStreamedLevelBeLoadedByName(const std::string& name)
{
    return GetBuildSettings().GetLevelIndexByName(name) != -1 || IsLevelStreamLoaded(name);
}

// The entry stays for later level loads too; only LoadFirstLevel and ResetPlayerState empty the
// set. A null object is recorded as ID 0.
void DontDestroyOnLoad(Object* object)
{
    gLevels.keptObjects.insert(object != nullptr ? object->GetInstanceID() : 0);
}

void DontDestroyOnLoadIfPlaying(Object* object)
{
    if (IsSimulationRunning() && object != nullptr)
        gLevels.keptObjects.insert(object->GetInstanceID());
}

void LoadFirstLevel()
{
    gLevels.keptObjects.clear();
    gLevels.loadedLevel = 0;
    FillManagerSlotTable({});
    // The load is asynchronous in form only: the next line waits for it, and the operation is
    // released after that because nobody else receives it. Resetting the time last keeps the
    // loading time out of the first frame.
    AsyncOperation* operation = LoadLevelAsync("mainData", "sharedassets0.assets", 0, kLoadFirstLevel, true);
    GetPreloadManager().WaitForAllOperations();
    operation->Release();
    GetTimeManager().ResetTime();
}

// Carries out a replacing load once the data is ready: protect the kept objects, destroy the old
// scene, integrate the new one, then wake the kept objects and announce the level.
void CompleteLevelLoad(int levelIndex, const std::string& levelPath, const std::vector<InstanceID>& managerIDs)
{
    // What the kept objects reach survives with them.
    std::set<InstanceID> kept;
    for (InstanceID id : gLevels.keptObjects)
    {
        if (Object* object = ResolveInstanceID(id))
        {
            kept.insert(id);
            CollectStrongReferences(*object, kept);
        }
    }
    std::vector<InstanceID> marked, reactivate;
    for (InstanceID id : kept)
    {
        Object* object = Object::FindByInstanceID(id);
        if (object == nullptr)
            continue;
        // Only objects that lack the mark are recorded, so one that carried the hide flag for its
        // own reasons still has it after the cleanup below.
        if (!HasKeptMark(*object))
        {
            marked.push_back(id);
            SetKeptMark(*object, true);
        }
        // Kept game objects sleep through the switch and do not react while the scene around them
        // is torn down. Inactive ones are not recorded and so stay inactive.
        if (object->GetClassID() == ClassID::GameObject && static_cast<GameObject*>(object)->IsActive())
        {
            reactivate.push_back(id);
            static_cast<GameObject*>(object)->Deactivate(1);
        }
    }

    GetEngineServices().textures->PauseAllVideoTextures();
    DestroySceneObjects();
    // The marks come off before integration because UnloadUnusedAssets treats an object with this
    // flag as a root; left on, they would hold every kept object in memory whether or not it is
    // still reached.
    for (InstanceID id : marked)
    {
        if (Object* object = Object::FindByInstanceID(id))
            SetKeptMark(*object, false);
    }

    // Set before integration, so code that runs during it, and the level-loaded message after it,
    // already sees the new index.
    gLevels.loadedLevel = levelIndex;
    IntegrateLoadedLevel(levelPath, managerIDs);
    for (InstanceID id : reactivate)
    {
        Object* object = Object::FindByInstanceID(id);
        // A game object may have gone, or have been activated already, since it was recorded; both
        // cases are skipped. The cast relies on the class check made when the ID was stored.
        if (object != nullptr && !static_cast<GameObject*>(object)->IsActive())
            static_cast<GameObject*>(object)->Activate();
    }
    SendMessageToActiveGameObjects(kOnLevelWasLoaded, MessagePayload::FromInt(levelIndex));
    ReseedEngineRandoms();
    GetTimeManager().ResetTimeSinceLevelLoad();
}

// The order matters for UnloadUnusedAssets: manager slots are roots of that collection, so they
// must hold the new level's managers before it runs, or those managers would count as unused.
// Passing true also keeps assets that only surviving managed wrappers refer to.
void IntegrateLoadedLevel(const std::string& levelPath, const std::vector<InstanceID>& managerIDs)
{
    GetEngineServices().input->ResetInputAfterLoad();
    FillManagerSlotTable(managerIDs);
    GetPersistentManager().IntegrateLoadedObjects();
    CloseLevelFileUnlessStream(levelPath);
    // The slots were refilled just above; a missing global manager was produced with defaults.
    CheckGlobalManagers();
    UnloadUnusedAssets(true);
    AfterLevelLoadUpdate();
    ReapplyQualityLevel();
}

// The first level has no earlier scene to clear away, so this path neither destroys game objects
// nor collects unused assets.
void IntegrateFirstLevel(const std::vector<InstanceID>& managerIDs)
{
    GetEngineServices().input->ResetInputAfterLoad();
    // The defaults produced before the load give way to the level's own managers.
    DestroyLevelManagers();
    FillManagerSlotTable(managerIDs);
    GetPersistentManager().IntegrateLoadedObjects();
    CloseLevelFileUnlessStream("mainData");
    if (GameManager* physics = PhysicsManager())
        physics->AfterLoad(kAfterLoadDefault);
    RunDelayedCalls(DelayedCallManager::kAfterLoadingCompleted);
    ReapplyQualityLevel();
}

void IntegrateAdditiveLevel(const std::string& levelPath, const std::vector<InstanceID>& loadedIDs)
{
    Object* loadedSettings = nullptr;
    // The search stops at the first match; further lightmap settings among the loaded objects are
    // not merged.
    for (InstanceID id : loadedIDs)
    {
        Object* object = Object::FindByInstanceID(id);
        if (object != nullptr && object->IsDerivedFrom(kLightmapSettingsClassID))
        {
            loadedSettings = object;
            break;
        }
    }
    if (loadedSettings != nullptr)
    {
        // The renderers' lightmap indices move past the current lightmaps, which the loaded ones
        // join; the loaded settings object itself is not kept.
        GetEngineServices().rendering->AppendAdditiveLightmaps(*loadedSettings, loadedIDs);
        DestroyObjectImmediately(loadedSettings);
    }
    CloseLevelFileUnlessStream(levelPath);
}

void AfterLevelLoadUpdate()
{
    const EngineServices& services = GetEngineServices();
    services.gui->FlushTextMeshes();
    services.textures->ReleaseAllRenderTextures();
    services.graphics->InvalidateState();
    services.scripting->CollectGarbage();
    services.meshes->UpdateAllParticleSystems();
    services.rendering->UpdateQueuedRenderers();
    if (GameManager* physics = PhysicsManager())
        physics->AfterLoad(kAfterLoadDefault);
    RunDelayedCalls(DelayedCallManager::kAfterLoadingCompleted);
}

void DestroySceneObjects()
{
    GetEngineServices().rendering->FlushCuller();
    std::vector<Object*> gameObjects;
    Object::FindAllDerivedObjectPointers(ClassID::GameObject, &gameObjects);
    // IDs are gathered first because destroying one object can delete others in the list, which
    // would leave raw pointers dangling. Persistent game objects, which belong to files and not to
    // the scene, and marked ones are left out.
    std::vector<InstanceID> doomed;
    for (Object* object : gameObjects)
    {
        if (!object->IsPersistent() && !HasKeptMark(*object))
            doomed.push_back(object->GetInstanceID());
    }
    // Children go with their parents; those are skipped here.
    for (InstanceID id : doomed)
    {
        if (Object* object = Object::FindByInstanceID(id))
            DestroyObjectImmediately(object);
    }
    DestroyLevelManagers();
    if (GameManager* physics = PhysicsManager())
        physics->AfterSceneDestroyed();
}

void InstallLevelLoadHandlers()
{
    // The handlers are matched by position: replacing load, additive load, first load.
    SetLevelLoadHandlers(LevelLoadHandlers{&CompleteLevelLoad, &IntegrateAdditiveLevel, &IntegrateFirstLevel});
}

namespace
{
class PlayerAssetBundleHost : public AssetBundleHost
{
public:
    // A bundle is registered only while the simulation is running; CompleteLevelLoad then protects
    // it along with whatever it strongly refers to.
    void KeepAcrossLevelLoads(Object& bundle) override { DontDestroyOnLoadIfPlaying(&bundle); }
};
}

void InstallPlayerAssetBundleHost()
{
    // Static, because only its address is handed over and it has to outlive this call.
    static PlayerAssetBundleHost host;
    SetAssetBundleHost(&host);
}

// --- Quitting and pausing --------------------------------------------------------------------

int GetPlayerPause()
{
    return gPause.state;
}

// Audio stops for a requested pause as well as for a real one, but scripts hear only about
// kPlayerPaused and kPlayerRunning. Going from running to requested to paused thus sends a single
// message, and a request made while already paused is ignored.
void SetPlayerPause(int state)
{
    if (state == gPause.state || (gPause.state == kPlayerPaused && state == kPlayerPauseRequested) ||
        GetBuildSettingsPtr() == nullptr)
        return;
    const EngineServices& services = GetEngineServices();
    services.audio->SetPause(state != kPlayerRunning);
    ResumeTime();
    if (state == kPlayerPaused)
    {
        services.screen->SetAllowCursorHide(false);
        services.screen->SetAllowCursorLock(false);
    }
    else if (state == kPlayerRunning)
        services.input->ResetInputAfterLoad();
    // Stored before the message goes out, so a handler that asks GetPlayerPause gets the new
    // state.
    gPause.state = state;
    if (state != kPlayerPauseRequested)
        SendPauseMessage(state == kPlayerPaused);
}

void SetRunInBackground(bool run)
{
    PlayerSettings* settings = GetPlayerSettingsPtr();
    if (settings == nullptr || settings->GetRunInBackground() == run)
        return;
    settings->SetRunInBackground(run);
    // Allowing background running ends a pause at once, since losing focus is no longer a reason
    // for it. Turning the setting off changes nothing here until the next pause request.
    if (run && gPause.state != kPlayerRunning && GetBuildSettingsPtr() != nullptr)
    {
        const EngineServices& services = GetEngineServices();
        services.audio->SetPause(false);
        ResumeTime();
        services.input->ResetInputAfterLoad();
        gPause.state = kPlayerRunning;
        SendPauseMessage(false);
    }
}

// Returns whether quitting may go ahead. Without player settings there is nothing to ask or stop,
// and the answer is true.
bool RequestApplicationQuit(bool forced)
{
    if (GetManagerBySlot(kPlayerSettingsSlot) == nullptr)
        return true;
    const EngineServices& services = GetEngineServices();
    // The flag is raised before the message so that a handler can veto by clearing it; it is read
    // back afterwards, and forced ignores the veto. Nothing is shut down until that check has
    // passed.
    services.input->SetShouldQuit(true);
    SendMessageToActiveGameObjects(kOnApplicationQuit, MessagePayload());
    if (!forced && !services.input->GetShouldQuit())
        return false;
    services.textures->StopAllVideoTextures();
    if (GameManager* network = GetManagerBySlot(kNetworkManagerSlot))
        network->ShutdownOnQuit();
    if (GameManager* masterServer = GetManagerBySlot(kMasterServerInterfaceSlot))
        masterServer->ShutdownOnQuit();
    services.screen->SetShowCursor(true);
    services.screen->SetAllowCursorHide(false);
    services.screen->SetLockCursor(false);
    services.screen->SetAllowCursorLock(false);
    StopBackgroundLoading();
    return true;
}

bool PlayerQuit(bool shutdownEngine, bool forced)
{
    // Scripts asked about quitting see the player as paused; a refusal sets it running again.
    gPause.state = kPlayerPaused;
    if (!RequestApplicationQuit(forced))
    {
        gPause.state = kPlayerRunning;
        return false;
    }
    // Loading ends before the engine goes down, and the persistent manager is deleted last because
    // the shutdown steps may still need it. With shutdownEngine false the engine and scripting
    // stay up, but the preload manager, input back-end and persistent manager still go.
    DeletePreloadManager();
    const EngineServices& services = GetEngineServices();
    if (shutdownEngine)
    {
        ShutdownEngine();
        services.scripting->Cleanup();
    }
    // The input manager and its service went with the engine; the back-end is the platform's.
    ShutdownInputBackend();
    delete GetPersistentManagerPtr();
    return true;
}

void SendApplicationFocus(bool focused)
{
    BuildSettings* build = GetBuildSettingsPtr();
    // Without build settings the version is unknown, so the decision is left open for a later call
    // instead of being stored.
    if (build == nullptr)
        return;
    if (!gPause.focusSwitchComputed)
    {
        // Data made by 2.6.1f3 and older never receives focus messages.
        gPause.sendFocusMessages = build->GetIntVersion() > GetNumericVersion("2.6.1f3");
        gPause.focusSwitchComputed = true;
    }
    if (gPause.sendFocusMessages)
        SendMessageToActiveGameObjects(kOnApplicationFocus, MessagePayload::FromBool(focused));
}

// Sent whatever the state is, so scripts learn the starting values without waiting for a change. A
// pause that is only requested is reported as not paused.
void SendInitialPauseAndFocus()
{
    SendPauseMessage(gPause.state == kPlayerPaused);
    SendApplicationFocus(GetEngineServices().screen->IsFocused());
}

// Must not be called from within a frame: it clears inFrame and with it the guard against nested
// PlayerLoop calls. The focus decision is also dropped and made again from the next build
// settings.
void ResetPlayerState()
{
    gLoop = LoopState();
    gLevels = LevelState();
    gPause = PauseState();
}
