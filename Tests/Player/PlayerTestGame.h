#pragma once
// A small game for the player tests: a data folder written with the engine's own writer (global
// managers and levels of game objects with recording behaviours), a deterministic clock, and
// engine services that record every call.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Runtime/BaseClasses/Behaviour.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Misc/EngineServices.h"

// What happened, in order: "<label>.Update", "<label>.OnLevelWasLoaded 1", "gfx.BeginFrame" ...
std::vector<std::string>& PlayerEvents();

// Class 195: a behaviour that records its update passes and the application messages it receives.
class PlayerTestRecorder : public Behaviour
{
    DECLARE_OBJECT_SERIALIZE()
public:
    typedef Behaviour Super;
    static constexpr int kClassID = 195;
    static constexpr bool kIsAbstract = false;
    static const char* GetClassStringStatic() { return "PlayerTestRecorder"; }
    static Object* Produce(MemoryLabel& label, CreationMode mode)
    {
        return ProduceObjectOfClass<PlayerTestRecorder>(label, mode);
    }
    int GetClassID() const override { return kClassID; }
    PlayerTestRecorder(MemoryLabel& label, CreationMode mode) : Behaviour(label, mode) {}

    void Update() override { Record(".Update"); }
    void FixedUpdate() override { Record(".FixedUpdate"); }
    void LateUpdate() override { Record(".LateUpdate"); }
    void Record(const std::string& what) { PlayerEvents().push_back(m_Label + what); }

    std::string m_Label;
    // A recorder whose label is this cancels the quit from "OnApplicationQuit".
    static std::string s_QuitCanceller;

protected:
    void RegisterForUpdates() override;
    void UnregisterFromUpdates() override;

private:
    BehaviourListNode m_UpdateNode{this};
    BehaviourListNode m_FixedUpdateNode{this};
    BehaviourListNode m_LateUpdateNode{this};
};

// Class 196: a global game manager that records the player-loop hooks; put into the physics,
// network or master-server slot by hand.
class PlayerTestManager : public GlobalGameManager
{
public:
    typedef GlobalGameManager Super;
    static constexpr int kClassID = 196;
    static constexpr bool kIsAbstract = false;
    static const char* GetClassStringStatic() { return "PlayerTestManager"; }
    static Object* Produce(MemoryLabel& label, CreationMode mode)
    {
        return ProduceObjectOfClass<PlayerTestManager>(label, mode);
    }
    int GetClassID() const override { return kClassID; }
    PlayerTestManager(MemoryLabel& label, CreationMode mode) : GlobalGameManager(label, mode) {}

    void AfterBehaviourUpdate() override { Record("AfterBehaviourUpdate"); }
    void BeforeFixedSteps() override { Record("BeforeFixedSteps"); }
    void BeforeRendering() override { Record("BeforeRendering"); }
    void FixedStep() override { Record("FixedStep"); }
    void AfterFixedSteps() override { Record("AfterFixedSteps"); }
    void AfterSceneDestroyed() override { Record("AfterSceneDestroyed"); }
    void ZeroTimeStep() override { Record("ZeroTimeStep"); }
    void ShutdownOnQuit() override { Record("ShutdownOnQuit"); }
    void NetworkUpdate() override { Record("NetworkUpdate"); }
    void Record(const char* what) { PlayerEvents().push_back(m_Label + "." + what); }

    std::string m_Label = "manager";
};

// Registers every engine class and the test classes and builds the registry; once per process.
void EnsurePlayerTestClasses();

// One level: the labels of its game objects, each with a transform and a recorder.
typedef std::vector<std::string> TestLevel;
// A material stored with the first level, with its shader written in shader text (stored as the
// shader asset's text, parsed when the game loads it) and the colours saved with the material.
struct TestMaterial
{
    std::string name;
    std::string shaderText;
    std::vector<std::pair<std::string, ColorRGBA>> colors;
};
struct TestGameOptions
{
    std::vector<TestLevel> levels;       // level 0 is stored in "mainData"
    std::string version = "3.4.0f5";     // the build settings' engine version
    bool storePlayerSettings = true;     // false: path ID 1 holds build settings instead
    bool loadedInputService = false;     // the loaded input manager stays the input service
    std::vector<TestMaterial> materials = {}; // stored in "mainData" after the first level's objects
};
// Writes the game into a new temporary folder and returns it. Level i is named "Level<i>".
std::string WriteTestGame(const TestGameOptions& options);

// The game clock stands still unless a test advances it; sleeping advances it.
void UseTestClock();
void AdvanceTestClock(double seconds);

// Starts the engine on the folder as the player does: both halves and the first level.
bool StartTestPlayer(const std::string& folder);

// The names of every game object in memory, sorted; the first game object of a name, or null.
std::vector<std::string> GameObjectNames();
class GameObject;
GameObject* FindGameObject(const std::string& name);

// Services that record each call as "<service>.<operation>" (queries are not recorded).
void RecordPlayerEvent(const char* what);

struct RecordingGraphics : GraphicsFrameService
{
    bool usable = true;
    bool IsDevicePresent() override { return true; }
    bool IsDeviceUsable() override { return usable; }
    void BeginFrame() override { RecordPlayerEvent("gfx.BeginFrame"); }
    void EndFrame() override { RecordPlayerEvent("gfx.EndFrame"); }
    void PresentFrame() override { RecordPlayerEvent("gfx.PresentFrame"); }
    void ResetFrameStatistics() override { RecordPlayerEvent("gfx.ResetFrameStatistics"); }
    void InvalidateState() override { RecordPlayerEvent("gfx.InvalidateState"); }
};
struct RecordingTextures : TextureService
{
    void CreateTemporaryRenderTexturePool() override { RecordPlayerEvent("textures.CreatePool"); }
    void DestroyTemporaryRenderTexturePool() override { RecordPlayerEvent("textures.DestroyPool"); }
    void GarbageCollectTemporaryRenderTextures(int) override { RecordPlayerEvent("textures.GarbageCollectTemporaries"); }
    void ReleaseAllTemporaryRenderTextures() override { RecordPlayerEvent("textures.ReleaseAllTemporaries"); }
    void ReleaseAllRenderTextures() override { RecordPlayerEvent("textures.ReleaseAllRenderTextures"); }
    void PauseAllVideoTextures() override { RecordPlayerEvent("textures.PauseVideos"); }
    void StopAllVideoTextures() override { RecordPlayerEvent("textures.StopVideos"); }
    void UpdateVideoTextures() override { RecordPlayerEvent("textures.UpdateVideos"); }
};
struct RecordingProcedural : ProceduralTextureService
{
    void UpdateProceduralTextures(bool) override { RecordPlayerEvent("procedural.Update"); }
};
struct RecordingShaders : ShaderService
{
    void StartShaderSystem() override { RecordPlayerEvent("shaders.Start"); }
    void CleanupShaderSystem() override { RecordPlayerEvent("shaders.Cleanup"); }
    void CreateDefaultShader() override { RecordPlayerEvent("shaders.CreateDefault"); }
    void ClearCurrentShaderState() override { RecordPlayerEvent("shaders.ClearCurrent"); }
};
struct RecordingRendering : RenderingService
{
    void BeginSceneFrame(int32_t) override { RecordPlayerEvent("rendering.BeginSceneFrame"); }
    void UpdateQueuedRenderers() override { RecordPlayerEvent("rendering.UpdateQueuedRenderers"); }
    void RenderCamerasWithTargets() override { RecordPlayerEvent("rendering.RenderCamerasWithTargets"); }
    void RenderScreenCameras() override { RecordPlayerEvent("rendering.RenderScreenCameras"); }
    void DeleteOneFrameRenderers() override { RecordPlayerEvent("rendering.DeleteOneFrameRenderers"); }
    void FlushCuller() override { RecordPlayerEvent("rendering.FlushCuller"); }
};
struct RecordingMeshes : MeshService
{
    void UpdateAllParticleSystems() override { RecordPlayerEvent("meshes.UpdateParticles"); }
    void SkinMeshesForFrame() override { RecordPlayerEvent("meshes.Skin"); }
};
struct RecordingGUI : GUIService
{
    void CreateGUIEventDispatcher() override { RecordPlayerEvent("gui.CreateDispatcher"); }
    void DestroyGUIEventDispatcher() override { RecordPlayerEvent("gui.DestroyDispatcher"); }
    void DoGUIEvents() override { RecordPlayerEvent("gui.DoGUIEvents"); }
    void Repaint() override { RecordPlayerEvent("gui.Repaint"); }
    void FlushTextMeshes() override { RecordPlayerEvent("gui.FlushTextMeshes"); }
    void GarbageCollectTextMeshes(int) override { RecordPlayerEvent("gui.GarbageCollectTextMeshes"); }
};
struct RecordingAnimation : AnimationService
{
    void Update() override { RecordPlayerEvent("animation.Update"); }
};
struct RecordingAudio : AudioService
{
    void FixedUpdate() override { RecordPlayerEvent("audio.FixedUpdate"); }
    void Update() override { RecordPlayerEvent("audio.Update"); }
    void SetPause(bool pause) override { RecordPlayerEvent(pause ? "audio.SetPause true" : "audio.SetPause false"); }
};
struct RecordingScripting : ScriptingService
{
    void CallStaticMethod(const char* className, const char* methodName) override;
    void CollectGarbage() override { RecordPlayerEvent("scripting.CollectGarbage"); }
    void Cleanup() override { RecordPlayerEvent("scripting.Cleanup"); }
};
struct RecordingScreen : ScreenService
{
    int refreshRate = 0;
    bool focused = true;
    void CreateScreenManager() override { RecordPlayerEvent("screen.Create"); }
    void ReleaseScreenManager() override { RecordPlayerEvent("screen.Release"); }
    int GetRefreshRate() override { return refreshRate; }
    bool IsFocused() override { return focused; }
    void SetAllowCursorHide(bool) override { RecordPlayerEvent("screen.SetAllowCursorHide"); }
    void SetAllowCursorLock(bool) override { RecordPlayerEvent("screen.SetAllowCursorLock"); }
    void SetShowCursor(bool) override { RecordPlayerEvent("screen.SetShowCursor"); }
    void SetLockCursor(bool) override { RecordPlayerEvent("screen.SetLockCursor"); }
    void ApplyPendingChanges() override { RecordPlayerEvent("screen.ApplyPendingChanges"); }
};
struct RecordingInput : InputService
{
    bool textFieldInput = false;
    void ProcessInput() override { RecordPlayerEvent("input.ProcessInput"); }
    void EndFrame() override { RecordPlayerEvent("input.EndFrame"); }
    bool GetTextFieldInput() override { return textFieldInput; }
    void ResetInputAxes() override { RecordPlayerEvent("input.ResetInputAxes"); }
    void ResetInputAfterLoad() override { RecordPlayerEvent("input.ResetInputAfterLoad"); }
};
struct RecordingScreenshots : ScreenshotService
{
    void CaptureScreenshotIfRequested() override { RecordPlayerEvent("screenshots.Capture"); }
};

struct RecordingServices
{
    RecordingGraphics graphics;
    RecordingTextures textures;
    RecordingProcedural procedural;
    RecordingShaders shaders;
    RecordingRendering rendering;
    RecordingMeshes meshes;
    RecordingGUI gui;
    RecordingAnimation animation;
    RecordingAudio audio;
    RecordingScripting scripting;
    RecordingScreen screen;
    RecordingInput input;
    RecordingScreenshots screenshots;

    // Installs every recorder (the input recorder too unless told); the destructor restores the
    // defaults.
    void Install(bool withInput = true);
    ~RecordingServices() { ResetEngineServices(); }
};

// A started player on a test game with recording services; quits (forced) at the end. The engine
// starts once per process (its shutdown frees the class callbacks), so only the first such test of
// a process runs; ctest runs every test in a process of its own.
class PlayerGameTest : public testing::Test
{
protected:
    void SetUp() override;
    // Levels "A", "B", "C" with one game object each unless given.
    void StartGame(TestGameOptions options = {});
    void TearDown() override;
    // Advances the clock by one standard step and runs a frame.
    void Frame(bool batchMode = false);
    int CountEvents(const std::string& event) const;
    // Makes m_Folder (a temporary folder named after prefix) with an "inputs" folder holding stand-in
    // engine assembly and runtime files for the game folder writer; returns the inputs path, or an
    // empty string when a step failed.
    std::string MakeGameFolderInputs(const char* prefix);

    RecordingServices m_Services;
    std::string m_Folder;
};
