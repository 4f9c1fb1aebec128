#pragma once
// Animation: the component that plays animation clips on its game object and the hierarchy below
// it. It keeps a default clip and a clip list, makes one AnimationState per clip and plays the
// states by its play, cross-fade, blend and queue rules. The AnimationManager advances it every
// frame (or every fixed step with m_AnimatePhysics); each update advances the states, starts
// queued states and samples the blended states into the curve bindings (AnimationBinding.cpp,
// AnimationSampling.cpp). A culling type lets it stop while it cannot be seen.

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "Runtime/Animation/AnimationClip.h"
#include "Runtime/Animation/AnimationState.h"
#include "Runtime/Animation/CurveBinding.h"
#include "Runtime/BaseClasses/Behaviour.h"
#include "Runtime/Camera/Renderer.h"
#include "Runtime/Camera/Scene.h"
#include "Runtime/Geometry/AABB.h"
#include "Runtime/Utilities/IntrusiveList.h"

class MonoScript;
struct MonoObject;
class Renderer;
class Transform;

// The key under which curves of all clips of a component share one binding.
struct CurveBindingKey
{
    const std::string* path = nullptr;
    int classID = -1;
    const std::string* attribute = nullptr;
    MonoScript* script = nullptr;
    uint32_t hash = 0;
};

// One resolved target of the component's curves.
struct CurveBinding
{
    // Kinds 1 to 5: the address of the value; kinds 6 to 9: the index of the material binding.
    void* target = nullptr;
    uint32_t kind = kUnbound;
    // One bit per slot of the blend cache.
    uint32_t stateMask = 0;
    Object* owner = nullptr;
    InstanceID ownerID = 0;
    // Script fields inside nested objects (kBindManagedField).
    ManagedFieldPath managedPath;
};

struct MaterialBinding
{
    int materialIndex;
    Renderer* renderer;
};

// Resolves a key below root: the target game object by path, the component by class (and script),
// then the value within it. False when any step fails.
bool BindCurve(const CurveBindingKey& key, Transform& root, void*& target, uint32_t& kind, Object*& owner,
               ManagedFieldPath* managedPath = nullptr);
// The value of a component that a curve's attribute names; false when it names nothing bindable.
// A script field inside nested objects ("inner.speed") needs managedPath to keep the way there;
// fields of math values ("position.y") lie in the object itself.
bool BindCurveTarget(int classID, Object& component, const std::string& attribute, void*& target, uint32_t& kind,
                     ManagedFieldPath* managedPath = nullptr);
// Samples the clip once onto the game object at the time, wrapped by the mode; no component needed.
void SampleAnimationClip(GameObject& gameObject, AnimationClip& clip, float time, int wrapMode);
// Calls the event's method on the scripts of the component's game object; false only when the game
// object is inactive. The animation states reach it through their event dispatcher.
bool CallAnimationEvent(AnimationEvent& event, AnimationState& state, Animation* component);
// The clip event record a managed AnimationEvent wraps (its "m_Ptr") and whether a script made it
// ("m_Source" 1); and setting both.
AnimationEvent* GetManagedEventRecord(MonoObject* managed, int* source);
void SetManagedEventRecordPointer(MonoObject* managed, AnimationEvent* record, int source);
// Releases the type trees generated for the bindings of built-in classes.
void ClearBindingTypeTreeCache();

class Animation : public Behaviour, public RendererVisibilityListener, public CulledAnimation
{
    REGISTER_DERIVED_CLASS(Animation, Behaviour)
    DECLARE_OBJECT_SERIALIZE()
public:
    enum CullingType
    {
        kCullingAlwaysAnimate = 0,
        kCullingBasedOnRenderers = 1,
        kCullingBasedOnClipBounds = 2,
        kCullingBasedOnUserBounds = 3,
    };
    enum PlayMode
    {
        kStopSameLayer = 0,
        kPlayQueuedDeprecated = 1,
        kStopAll = 4,
    };
    enum QueueMode
    {
        kCompleteOthers = 0,
        kPlayNow = 2,
    };
    enum DirtyBits
    {
        kRebuildBindings = 1,
        kResortStates = 2,
    };
    static constexpr int kBlendCacheSize = 32;

    typedef std::vector<AnimationState*> States;
    typedef std::vector<PPtr<AnimationClip>> Animations;
    struct QueuedAnimation
    {
        int mode;
        float fadeTime;
        AnimationState* state;
    };

    Animation(MemoryLabel& label, CreationMode mode);
    ~Animation() override;

    static void InitializeClass();
    static void CleanupClass();

    void AfterLoad(int loadMode) override;
    void Deactivate(int mode) override;

    // --- States ---
    void BuildAnimationStates();
    AnimationState* GetState(const std::string& name);
    AnimationState* GetState(AnimationClip* clip);
    const States& GetStates() const { return m_AnimationStates; }
    int GetStateCount() const { return int(m_AnimationStates.size()); }

    // --- Playing ---
    // True when the named state now plays (or, in mode 1, was queued); an unknown name logs the
    // not-found error and gives false.
    bool Play(const std::string& name, int mode);
    void CrossFade(const std::string& name, float fadeLength, int mode);
    void Blend(const std::string& name, float targetWeight, float fadeLength);
    AnimationState* PlayQueuedByName(const std::string& name, float fadeLength, int queueMode, int playMode);
    bool PlayDefaultAnimation(int mode);
    void CrossFadeState(AnimationState& target, float fadeLength, int mode, bool clearQueue);
    void BlendState(AnimationState& target, float targetWeight, float fadeLength);
    AnimationState* QueueState(AnimationState& state, float fadeLength, int queueMode, int playMode);
    AnimationState* CloneQueuedState(AnimationState& source);

    void Stop();
    void StopByName(const std::string& name);
    void Rewind();
    void RewindByName(const std::string& name);
    bool IsPlaying();
    bool IsPlayingState(const std::string& name);
    void SyncLayer(int layer) { m_SyncedLayers.insert(layer); }

    // --- Clips ---
    // firstFrame/lastFrame of INT_MIN/INT_MAX mean that the frame is not given.
    void AddClip(AnimationClip& clip, const std::string& name, int firstFrame, int lastFrame, bool addLoopFrame);
    void RemoveClip(AnimationClip& clip);
    void RemoveClipByName(const std::string& name);
    int GetClipCount() const { return int(m_Animations.size()); }
    const Animations& GetClips() const { return m_Animations; }
    void SetClips(const Animations& clips) { m_Animations = clips; }
    AnimationClip* GetClip() const { return m_Animation.Resolve(); }
    PPtr<AnimationClip> GetClipReference() const { return m_Animation; }
    void SetDefaultClip(PPtr<AnimationClip> clip) { m_Animation = clip; }

    // --- Updating and sampling ---
    void UpdateAnimation(double time);
    void Sample();
    void SampleStates();
    void RebuildCurveBindings();
    void ClearCurveBindings();
    const std::vector<CurveBinding>& GetCurveBindings() const { return m_CurveBindings; }
    const std::vector<MaterialBinding>& GetMaterialBindings() const { return m_MaterialBindings; }
    const std::vector<Transform*>& GetBoundTransforms() const { return m_BoundTransforms; }
    int GetNotifyMask() const { return m_NotifyMask; }
    int GetDirtyFlags() const { return m_DirtyMask; }

    // --- Settings ---
    int GetWrapMode() const { return m_WrapMode; }
    void SetWrapMode(int mode);
    bool GetPlayAutomatically() const { return m_PlayAutomatically; }
    void SetPlayAutomatically(bool play) { m_PlayAutomatically = play; }
    bool GetAnimatePhysics() const { return m_AnimatePhysics; }
    void SetAnimatePhysics(bool animatePhysics);
    int GetCullingType() const { return m_CullingType; }
    void SetCullingType(int type);
    const AABB& GetUserAABB() const { return m_UserAABB; }
    void SetUserAABB(const AABB& box) { m_UserAABB = box; }
    const AABB& GetClipBounds() const { return m_ClipBounds; }
    // The box scripts see: clip bounds for type 2, the user box for type 3, else the empty box.
    AABB GetLocalBounds() const;
    // The culling box in world space (CulledAnimation).
    AABB GetCullingBounds() override;
    int GetCullingLayer() override;
    bool IsVisible() const { return m_Visible; }
    bool IsInSceneCulling() const { return m_CulledNode.IsInList(); }

    // --- Renderer culling (RendererVisibilityListener) ---
    void SetVisible(bool visible) override;
    void CheckRenderersVisible() override;
    void RemoveRenderer(Renderer& renderer) override;
    const std::vector<Renderer*>& GetCullingRenderers() const { return m_CullingRenderers; }

    // Linked into one of the manager's lists.
    bool IsLinkedToManager() const { return m_ManagerNode.IsInList(); }
    OwnedListNode<Animation>& GetManagerNode() { return m_ManagerNode; }

protected:
    void RegisterForUpdates() override;
    void UnregisterFromUpdates() override;

private:
    // Steps 1 to 4 of the per-frame update.
    void UpdateAnimationInternal(double time);
    void ProcessQueue(bool& started);
    void SyncLayerStates(int layer);
    void SetupRendererCulling();
    // Bounds culling: the scene tests the box in every camera's culling.
    void RegisterWithScene();
    void ClearCullingRenderers();
    void RecomputeClipBounds();
    void DestroyState(AnimationState* state);
    // Removes the states flagged for destruction when no event walk holds them.
    void RemoveDestroyedStates();
    void CollectStateDirtyBits();
    void NotFoundError(const std::string& name);
    void NotAttachedError(const AnimationState& state);
    bool IsStateInList(const AnimationState& state) const;

    // Blending (AnimationSampling.cpp).
    bool CacheBlendStates();
    void SampleCachedStates();
    void SampleStatesGeneral();
    void ApplyAdditiveStates();
    void NotifyBoundTransforms();
    void WriteBlendedValue(CurveBinding& binding, AnimationState* const* states, const float* shares, int count,
                           int bindingIndex, Object*& lastOwner, bool general);

    // Binding (AnimationBinding.cpp).
    void BindCurves(std::vector<CurveBindingKey>& keys, std::vector<int>& keyToBinding, Transform& root);
    static void OnBoundComponentDestroyed(Object* sender, Object* receiver);
    void WithdrawDestroyedNotifications();
    bool BoundOwnersAlive() const;

    int32_t m_WrapMode = 0;
    bool m_PlayAutomatically = true;
    bool m_AnimatePhysics = false;
    bool m_Visible = false;
    int32_t m_CullingType = kCullingAlwaysAnimate;
    std::vector<Transform*> m_BoundTransforms;
    int m_NotifyMask = 0;
    std::vector<Renderer*> m_CullingRenderers;
    std::vector<CurveBinding> m_CurveBindings;
    std::vector<MaterialBinding> m_MaterialBindings;
    States m_AnimationStates;
    AnimationState* m_BlendCache[kBlendCacheSize] = {};
    int m_CachedCount = 0;
    int m_DirtyMask = 0;
    OwnedListNode<Animation> m_ManagerNode{this};
    std::set<int> m_SyncedLayers;
    PPtr<AnimationClip> m_Animation;
    Animations m_Animations;
    std::vector<QueuedAnimation> m_Queue;
    AABB m_ClipBounds;
    AABB m_UserAABB;
    bool m_RegisteredForDestroyNotification = false;
    // Nesting of event walks inside the update; states destroyed meanwhile are only flagged.
    int m_UpdateDepth = 0;
};

template<class TransferFunction>
void Animation::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.SetVersion(3);
    transfer.Transfer(m_Animation, "m_Animation", TransferMetaFlags(2048));
    transfer.Transfer(m_Animations, "m_Animations", TransferMetaFlags(2048));
    transfer.TransferWithTypeString(m_WrapMode, "m_WrapMode", "int");
    transfer.Transfer(m_PlayAutomatically, "m_PlayAutomatically", TransferMetaFlags(2048));
    transfer.Transfer(m_AnimatePhysics, "m_AnimatePhysics");
    if constexpr (std::is_same_v<TransferFunction, SafeBinaryRead>)
    {
        if (transfer.IsStoredVersionAtMost(2))
        {
            bool animateOnlyIfVisible = false;
            transfer.Transfer(animateOnlyIfVisible, "m_AnimateOnlyIfVisible");
            m_CullingType = animateOnlyIfVisible ? kCullingBasedOnRenderers : kCullingAlwaysAnimate;
        }
    }
    transfer.Align();
    transfer.TransferWithTypeString(m_CullingType, "m_CullingType", "int");
    transfer.Transfer(m_UserAABB, "m_UserAABB", TransferMetaFlags(1));
}
