#pragma once
// The playback record of one clip inside one Animation component: the clip's clock (time,
// wrapped time, speed), its blend controls (weight, layer, blend mode, fades), its wrap mode, its
// event cursor, its filter of mixing transforms and its curve table (one entry per curve binding
// of the component). States belong to their component; they are not engine objects.

#include <cstdint>
#include <map>
#include <string>
#include <utility>

#include "Runtime/Animation/AnimationClip.h"
#include "Runtime/Animation/AnimationTime.h"
#include "Runtime/Utilities/IntrusiveList.h"

class Animation;
class Transform;

// Calls an event's script method on the animated game object; false only when the game object
// is inactive. The Animation component installs the engine's dispatcher.
typedef bool (*AnimationEventDispatcher)(AnimationEvent& event, AnimationState& state, Animation* component);
void SetAnimationEventDispatcher(AnimationEventDispatcher dispatcher);

class AnimationState
{
public:
    // Bits of the flag word.
    enum : uint32_t
    {
        kFading = 0x1,
        kEnabled = 0x2,
        kStopWhenFaded = 0x4,
        kDestroyWhenStopped = 0x8,
        kOwnsCurveTable = 0x10,
        kAutoFadeOutStarted = 0x20,
        kDestroy = 0x40,
        kClipHasEvents = 0x80,
        kIsClone = 0x100,
        kEventCursorMask = 0x600,
    };
    // The two-bit event cursor state.
    enum EventCursorState
    {
        kCursorValid = 0,
        kCursorSearch = 1,
        kCursorNoneAhead = 2,
        kCursorHeld = 3,
    };
    // Dirty bits collected by the component.
    enum
    {
        kRebindCurves = 1,
        kResortStates = 2,
    };
    enum BlendMode
    {
        kBlend = 0,
        kAdditive = 1,
    };

    // A curve of the clip (float, vector or rotation, as the binding's kind says), by binding index.
    typedef void* Curve;
    typedef std::map<int, bool> MixingTransforms;

    AnimationState();
    ~AnimationState();
    AnimationState(const AnimationState&) = delete;
    AnimationState& operator=(const AnimationState&) = delete;

    void Init(const std::string& name, AnimationClip* clip, double creationTime, int wrapMode, bool isClone = false);

    void SetEnabled(bool enabled);
    bool GetEnabled() const { return (m_Flags & kEnabled) != 0; }
    void SetTime(float t);
    double GetTime() const { return m_Time; }
    float GetWrappedTime() const { return m_WrappedTime; }
    void SetSpeed(float speed);
    // Both speeds at once, without the event cursor's update (the script's normalised speed).
    void SetSpeedDirect(float speed) { m_Speed = m_SyncedSpeed = speed; }
    float GetSpeed() const { return m_Speed; }
    void SetSyncedSpeed(float speed) { m_SyncedSpeed = speed; }
    float GetSyncedSpeed() const { return m_SyncedSpeed; }
    void SetWrapMode(int mode);
    int GetWrapMode() const { return m_WrapMode; }
    void Stop();

    void FadeTo(float target, float length, bool stopWhenFaded);
    void SetWeightImmediate(float weight, bool stopWhenFaded);
    void SetWeight(float weight) { m_Weight = weight; }
    float GetWeight() const { return m_Weight; }
    float GetFadeTarget() const { return m_FadeTarget; }
    float GetFadeSpeed() const { return m_FadeSpeed; }
    bool IsFading() const { return (m_Flags & kFading) != 0; }
    void SetFadeOutLength(float length) { m_FadeOutLength = length; }

    // One step of the clock at global time G: advances the time, wraps it, fires the events it
    // passed and advances the fade. True when a fade with stop completed (the state stopped).
    bool UpdateTime(double globalTime, Animation* component);
    void ComputeStopTime();
    float GetStopTime() const { return m_StopTime; }

    void AddMixingTransform(Transform& transform, bool recursive);
    void RemoveMixingTransform(Transform& transform);
    bool ShouldMixTransform(Transform& transform) const;

    void AllocateCurveTable(int count);
    void ShareCurveTable(AnimationState& source);
    void FreeCurveTable();
    Curve* GetCurveTable() { return m_CurveTable; }

    // The last sample of a state whose fade stopped it, at the time it stopped.
    void BeginFinalSample();
    void EndFinalSample();

    // From the clip: it changed (clip still alive) or is being destroyed (clip null).
    void OnClipChanged(AnimationClip* clip);
    // The clip-changed hook that tells every user state; installed by the Animation class.
    static void ClipChanged(AnimationClip* clip, AnimationClip::UserList& users);

    int GetLayer() const { return m_Layer; }
    void SetLayer(int layer)
    {
        m_Layer = layer;
        m_DirtyMask |= kResortStates;
    }
    int GetBlendMode() const { return m_BlendMode; }
    void SetBlendMode(int mode) { m_BlendMode = mode; }
    const std::string& GetName() const { return m_Name; }
    void SetName(const std::string& name) { m_Name = name; }
    const std::string& GetParentName() const { return m_ParentName; }
    void SetParentName(const std::string& name) { m_ParentName = name; }
    AnimationClip* GetClip() const { return m_Clip; }
    float GetLength() const { return m_Range.second; }
    std::pair<float, float> GetRange() const { return m_Range; }
    uint32_t GetFlags() const { return m_Flags; }
    void SetFlag(uint32_t flag, bool on) { m_Flags = on ? (m_Flags | flag) : (m_Flags & ~flag); }
    int GetDirtyMask() const { return m_DirtyMask; }
    void ClearDirtyMask() { m_DirtyMask = 0; }
    int GetEventCursor() const { return m_EventCursor; }
    EventCursorState GetEventCursorState() const { return EventCursorState((m_Flags & kEventCursorMask) >> 9); }
    const MixingTransforms& GetMixingTransforms() const { return m_MixingTransforms; }

    // The weak handle of the state's managed wrapper; the wrapper's native field points at this
    // record, whose state member leads back to the state.
    struct ManagedHandle
    {
        uint32_t handle = 0;
        AnimationState* state = nullptr;
    };
    ManagedHandle m_ManagedHandle;
    static AnimationState* FromManagedHandle(void* record)
    {
        return record != nullptr ? static_cast<ManagedHandle*>(record)->state : nullptr;
    }
    // Stops the state for good and ends a running event walk after the current call (the
    // component dropped the state while its events fired).
    void Detach();

private:
    // Walks the clip's events from the cursor up to bound; false when a handler changed the
    // state's time or direction. Time map: the unwrapped time at which the wrapped time passed
    // event time e during this step is t0 + sigma · (e − b).
    bool FireEvents(float bound, bool forward, Animation* component, float b, double t0, float sigma);
    bool UpdateFade(float dt);
    void SetEventCursorState(EventCursorState state) { m_Flags = (m_Flags & ~kEventCursorMask) | (uint32_t(state) << 9); }
    int EventCount() const { return m_Clip != nullptr ? int(m_Clip->GetEvents().size()) : 0; }

    Curve* m_CurveTable = nullptr;
    float m_Weight = 0.0f;
    float m_WrappedTime = 0.0f;
    double m_Time = 0.0;
    double m_LastGlobalTime = 0.0;
    int m_Layer = 0;
    float m_Speed = 1.0f;
    float m_SyncedSpeed = 1.0f;
    float m_StopTime = 0.0f;
    float m_FadeOutLength = 0.0f;
    float m_FadeTarget = 0.0f;
    uint32_t m_Flags = 0;
    int m_EventCursor = -1;
    int m_DirtyMask = kRebindCurves | kResortStates;
    int m_WrapMode = 0;
    int m_BlendMode = kBlend;
    float m_FadeSpeed = 0.0f;
    float m_StopWrappedTime = 0.0f;
    float m_SavedWeight = 0.0f;
    std::pair<float, float> m_Range{0.0f, 0.0f};
    AnimationClip* m_Clip = nullptr;
    OwnedListNode<AnimationState> m_ClipNode;
    std::string m_Name;
    std::string m_ParentName;
    MixingTransforms m_MixingTransforms;
};
