#pragma once
// What the engine core and the player shell call in the subsystems that plug into them: the
// graphics device, textures, shaders, rendering, meshes and particles, the GUI, animation,
// audio, networking, the managed runtime, the screen, input and screenshots.
//
// Every service has a default that does nothing (and answers as a player without that subsystem
// would), so the engine starts, loads levels and runs frames before the subsystem exists. A
// subsystem installs its implementation with SetEngineServices when it starts; tests install
// recording implementations. The services are reached once per step of the frame, so the
// defaults never allocate.

#include <cstdint>
#include <string>
#include <vector>

#include "Runtime/BaseClasses/InstanceID.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Vector3.h"

class Component;

// The graphics device as the frame and the level switch see it.
class GraphicsFrameService
{
public:
    virtual ~GraphicsFrameService() = default;
    virtual bool IsDevicePresent() { return false; }
    // False while the device cannot draw (a lost device).
    virtual bool IsDeviceUsable() { return true; }
    virtual void BeginFrame() {}
    virtual void EndFrame() {}
    virtual void PresentFrame() {}
    // Zeroes the per-frame counters (draw calls, batches, triangles, vertices).
    virtual void ResetFrameStatistics() {}
    // Forgets all cached device state.
    virtual void InvalidateState() {}
};

// Temporary render textures, render textures, video textures and procedural textures.
class TextureService
{
public:
    virtual ~TextureService() = default;
    virtual void CreateTemporaryRenderTexturePool() {}
    virtual void DestroyTemporaryRenderTexturePool() {}
    // Releases temporary textures unused for more than the given number of frames.
    virtual void GarbageCollectTemporaryRenderTextures(int unusedFrames) {}
    virtual void ReleaseAllTemporaryRenderTextures() {}
    // Makes the back buffer active and releases the surfaces of every render texture.
    virtual void ReleaseAllRenderTextures() {}
    virtual void PauseAllVideoTextures() {}
    virtual void StopAllVideoTextures() {}
    // Advances every playing video texture.
    virtual void UpdateVideoTextures() {}
    // Uploads every texture again (after the device's context or surface was re-created).
    virtual void ReloadAllTextures() {}
};

// The generation of procedural textures: the frame's step, and the level load's wait for the
// materials it loaded.
class ProceduralTextureService
{
public:
    virtual ~ProceduralTextureService() = default;
    // The per-frame step (finished textures are uploaded); quitting drops the load-time work.
    virtual void UpdateProceduralTextures(bool quitting) {}
    // True while materials loaded by a level load wait for their generation.
    virtual bool ProceduralTexturesHaveWork() { return false; }
    // Waits until the materials read by the level load are generated; with a progress pointer,
    // raises the value towards 1 as they finish (loading thread).
    virtual void WaitForProceduralTextures(float* progress) {}
};

class ShaderService
{
public:
    virtual ~ShaderService() = default;
    virtual void StartShaderSystem() {}
    virtual void CleanupShaderSystem() {}
    // Creates the default shader.
    virtual void CreateDefaultShader() {}
    virtual void ClearCurrentShaderState() {}
    // Re-creates every shader's device programs (after the device's context was re-created).
    virtual void ReloadAllShaders() {}
    // The current graphics device is about to be replaced or destroyed: every shader lets go of the
    // state objects, texture stages and programs that device made for it.
    virtual void ReleaseDeviceResources() {}
    // A new graphics device is current: the error shader and every shader are built on it again.
    virtual void GfxDeviceCreated() {}
};

class RenderingService
{
public:
    virtual ~RenderingService() = default;
    // The scene's per-frame bookkeeping with the loop frame counter.
    virtual void BeginSceneFrame(int32_t loopFrame) {}
    virtual void UpdateQueuedRenderers() {}
    virtual void RenderCamerasWithTargets() {}
    virtual void RenderScreenCameras() {}
    // Frees the one-frame renderers queued by immediate mesh drawing.
    virtual void DeleteOneFrameRenderers() {}
    virtual void FlushCuller() {}
    // An additive level brought its own lightmap settings: the loaded renderers' lightmap indices
    // move past the current lightmaps and the loaded lightmaps are appended to them.
    virtual void AppendAdditiveLightmaps(class Object& loadedSettings, const std::vector<InstanceID>& loadedIDs) {}
    // The render manager's window rectangle: the game view's area in pixels, which cameras use
    // for their pixel rectangles. The default keeps it so that the screen manager and
    // screenshots agree on it before rendering exists.
    virtual void SetWindowRect(float x, float y, float width, float height)
    {
        m_WindowRect[0] = x;
        m_WindowRect[1] = y;
        m_WindowRect[2] = width;
        m_WindowRect[3] = height;
    }
    // x, y, width, height.
    virtual void GetWindowRect(float rect[4])
    {
        for (int i = 0; i < 4; ++i)
            rect[i] = m_WindowRect[i];
    }

private:
    float m_WindowRect[4] = {0, 0, 0, 0};
};

// The OpenGL family's contexts and surfaces as the screen manager switches resolutions. The
// defaults succeed without doing anything (no OpenGL device exists to re-create).
class GLContextService
{
public:
    virtual ~GLContextService() = default;
    // When another context is current, finishes its work and makes the main context current.
    virtual void MakeMainContextCurrent() {}
    // (Re)creates the window's context at the size with the antialiasing level; false when no
    // pixel format or context can be made.
    virtual bool CreateWindowContext(void* window, int width, int height, int antialiasing) { return true; }
    // OpenGL ES: tears down the current surface and context and makes them again on the window.
    virtual bool RecreateSurface(void* window) { return true; }
    // OpenGL ES 2.0: forgets the cached GPU programs after a surface change.
    virtual void ResetProgramCache() {}
};

class MeshService
{
public:
    virtual ~MeshService() = default;
    virtual void UpdateAllParticleSystems() {}
    // Skins every skinned mesh for the frame before the cameras render.
    virtual void SkinMeshesForFrame() {}
    // Skins the meshes that drive a skinned cloth and hands their vertices to the cloths before
    // the cloth step; the second call completes those meshes once the cloths wrote them back.
    virtual void SkinClothDrivingMeshes() {}
    virtual void FinishClothDrivingMeshes() {}
};

struct InputEvent;

class GUIService
{
public:
    virtual ~GUIService() = default;
    // The event dispatcher and the GUI clip state.
    virtual void CreateGUIEventDispatcher() {}
    virtual void DestroyGUIEventDispatcher() {}
    virtual void DoGUIEvents() {}
    virtual void Repaint() {}
    virtual void FlushTextMeshes() {}
    // Frees cached text meshes unused for more than the given number of frames.
    virtual void GarbageCollectTextMeshes(int unusedFrames) {}
    // Queues a copy of an input event made from a window message for the GUI's next event pass.
    virtual void QueueEvent(const InputEvent& event) {}
};

// What networking synchronises of one animation state.
struct AnimationStateValues
{
    bool enabled = false;
    float weight = 0.0f;
    float time = 0.0f;
};

class AnimationService
{
public:
    virtual ~AnimationService() = default;
    virtual void Update() {}
    // The states of an animation component in state order (its list built first when empty); false
    // when the component is none.
    virtual bool GetAnimationStates(Component& animation, std::vector<AnimationStateValues>& states) { return false; }
    // Sets each state from the values of the same index (enabled, weight, then time).
    virtual void SetAnimationStates(Component& animation, const std::vector<AnimationStateValues>& states) {}
};

// A rigid body's world pose and motion, as networking synchronises them.
struct RigidbodyStateValues
{
    Vector3f position = Vector3f(0, 0, 0);
    Quaternionf rotation;
    Vector3f velocity = Vector3f(0, 0, 0);
    Vector3f angularVelocity = Vector3f(0, 0, 0);
};

class PhysicsService
{
public:
    virtual ~PhysicsService() = default;
    // False when the component is no rigid body.
    virtual bool GetRigidbodyState(Component& body, RigidbodyStateValues& state) { return false; }
    // Sets the position, the rotation, the velocity and the angular velocity, in that order.
    virtual void SetRigidbodyState(Component& body, const RigidbodyStateValues& state) {}
};

class AudioService
{
public:
    virtual ~AudioService() = default;
    virtual void FixedUpdate() {}
    virtual void Update() {}
    virtual void SetPause(bool pause) {}
};

// The managed runtime.
class ScriptingService
{
public:
    virtual ~ScriptingService() = default;
    // Calls a static managed method without arguments.
    virtual void CallStaticMethod(const char* className, const char* methodName) {}
    // The terrains that scripts place: a camera culling with this mask (the current camera) queues
    // them; a light's shadow map queues their shadow casters. Nothing without a terrain script.
    virtual void CullAllTerrains(int cullingMask) {}
    virtual void CullAllTerrainsShadowCaster(class Object& light) {}
    // A full collection of the runtime's highest generation.
    virtual void CollectGarbage() {}
    virtual void Cleanup() {}
    // The background loading thread: the domain is taken on the main thread before the thread
    // starts; the thread attaches itself with it and detaches when it ends.
    virtual void* GetCurrentDomain() { return nullptr; }
    virtual void AttachThread(void* domain) {}
    virtual void DetachThread() {}
    // Re-creates the managed instance of a script component whose instance did not survive a
    // managed collection.
    virtual void RecreateScriptInstance(class Object& script) {}
    // Whether an orphan script component (its game object is gone) may be unloaded.
    virtual bool CanUnloadOrphanScript(class Object& script) { return true; }
    // The script class of (class name, namespace, assembly name) in the loaded assemblies: its
    // properties hash (of its serialized field layout) and its full name (namespace and class
    // name). False, without a message, when no loaded assembly defines it. Asset bundles compare
    // the hash with the one they were built with.
    virtual bool FindScriptClass(const std::string& className, const std::string& nameSpace,
                                 const std::string& assemblyName, uint32_t& propertiesHash, std::string& fullName)
    {
        return false;
    }
};

// The screen manager: window, cursor, resolution.
class ScreenService
{
public:
    virtual ~ScreenService() = default;
    virtual void CreateScreenManager() {}
    virtual void ReleaseScreenManager() {}
    // The refresh rate of the current resolution; 0 when the display reports none.
    virtual int GetRefreshRate() { return 0; }
    virtual bool IsFocused() { return true; }
    virtual void SetAllowCursorHide(bool allow) {}
    virtual void SetAllowCursorLock(bool allow) {}
    virtual void SetShowCursor(bool show) {}
    virtual void SetLockCursor(bool lock) {}
    // Applies requested resolution and full-screen changes between frames.
    virtual void ApplyPendingChanges() {}
    // Whether the cursor is over the game window.
    virtual bool IsMouseOverGameWindow() { return false; }
};

// The input manager and the input back-end.
class InputService
{
public:
    virtual ~InputService() = default;
    virtual void ProcessInput() {}
    virtual void EndFrame() {}
    // Whether a text field has keyboard input.
    virtual bool GetTextFieldInput() { return false; }
    virtual void ResetInputAxes() {}
    // Forgets keys pressed while loading or while the player was inactive.
    virtual void ResetInputAfterLoad() {}
    // The quit request: set by a script's quit and by a quit request, cleared by a cancel.
    virtual bool GetShouldQuit() { return m_ShouldQuit; }
    virtual void SetShouldQuit(bool quit) { m_ShouldQuit = quit; }

private:
    bool m_ShouldQuit = false;
};

class ScreenshotService
{
public:
    virtual ~ScreenshotService() = default;
    virtual void CaptureScreenshotIfRequested() {}
};

struct EngineServices
{
    GraphicsFrameService* graphics;
    TextureService* textures;
    ShaderService* shaders;
    RenderingService* rendering;
    MeshService* meshes;
    GUIService* gui;
    AnimationService* animation;
    AudioService* audio;
    ScriptingService* scripting;
    ScreenService* screen;
    InputService* input;
    ScreenshotService* screenshots;
    GLContextService* glContext;
    PhysicsService* physics;
    ProceduralTextureService* procedural;
};

// The installed services; every member is set (the defaults until something else is installed).
const EngineServices& GetEngineServices();
// Installs the non-null members of services; null members keep what is installed.
void SetEngineServices(const EngineServices& services);
// Each non-null member that is the installed service goes back to its default; the others stay.
void RemoveEngineServices(const EngineServices& services);
// Back to the do-nothing defaults.
void ResetEngineServices();
