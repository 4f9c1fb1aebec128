#pragma once
// One animation asset: rotation, position, scale and float curves keyed by target path, the
// sample rate, a default wrap mode, local bounds for culling and a time-ordered list of events.
// The animation states that play a clip register as its users; every change of its content and
// its destruction reach them through the process-wide clip-changed hook.

#include <string>
#include <utility>
#include <vector>

#include "Runtime/Animation/AnimationClipCurves.h"
#include "Runtime/BaseClasses/NamedObject.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Geometry/AABB.h"
#include "Runtime/Utilities/IntrusiveList.h"

class AnimationState;
struct CompressedAnimationCurve;

// A script method called when playback passes its time.
struct AnimationEvent
{
    float time = 0.0f;
    std::string functionName;
    std::string data;
    PPtr<Object> objectReferenceParameter;
    float floatParameter = 0.0f;
    int32_t intParameter = 0;
    int32_t messageOptions = 0;
    // The state that fires the event; not stored.
    AnimationState* stateSender = nullptr;

    static const char* GetTypeString() { return "AnimationEvent"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(time, "time");
        transfer.Transfer(functionName, "functionName");
        transfer.Transfer(data, "data");
        transfer.Transfer(objectReferenceParameter, "objectReferenceParameter");
        transfer.Transfer(floatParameter, "floatParameter");
        transfer.TransferWithTypeString(intParameter, "intParameter", "int");
        transfer.TransferWithTypeString(messageOptions, "messageOptions", "int");
    }
};

class AnimationClip : public NamedObject
{
    REGISTER_DERIVED_CLASS(AnimationClip, NamedObject)
    DECLARE_OBJECT_SERIALIZE()
public:
    typedef std::vector<QuaternionCurve> QuaternionCurves;
    typedef std::vector<Vector3Curve> Vector3Curves;
    typedef std::vector<FloatCurve> FloatCurves;
    typedef std::vector<AnimationEvent> Events;
    typedef IntrusiveList<AnimationState> UserList;
    // Called after every change of a clip's content with the clip, and with null from its
    // destructor, so that the users can refresh or drop their reference.
    typedef void (*ClipChangedHook)(AnimationClip* clip, UserList& users);

    AnimationClip(MemoryLabel& label, CreationMode mode);
    ~AnimationClip() override;

    static void InitializeClass();
    static void CleanupClass() {}
    static void SetClipChangedHook(ClipChangedHook hook);

    void AfterLoad(int loadMode) override;

    // (start, stop) of all curve keys and events, (0, 1) for a clip without either; cached until
    // the next change.
    std::pair<float, float> GetRange();
    void ClipWasModified();

    // Adds, replaces or removes the curve of one property (classID −1: no component type).
    // Transform rotations, positions and scales merge per component into their records; every
    // other property is a float curve. A null curve removes.
    void SetCurve(const std::string& relativePath, int classID, InstanceID script, const std::string& propertyName,
                  AnimationCurveFloat* curve);
    void ClearCurves();
    void EnsureQuaternionContinuity();
    // Inserts a copy before the first event at the same or a later time.
    void AddEvent(const AnimationEvent& event);
    // Keeps the curves' parts between the two frames (either order), starting at 0; curves left
    // without keys lose their record. With addLoopFrame each curve repeats its first key one
    // frame after the end.
    void CropToFrames(int frameA, int frameB, bool addLoopFrame);

    // Fills the rotation records from compressed ones; damaged records are logged and dropped.
    void DecompressRotationCurves(const std::vector<CompressedAnimationCurve>& compressed);
    void CompressRotationCurves(std::vector<CompressedAnimationCurve>& compressed);

    QuaternionCurves& GetRotationCurves() { return m_RotationCurves; }
    Vector3Curves& GetPositionCurves() { return m_PositionCurves; }
    Vector3Curves& GetScaleCurves() { return m_ScaleCurves; }
    FloatCurves& GetFloatCurves() { return m_FloatCurves; }
    const Events& GetEvents() const { return m_Events; }
    // The records themselves, for the state that fires them; the list changes through AddEvent.
    Events& GetEvents() { return m_Events; }
    UserList& GetUsers() { return m_Users; }

    float GetSampleRate() const { return m_SampleRate; }
    void SetSampleRate(float rate) { m_SampleRate = rate; }
    bool GetCompressed() const { return m_Compressed; }
    void SetCompressed(bool compressed) { m_Compressed = compressed; }
    int GetWrapMode() const { return m_WrapMode; }
    void SetWrapMode(int mode) { m_WrapMode = mode; }
    const AABB& GetBounds() const { return m_Bounds; }
    void SetBounds(const AABB& bounds) { m_Bounds = bounds; }

private:
    void CallClipChangedHook(AnimationClip* clip);

    UserList m_Users;
    float m_SampleRate = 60.0f;
    bool m_Compressed = false;
    int32_t m_WrapMode = 0;
    QuaternionCurves m_RotationCurves;
    Vector3Curves m_PositionCurves;
    Vector3Curves m_ScaleCurves;
    FloatCurves m_FloatCurves;
    Events m_Events;
    std::pair<float, float> m_CachedRange{0.0f, 0.0f};
    AABB m_Bounds;
};
