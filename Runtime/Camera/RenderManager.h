#pragma once
// RenderManager: the global manager (slot 6) that keeps the running game's cameras in drawing
// order, knows the window rectangle, names the camera being rendered and drives one frame's camera
// renders: the cameras with a target texture first, then the on-screen cameras. It also keeps the
// custom renderables drawn among the render queues and the behaviours that get "OnRenderObject".
//
// Cameras are held by instance ID and resolved on use. Additions and removals made while a list is
// walked (by scripts, or by enabling and disabling cameras) take effect after the walk.

#include <cstdint>
#include <list>
#include <map>

#include "Runtime/BaseClasses/Behaviour.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Camera/CameraUtil.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Rect.h"
#include "Runtime/Math/Vector4.h"
#include "Runtime/Utilities/IntrusiveList.h"

class Camera;
class LightmapSettings;
class Material;

// Something drawn at a render queue that is not a renderer (projectors, halos).
class CustomRenderable
{
public:
    virtual ~CustomRenderable() = default;
    virtual void Render(int queue) = 0;
};

class RenderManager : public GlobalGameManager
{
    REGISTER_DERIVED_CLASS(RenderManager, GlobalGameManager)
    DECLARE_OBJECT_SERIALIZE()
public:
    typedef std::list<InstanceID> CameraList;
    typedef std::multimap<int, CustomRenderable*> CustomRenderables;

    RenderManager(MemoryLabel& label, CreationMode mode);
    // Takes the window rect the screen manager reported before the manager existed.
    void AfterLoad(int loadMode) override;

    // --- Cameras ------------------------------------------------------------------------------------
    // Into the target or the screen list by its target texture, before the first camera of greater
    // depth; while a list is walked the addition waits.
    void AddCamera(Camera& camera);
    // Out of both lists (after the walk when one is walked); the current camera becomes the first
    // screen camera when it was this one.
    void RemoveCamera(Camera& camera);
    void RenderCamerasWithTargets();
    void RenderScreenCameras();
    const CameraList& GetScreenCameras() const { return m_ScreenCameras; }
    const CameraList& GetTargetCameras() const { return m_TargetCameras; }
    bool IsInsideCameraLoop() const { return m_InsideCameraLoop; }

    Camera* GetCurrentCamera() const;
    void SetCurrentCamera(Camera* camera);

    // --- Window -----------------------------------------------------------------------------------
    // Stores the window rect and the placement rect (the window rect again when null); screen
    // cameras with an implicit aspect take the new one.
    void SetWindowRect(const Rectf& rect, const Rectf* placement = nullptr);
    Rectf GetWindowRect() const { return Rectf(0.0f, 0.0f, m_WindowRect.width, m_WindowRect.height); }
    const Rectf& GetPlacementRect() const { return m_PlacementRect; }
    const RectInt& GetCurrentViewport() const { return m_CurrentViewport; }
    void SetCurrentViewport(const RectInt& viewport) { m_CurrentViewport = viewport; }

    // --- Custom renderables and render-object behaviours -------------------------------------------------
    // After any entries of the same queue.
    void AddCustomRenderable(CustomRenderable* renderable, int queue);
    // Every entry holding the renderable.
    void RemoveCustomRenderable(CustomRenderable* renderable);
    const CustomRenderables& GetCustomRenderables() const { return m_CustomRenderables; }

    void AddRenderObjectBehaviour(BehaviourListNode& node) { m_RenderObjectBehaviours.PushBack(node); }
    IntrusiveList<Behaviour>& GetRenderObjectBehaviours() { return m_RenderObjectBehaviours; }
    // How a behaviour of the list is given "OnRenderObject" (the scripting bridge installs it).
    typedef void (*RenderObjectCall)(Behaviour& behaviour);
    static void SetRenderObjectCall(RenderObjectCall call);
    // Calls every behaviour of the list, each moved to the end as it is called. Behaviours added
    // meanwhile wait for the next walk: the walk is bounded by the count at its start.
    void CallRenderObjectBehaviours();

private:
    void ApplyPendingCameraChanges();
    void WalkCameraList(CameraList& list);

    Camera* m_CurrentCamera = nullptr;
    CameraList m_ScreenCameras;
    CameraList m_TargetCameras;
    CameraList m_CamerasToAdd;
    CameraList m_CamerasToRemove;
    bool m_InsideCameraLoop = false;
    Rectf m_WindowRect{0.0f, 0.0f, 128.0f, 128.0f};
    Rectf m_PlacementRect{0.0f, 0.0f, 128.0f, 128.0f};
    RectInt m_CurrentViewport{0, 0, 128, 128};
    CustomRenderables m_CustomRenderables;
    IntrusiveList<Behaviour> m_RenderObjectBehaviours;
};

template<class TransferFunction>
void RenderManager::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
}

// The manager in slot 6, or null.
RenderManager* GetRenderManagerPtr();
RenderManager& GetRenderManager();

// The device's world matrix and its normalization mode from a transform type (bits 1-2 the scale
// kind, bit 3 a negative scale).
void SetupObjectMatrix(const Matrix4x4f& matrix, int transformType);
// Binds the lightmap of the index and its tiling and offset; false (and "LIGHTMAP_OFF") without one.
bool SetupObjectLightmaps(const LightmapSettings& settings, int lightmapIndex, const Vector4f& tilingOffset,
                          bool fixedFunction);
bool IsSoftVegetationEnabled();
// Whether the quality settings allow the pass's required options.
bool IsPassSupportedByQuality(int passIndex, Material& material);
