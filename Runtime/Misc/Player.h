#pragma once
// The player's frame, its levels and its life: PlayerLoop runs one frame in a fixed order of
// steps; levels are resolved through the build settings, read by background loading and
// switched in on the main thread; quitting and pausing tell the scripts and may be cancelled.

#include <cstdint>
#include <string>
#include <vector>

#include "Runtime/BaseClasses/InstanceID.h"

class AsyncOperation;
class Object;

// --- The frame -------------------------------------------------------------------------------

// Runs one frame; always true. A nested call logs an error and does nothing else.
bool PlayerLoop(bool batchMode, bool render);
// The frame-rate target for the limiter: the script's target, or the refresh rate divided by the
// vSync count when vSync is on; 0 means no limit, anything else lies in 1..1000.
int GetTargetFrameRate();
// The script's target; -1 means none. Stored unchecked.
int GetScriptTargetFrameRate();
void SetScriptTargetFrameRate(int rate);
void PresentPendingFrame(bool batchMode);
void UpdateMouseOverWindow();
// Frames run so far; fonts age their glyph caches by it.
int32_t GetPlayerFrameCount();

// --- Levels ----------------------------------------------------------------------------------

enum LevelLoadMode
{
    kLoadLevelReplace = 0,
    kLoadLevelAdditive = 1,
    kLoadFirstLevel = 2,
};

// The files of a level by name (index -1) or by build index; false, logged, when the level is
// neither a loaded stream nor a file of the data folder.
bool ResolveLevelFiles(const std::string& name, int index, std::string& levelPath, std::string& sharedAssetsPath,
                       int& resolvedIndex);
bool IsLevelStreamLoaded(const std::string& name);
// The build index of the level last switched in; -1 before the first level and for a level
// loaded from a stream.
int GetLoadedLevel();
std::string GetLoadedLevelName();
int GetLevelCount();
bool IsLoadingLevel();
// Queues the load of a level by name (index -1) or index; null, with the error logged, when the
// level cannot be resolved. The caller owns one reference of the operation.
AsyncOperation* LoadLevelAsyncByNameOrIndex(const std::string& name, int index, bool additive,
                                            bool mustCompleteNextFrame);
bool CanStreamedLevelBeLoaded(int index);
bool CanStreamedLevelBeLoadedByName(const std::string& name);

// The object survives level switches together with everything it references.
void DontDestroyOnLoad(Object* object);
// The same for objects the engine makes for scripts, only while the simulation runs.
void DontDestroyOnLoadIfPlaying(Object* object);

// Start-up: the first level is "mainData" itself; returns when it is integrated.
void LoadFirstLevel();
// The main-thread steps of a level load, by mode.
void CompleteLevelLoad(int levelIndex, const std::string& levelPath, const std::vector<InstanceID>& managerIDs);
void IntegrateLoadedLevel(const std::string& levelPath, const std::vector<InstanceID>& managerIDs);
void IntegrateFirstLevel(const std::vector<InstanceID>& managerIDs);
void IntegrateAdditiveLevel(const std::string& levelPath, const std::vector<InstanceID>& loadedIDs);
void AfterLevelLoadUpdate();
// Destroys the scene's game objects (those kept across the switch excepted) and the level managers.
void DestroySceneObjects();
// Hands the level steps to background loading; engine start-up calls it.
void InstallLevelLoadHandlers();
// Installs the player's asset bundle host, which keeps loaded bundles across level loads (script
// classes are looked up through the scripting service); engine start-up calls it.
void InstallPlayerAssetBundleHost();

// --- Quitting and pausing --------------------------------------------------------------------

enum PlayerPauseState
{
    kPlayerRunning = 0,
    kPlayerPauseRequested = 1,
    kPlayerPaused = 2,
};

int GetPlayerPause();
void SetPlayerPause(int state);
void SetRunInBackground(bool run);
// Tells the scripts; false when a script cancelled the quit (never when forced).
bool RequestApplicationQuit(bool forced);
// Decides the quit and, when it goes ahead, tears the player down; false when it was cancelled.
bool PlayerQuit(bool shutdownEngine, bool forced);
void SendApplicationFocus(bool focused);
// After the first level: the pause state and the focus as they are at start.
void SendInitialPauseAndFocus();

// Back to the state of a new process: loop counters, pause, kept objects, loaded level. For tests
// that run several players in one process.
void ResetPlayerState();
