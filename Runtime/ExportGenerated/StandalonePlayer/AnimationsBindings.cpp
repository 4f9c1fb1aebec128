// KorvuEngine.Animation, AnimationState, AnimationClip, AnimationCurve and AnimationEvent: playing
// and blending animations, clips with their curves and events, free-standing curves and the event
// records that clips carry and that callbacks receive.

#include <algorithm>
#include <climits>
#include <cstring>

#include "Runtime/Animation/Animation.h"
#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/ExportGenerated/StandalonePlayer/AnimationsBindings.gen.h"
#include "Runtime/ExportGenerated/StandalonePlayer/KorvuEngineGameObjectBindings.gen.h"
#include "Runtime/ExportGenerated/StandalonePlayer/ScriptingBool.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Mono/MonoEntryPoints.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Mono/MonoUtility.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
// Shared by ReadEvent and WriteEvent for a wrapper that no longer leads to a record.
const char kEventOutOfScope[] = "Animation Event is out of scope";

// The first field of a record wrapper.
void* ReadRecord(MonoObject* self)
{
    // A null wrapper reads as a null record, so AnimationCurve_Cleanup can pass its self on
    // without a test of its own.
    if (self == nullptr)
        return nullptr;
    // The field is looked up by name on the object's own class, which lets one helper serve both
    // state and curve wrappers.
    MonoClassField* field =
        MonoEntryPoints.mono_class_get_field_from_name(MonoEntryPoints.mono_object_get_class(self), "m_Ptr");
    // Stays null when the class has no such field, so the caller sees "no record" and not an
    // indeterminate pointer.
    void* record = nullptr;
    if (field != nullptr)
        MonoEntryPoints.mono_field_get_value(self, field, &record);
    return record;
}

// Stores the pointer where ReadRecord finds it. self must not be null, because its class is read
// at once.
void WriteRecord(MonoObject* self, void* record)
{
    MonoClassField* field =
        MonoEntryPoints.mono_class_get_field_from_name(MonoEntryPoints.mono_object_get_class(self), "m_Ptr");
    // The runtime copies a value field from the address it is given, hence &record and not record.
    if (field != nullptr)
        MonoEntryPoints.mono_field_set_value(self, field, &record);
}

// The result is dereferenced without a test: a wrapper that does not resolve has to leave
// ResolveWrapperOrThrow by exception, which unwinds to the boundary around the binding body. The
// bodies below rely on this and use the reference directly.
Animation& SelfAnimation(MonoObject* self)
{
    return *ResolveWrapperOrThrow<Animation>(self);
}

AnimationClip& SelfClip(MonoObject* self)
{
    return *ResolveWrapperOrThrow<AnimationClip>(self);
}

// The pointer field of a state wrapper is not cast to a state. It goes through FromManagedHandle,
// and a null answer ends in the same null reference exception as a null wrapper.
AnimationState& SelfState(MonoObject* self)
{
    if (self == nullptr)
        ThrowNullReferenceEmpty();
    AnimationState* state = AnimationState::FromManagedHandle(ReadRecord(self));
    if (state == nullptr)
        ThrowNullReferenceEmpty();
    return *state;
}

// A curve made by Init and not yet freed by Cleanup.
AnimationCurveFloat& SelfCurve(MonoObject* self)
{
    if (self == nullptr)
        ThrowNullReferenceEmpty();
    // Unlike a state's, this field holds the raw pointer itself. The cast is valid because Init
    // stores nothing but an AnimationCurveFloat here and Cleanup nothing but null.
    AnimationCurveFloat* curve = static_cast<AnimationCurveFloat*>(ReadRecord(self));
    if (curve == nullptr)
        ThrowNullReferenceEmpty();
    return *curve;
}

// Reading is allowed for events made by scripts and for events handed to callbacks alike, so the
// source is not asked for. A wrapper without a record raises the "out of scope" exception.
AnimationEvent& ReadEvent(MonoObject* self)
{
    if (self == nullptr)
        ThrowNullReferenceEmpty();
    AnimationEvent* record = GetManagedEventRecord(self, nullptr);
    if (record == nullptr)
        ThrowNullReference("%s", kEventOutOfScope);
    return *record;
}

// Only events made by scripts may be changed; the write test comes before the scope test.
AnimationEvent& WriteEvent(MonoObject* self)
{
    if (self == nullptr)
        ThrowNullReferenceEmpty();
    // Starts as 0, so an event whose source is not filled in counts as one that may not be
    // changed.
    int source = 0;
    AnimationEvent* record = GetManagedEventRecord(self, &source);
    // 1 is the source AnimationEvent__ctor stores. A wrapper with another source and no record
    // therefore gets this message and not the one about scope.
    if (source != 1)
        RaiseKorvuException("AnimationEvents sent by an Animation Event callback may not modify the AnimationEvent data");
    if (record == nullptr)
        ThrowNullReference("%s", kEventOutOfScope);
    return *record;
}

// Callers hand the result of a state lookup straight in. A null state becomes a managed null, not
// an exception.
MonoObject* StateWrapper(AnimationState* state)
{
    if (state == nullptr)
        return nullptr;
    return GetOrCreateMonoWrapperFromHandle(state->m_ManagedHandle.handle,
                                            RequireCommonClass(kCommonClass_AnimationState));
}

// Valid indices run from 0 to the key count less one: with 3 keys, 2 passes while 3 and -1 raise,
// and on an empty curve every index raises. The bodies call it before they hand a script's index
// to the curve.
void CheckKeyIndex(const AnimationCurveFloat& curve, int index)
{
    if (index < 0 || index >= curve.GetKeyCount())
        RaiseIndexOutOfRangeException("%s", "");
}

// Replaces all keys and puts them in time order, whatever order the script gave: times 2, 0, 1 end
// up as 0, 1, 2. std::sort is not stable, so keys with equal times may end up in either order.
void SetKeysOf(AnimationCurveFloat& curve, MonoArray* keys)
{
    std::span<Keyframe<float>> elements = BindingArrayElements<Keyframe<float>>(keys);
    curve.Assign(elements.data(), elements.data() + elements.size());
    curve.InvalidateCache();
    std::sort(curve.GetKeys().begin(), curve.GetKeys().end(),
              [](const Keyframe<float>& a, const Keyframe<float>& b) { return a.time < b.time; });
    // The sort moves keys in place through GetKeys, where the curve cannot notice it, so the cache
    // has to be dropped again after the last move.
    curve.InvalidateCache();
}
} // namespace

// --- AnimationEvent ------------------------------------------------------------------------------

void AnimationEvent__ctor(MonoObject* self)
{
    // Source 1 marks the record as owned by the script's wrapper: WriteEvent accepts only this
    // source, and AnimationEvent_Destroy frees only such records.
    SetManagedEventRecordPointer(self, new AnimationEvent(), 1);
}

void AnimationEvent_Destroy(MonoObject* self)
{
    int source = 0;
    AnimationEvent* record = GetManagedEventRecord(self, &source);
    // The record of an event handed to a callback belongs to its clip.
    if (record == nullptr || source != 1)
        return;
    // The pointer is cleared before the record is freed, so a second call finds null and returns.
    // The source is kept, which makes later reads and writes both report an event out of scope.
    SetManagedEventRecordPointer(self, nullptr, source);
    delete record;
}

MonoString* AnimationEvent_get_data(MonoObject* self)
{
    return BindingNewManagedStringFromStd(ReadEvent(self).data);
}

void AnimationEvent_set_data(MonoObject* self, MonoString* value)
{
    WriteEvent(self).data = BindingStringToUtf8(value);
}

MonoString* AnimationEvent_get_stringParameter(MonoObject* self)
{
    // A second name for the data string: both properties share one field, so setting either
    // changes what the other returns.
    return AnimationEvent_get_data(self);
}

void AnimationEvent_set_stringParameter(MonoObject* self, MonoString* value)
{
    AnimationEvent_set_data(self, value);
}

float AnimationEvent_get_floatParameter(MonoObject* self)
{
    return ReadEvent(self).floatParameter;
}

void AnimationEvent_set_floatParameter(MonoObject* self, float value)
{
    WriteEvent(self).floatParameter = value;
}

int32_t AnimationEvent_get_intParameter(MonoObject* self)
{
    return ReadEvent(self).intParameter;
}

void AnimationEvent_set_intParameter(MonoObject* self, int32_t value)
{
    WriteEvent(self).intParameter = value;
}

MonoObject* AnimationEvent_get_objectReferenceParameter(MonoObject* self)
{
    // Only the instance ID is read here, and the managed peer is made from it. ID 0 stands for no
    // reference and gives null without a lookup.
    const InstanceID id = ReadEvent(self).objectReferenceParameter.GetInstanceID();
    return id != 0 ? GetOrCreateManagedPeerFromInstanceID(id) : nullptr;
}

void AnimationEvent_set_objectReferenceParameter(MonoObject* self, MonoObject* value)
{
    // Comes first, so an event that may not be changed raises before the value is looked at.
    AnimationEvent& event = WriteEvent(self);
    // The variant that does not throw: a null result is passed on to the PPtr instead of ending in
    // an exception.
    Object* object = ResolveWrapper(value, ClassID::Object);
    event.objectReferenceParameter = PPtr<Object>(object);
}

MonoString* AnimationEvent_get_functionName(MonoObject* self)
{
    return BindingNewManagedStringFromStd(ReadEvent(self).functionName);
}

void AnimationEvent_set_functionName(MonoObject* self, MonoString* value)
{
    WriteEvent(self).functionName = BindingStringToUtf8(value);
}

float AnimationEvent_get_time(MonoObject* self)
{
    return ReadEvent(self).time;
}

void AnimationEvent_set_time(MonoObject* self, float value)
{
    WriteEvent(self).time = value;
}

int32_t AnimationEvent_get_messageOptions(MonoObject* self)
{
    return ReadEvent(self).messageOptions;
}

void AnimationEvent_set_messageOptions(MonoObject* self, int32_t value)
{
    WriteEvent(self).messageOptions = value;
}

MonoObject* AnimationEvent_get_animationState(MonoObject* self)
{
    return StateWrapper(ReadEvent(self).stateSender);
}

// --- AnimationClip -------------------------------------------------------------------------------

void AnimationClip__ctor(MonoObject* self)
{
    // The order matters to anyone adding a step: the native clip is reset before the script's
    // wrapper is attached to it, and AfterLoad runs last, on a clip that already has its managed
    // peer.
    AnimationClip* clip = static_cast<AnimationClip*>(Object::CreateByClassID(ClassID::AnimationClip));
    clip->Reset();
    AttachManagedPeer(self, *clip);
    clip->AfterLoad(kAfterLoadInstantiate);
}

float AnimationClip_get_length(MonoObject* self)
{
    // Gives the second value of the range alone. The first is not subtracted, so a range of 1 to 3
    // reports 3.
    return SelfClip(self).GetRange().second;
}

float AnimationClip_get_frameRate(MonoObject* self)
{
    return SelfClip(self).GetSampleRate();
}

void AnimationClip_SetCurve(MonoObject* self, MonoString* relativePath, MonoReflectionType* type, MonoString* propertyName,
                            MonoObject* curve)
{
    if (type == nullptr)
        ThrowNullReferenceEmpty();
    MonoClass* klass = MonoTypeObjectToClass(type);
    const int classID = GetEngineClassIDOfManagedClass(klass);
    InstanceID script = 0;
    // Script classes share the MonoBehaviour class ID, so the ID alone does not say which class
    // the property belongs to; the script asset's instance ID does. For other classes script stays
    // 0.
    if (classID == ClassID::MonoBehaviour)
    {
        MonoManager* manager = GetMonoManagerPtr();
        MonoScript* found = manager != nullptr ? manager->FindScriptForClass(klass) : nullptr;
        if (found == nullptr)
        {
            // The call ends with a logged error and an unchanged clip, not with an exception. self
            // and curve have not been resolved by then, so a bad wrapper among them goes
            // unreported in this case.
            ErrorString("The script class couldn't be found");
            return;
        }
        script = found->GetInstanceID();
    }
    const std::string property = BindingStringToUtf8(propertyName);
    AnimationClip& clip = SelfClip(self);
    // A null curve is passed on to the clip as a null pointer, while a curve wrapper whose record
    // is gone raises in SelfCurve.
    AnimationCurveFloat* native = curve != nullptr ? &SelfCurve(curve) : nullptr;
    clip.SetCurve(BindingStringToUtf8(relativePath), classID, script, property, native);
}

void AnimationClip_INTERNAL_CALL_EnsureQuaternionContinuity(MonoObject* self)
{
    SelfClip(self).EnsureQuaternionContinuity();
}

void AnimationClip_INTERNAL_CALL_ClearCurves(MonoObject* self)
{
    SelfClip(self).ClearCurves();
}

int32_t AnimationClip_get_wrapMode(MonoObject* self)
{
    return SelfClip(self).GetWrapMode();
}

void AnimationClip_set_wrapMode(MonoObject* self, int32_t value)
{
    SelfClip(self).SetWrapMode(value);
}

void AnimationClip_AddEvent(MonoObject* self, MonoObject* evt)
{
    // Works on a copy, so the script's event and the one given to the clip are separate. ReadEvent
    // accepts both sources, which lets a script add an event it received in a callback.
    AnimationEvent event = ReadEvent(evt);
    // Cleared in the copy only: an event received in a callback may carry the state that sent it,
    // and the clip must not take over that pointer. The script's own event keeps its sender.
    event.stateSender = nullptr;
    SelfClip(self).AddEvent(event);
}

// The bounds cross through a pointer to the caller's variable, because internal calls do not
// return structures by value.
void AnimationClip_INTERNAL_get_localBounds(MonoObject* self, AABB* value)
{
    *value = SelfClip(self).GetBounds();
}

void AnimationClip_INTERNAL_set_localBounds(MonoObject* self, AABB* value)
{
    SelfClip(self).SetBounds(*value);
}

// KorvuEngine.GameObject::SampleAnimation (registered with the game object's calls).
void GameObject_SampleAnimation(MonoObject* self, MonoObject* animation, float time)
{
    AnimationClip& clip = *ResolveWrapperOrThrow<AnimationClip>(animation);
    GameObject& gameObject = *ResolveWrapperOrThrow<GameObject>(self);
    // No AnimationState takes part in this call, so the wrap mode comes from the clip itself.
    SampleAnimationClip(gameObject, clip, time, clip.GetWrapMode());
}

// --- AnimationCurve ------------------------------------------------------------------------------

void AnimationCurve_Cleanup(MonoObject* self)
{
    // Uses ReadRecord and not SelfCurve because a missing record is normal here: a wrapper that
    // was never initialised, or was already cleaned up, returns quietly where SelfCurve would
    // raise.
    AnimationCurveFloat* curve = static_cast<AnimationCurveFloat*>(ReadRecord(self));
    if (curve == nullptr)
        return;
    // Cleared first: nothing reaches the freed record again, and a second call does nothing.
    WriteRecord(self, nullptr);
    delete curve;
}

float AnimationCurve_Evaluate(MonoObject* self, float time)
{
    return SelfCurve(self).Evaluate(time);
}

int32_t AnimationCurve_AddKey(MonoObject* self, float time, float value)
{
    return SelfCurve(self).AddKeyTimeValue(time, value);
}

int32_t AnimationCurve_INTERNAL_CALL_AddKey_Internal(MonoObject* self, Keyframe<float>* key)
{
    return SelfCurve(self).AddKey(*key);
}

int32_t AnimationCurve_INTERNAL_CALL_MoveKey(MonoObject* self, int32_t index, Keyframe<float>* key)
{
    AnimationCurveFloat& curve = SelfCurve(self);
    // Has to come before MoveKey, which gets the index just as the script gave it.
    CheckKeyIndex(curve, index);
    return curve.MoveKey(index, *key);
}

void AnimationCurve_RemoveKey(MonoObject* self, int32_t index)
{
    AnimationCurveFloat& curve = SelfCurve(self);
    CheckKeyIndex(curve, index);
    // The range is half open, so index 2 becomes 2 to 3 and removes key 2 alone. The check above
    // keeps index below the key count, so adding 1 cannot overflow.
    curve.RemoveKeys(index, index + 1);
}

int32_t AnimationCurve_get_length(MonoObject* self)
{
    return SelfCurve(self).GetKeyCount();
}

void AnimationCurve_SetKeys(MonoObject* self, MonoArray* keys)
{
    // The given keys replace the existing ones rather than being added to them, and they need not
    // be sorted, since SetKeysOf orders them by time.
    SetKeysOf(SelfCurve(self), keys);
}

// The result is a structure, which InternalCallEntry rejects at compile time. The body has to be
// registered through InternalCallEntryWithResultPointer, which stores the key in a trailing out
// parameter.
Keyframe<float> AnimationCurve_GetKey_Internal(MonoObject* self, int32_t index)
{
    AnimationCurveFloat& curve = SelfCurve(self);
    CheckKeyIndex(curve, index);
    return curve.GetKey(index);
}

MonoArray* AnimationCurve_GetKeys(MonoObject* self)
{
    AnimationCurveFloat& curve = SelfCurve(self);
    // An empty curve gives an array of length 0, not null.
    MonoArray* array = NewManagedArray(RequireCommonClass(kCommonClass_Keyframe), uintptr_t(curve.GetKeyCount()));
    // A block copy, so the managed Keyframe must keep the same size and field order as
    // Keyframe<float>; SetKeysOf depends on the same match in the other direction. The test for a
    // count above 0 keeps memcpy away from the data pointer of an empty container, which may be
    // null.
    if (array != nullptr && curve.GetKeyCount() > 0)
        memcpy(MonoArrayData(array), curve.GetKeys().data(), sizeof(Keyframe<float>) * size_t(curve.GetKeyCount()));
    return array;
}

void AnimationCurve_SmoothTangents(MonoObject* self, int32_t index, float weight)
{
    AnimationCurveFloat& curve = SelfCurve(self);
    // The same range check as for moving and removing keys; the weight is handed to the curve as
    // it comes.
    CheckKeyIndex(curve, index);
    curve.SmoothTangents(index, weight);
}

int32_t AnimationCurve_get_preWrapMode(MonoObject* self)
{
    return SelfCurve(self).GetPreWrapMode();
}

void AnimationCurve_set_preWrapMode(MonoObject* self, int32_t value)
{
    SelfCurve(self).SetPreWrapMode(value);
}

int32_t AnimationCurve_get_postWrapMode(MonoObject* self)
{
    return SelfCurve(self).GetPostWrapMode();
}

void AnimationCurve_set_postWrapMode(MonoObject* self, int32_t value)
{
    SelfCurve(self).SetPostWrapMode(value);
}

// Gives the wrapper its native curve. It expects a wrapper without a record, because the field is
// overwritten without a look at what it held.
void AnimationCurve_Init(MonoObject* self, MonoArray* keys)
{
    AnimationCurveFloat* curve = new AnimationCurveFloat();
    curve->InvalidateCache();
    // Stored before the keys are filled in: should SetKeysOf throw, the wrapper already holds the
    // curve and Cleanup can free it.
    WriteRecord(self, curve);
    // Null keys are allowed and leave the newly made curve as it is.
    if (keys != nullptr)
        SetKeysOf(*curve, keys);
}

// --- Animation -----------------------------------------------------------------------------------

MonoObject* Animation_get_clip(MonoObject* self)
{
    return GetOrCreateManagedPeer(SelfAnimation(self).GetClip());
}

void Animation_set_clip(MonoObject* self, MonoObject* value)
{
    Animation& animation = SelfAnimation(self);
    PPtr<AnimationClip> clip;
    // Only the wrapper's instance ID is taken; the clip itself is not resolved here. A null value
    // becomes ID 0.
    clip.SetInstanceID(value != nullptr ? GetWrapperInstanceID(value) : 0);
    animation.SetDefaultClip(clip);
}

ScriptingBool Animation_get_playAutomatically(MonoObject* self)
{
    return ToScriptingBool(SelfAnimation(self).GetPlayAutomatically());
}

void Animation_set_playAutomatically(MonoObject* self, ScriptingBool value)
{
    // Every non-zero value from the script counts as true, here and in the other setters that take
    // a ScriptingBool.
    SelfAnimation(self).SetPlayAutomatically(value != 0);
}

int32_t Animation_get_wrapMode(MonoObject* self)
{
    return SelfAnimation(self).GetWrapMode();
}

void Animation_set_wrapMode(MonoObject* self, int32_t value)
{
    SelfAnimation(self).SetWrapMode(value);
}

void Animation_INTERNAL_CALL_Stop(MonoObject* self)
{
    SelfAnimation(self).Stop();
}

void Animation_Internal_StopByName(MonoObject* self, MonoString* name)
{
    SelfAnimation(self).StopByName(BindingStringToUtf8(name));
}

void Animation_Internal_RewindByName(MonoObject* self, MonoString* name)
{
    SelfAnimation(self).RewindByName(BindingStringToUtf8(name));
}

void Animation_INTERNAL_CALL_Rewind(MonoObject* self)
{
    SelfAnimation(self).Rewind();
}

void Animation_INTERNAL_CALL_Sample(MonoObject* self)
{
    SelfAnimation(self).Sample();
}

ScriptingBool Animation_get_isPlaying(MonoObject* self)
{
    return ToScriptingBool(SelfAnimation(self).IsPlaying());
}

ScriptingBool Animation_IsPlaying(MonoObject* self, MonoString* name)
{
    return ToScriptingBool(SelfAnimation(self).IsPlayingState(BindingStringToUtf8(name)));
}

ScriptingBool Animation_Play(MonoObject* self, MonoString* animation, int32_t mode)
{
    return ToScriptingBool(SelfAnimation(self).Play(BindingStringToUtf8(animation), mode));
}

void Animation_CrossFade(MonoObject* self, MonoString* animation, float fadeLength, int32_t mode)
{
    SelfAnimation(self).CrossFade(BindingStringToUtf8(animation), fadeLength, mode);
}

void Animation_Blend(MonoObject* self, MonoString* animation, float targetWeight, float fadeLength)
{
    SelfAnimation(self).Blend(BindingStringToUtf8(animation), targetWeight, fadeLength);
}

MonoObject* Animation_CrossFadeQueued(MonoObject* self, MonoString* animation, float fadeLength, int32_t queue,
                                      int32_t mode)
{
    return StateWrapper(SelfAnimation(self).PlayQueuedByName(BindingStringToUtf8(animation), fadeLength, queue, mode));
}

MonoObject* Animation_PlayQueued(MonoObject* self, MonoString* animation, int32_t queue, int32_t mode)
{
    // Shares PlayQueuedByName with Animation_CrossFadeQueued; a fade length of 0 is the only
    // difference.
    return StateWrapper(SelfAnimation(self).PlayQueuedByName(BindingStringToUtf8(animation), 0.0f, queue, mode));
}

void Animation_AddClip(MonoObject* self, MonoObject* clip, MonoString* newName, int32_t firstFrame, int32_t lastFrame,
                       ScriptingBool addLoopFrame)
{
    // The clip is resolved before the component, so with two bad wrappers the exception is about
    // the clip. Nothing has been added at that point.
    AnimationClip& native = *ResolveWrapperOrThrow<AnimationClip>(clip);
    SelfAnimation(self).AddClip(native, BindingStringToUtf8(newName), firstFrame, lastFrame, addLoopFrame != 0);
}

void Animation_RemoveClip(MonoObject* self, MonoObject* clip)
{
    AnimationClip& native = *ResolveWrapperOrThrow<AnimationClip>(clip);
    SelfAnimation(self).RemoveClip(native);
}

int32_t Animation_GetClipCount(MonoObject* self)
{
    return SelfAnimation(self).GetClipCount();
}

void Animation_RemoveClip2(MonoObject* self, MonoString* clipName)
{
    SelfAnimation(self).RemoveClipByName(BindingStringToUtf8(clipName));
}

ScriptingBool Animation_PlayDefaultAnimation(MonoObject* self, int32_t mode)
{
    return ToScriptingBool(SelfAnimation(self).PlayDefaultAnimation(mode));
}

void Animation_INTERNAL_CALL_SyncLayer(MonoObject* self, int32_t layer)
{
    SelfAnimation(self).SyncLayer(layer);
}

MonoObject* Animation_GetState(MonoObject* self, MonoString* name)
{
    return StateWrapper(SelfAnimation(self).GetState(BindingStringToUtf8(name)));
}

MonoObject* Animation_GetStateAtIndex(MonoObject* self, int32_t index)
{
    Animation& animation = SelfAnimation(self);
    // Has to run before the count is read, so that the range check and the array access below see
    // the same, current set of states.
    animation.BuildAnimationStates();
    // With 4 states, indices 0 to 3 pass, while 4 and -1 raise.
    if (index < 0 || index >= animation.GetStateCount())
        RaiseKorvuException("Animation State out of bounds!");
    return StateWrapper(animation.GetStates()[size_t(index)]);
}

int32_t Animation_GetStateCount(MonoObject* self)
{
    Animation& animation = SelfAnimation(self);
    // The same step as in Animation_GetStateAtIndex, so a script that loops from 0 to this count
    // less one gets indices that fit, as long as it does not change the set of states on the way.
    animation.BuildAnimationStates();
    return animation.GetStateCount();
}

ScriptingBool Animation_get_animatePhysics(MonoObject* self)
{
    return ToScriptingBool(SelfAnimation(self).GetAnimatePhysics());
}

void Animation_set_animatePhysics(MonoObject* self, ScriptingBool value)
{
    SelfAnimation(self).SetAnimatePhysics(value != 0);
}

ScriptingBool Animation_get_animateOnlyIfVisible(MonoObject* self)
{
    // A two-valued view of the culling type: only culling by renderers reads as true, so culling
    // by user bounds reads as false, just like always animating.
    return ToScriptingBool(SelfAnimation(self).GetCullingType() == Animation::kCullingBasedOnRenderers);
}

void Animation_set_animateOnlyIfVisible(MonoObject* self, ScriptingBool value)
{
    // False selects always animating, whatever was set before. Reading and writing back is thus
    // not neutral: with culling by user bounds the getter gives false, and setting false ends that
    // mode.
    SelfAnimation(self).SetCullingType(value != 0 ? Animation::kCullingBasedOnRenderers : Animation::kCullingAlwaysAnimate);
}

int32_t Animation_get_cullingType(MonoObject* self)
{
    return SelfAnimation(self).GetCullingType();
}

void Animation_set_cullingType(MonoObject* self, int32_t value)
{
    SelfAnimation(self).SetCullingType(value);
}

void Animation_INTERNAL_get_localBounds(MonoObject* self, AABB* value)
{
    *value = SelfAnimation(self).GetLocalBounds();
}

void Animation_INTERNAL_set_localBounds(MonoObject* self, AABB* value)
{
    Animation& animation = SelfAnimation(self);
    animation.SetUserAABB(*value);
    // Setting bounds also switches the culling type, whichever was active, so that the new box is
    // used. The box is stored first, and the mode never starts with the old one.
    animation.SetCullingType(Animation::kCullingBasedOnUserBounds);
}

// --- AnimationState ------------------------------------------------------------------------------

ScriptingBool AnimationState_get_enabled(MonoObject* self)
{
    return ToScriptingBool(SelfState(self).GetEnabled());
}

void AnimationState_set_enabled(MonoObject* self, ScriptingBool value)
{
    SelfState(self).SetEnabled(value != 0);
}

float AnimationState_get_weight(MonoObject* self)
{
    return SelfState(self).GetWeight();
}

void AnimationState_set_weight(MonoObject* self, float value)
{
    SelfState(self).SetWeight(value);
}

int32_t AnimationState_get_wrapMode(MonoObject* self)
{
    return SelfState(self).GetWrapMode();
}

void AnimationState_set_wrapMode(MonoObject* self, int32_t value)
{
    SelfState(self).SetWrapMode(value);
}

float AnimationState_get_time(MonoObject* self)
{
    return float(SelfState(self).GetTime());
}

void AnimationState_set_time(MonoObject* self, float value)
{
    SelfState(self).SetTime(value);
}

float AnimationState_get_normalizedTime(MonoObject* self)
{
    AnimationState& state = SelfState(self);
    // Nothing is wrapped to the range 0 to 1 here: time 5 on a length of 2 gives 2.5. A length of
    // 0 makes this a floating-point division by zero, which yields infinity or NaN and no
    // exception.
    return float(state.GetTime()) / state.GetLength();
}

void AnimationState_set_normalizedTime(MonoObject* self, float value)
{
    AnimationState& state = SelfState(self);
    // The inverse of the getter: 0.5 on a length of 4 sets time 2.
    state.SetTime(state.GetLength() * value);
}

float AnimationState_get_speed(MonoObject* self)
{
    return SelfState(self).GetSpeed();
}

void AnimationState_set_speed(MonoObject* self, float value)
{
    SelfState(self).SetSpeed(value);
}

float AnimationState_get_normalizedSpeed(MonoObject* self)
{
    AnimationState& state = SelfState(self);
    // Speed divided by length: speed 1 on a state of length 2 gives 0.5.
    return state.GetSpeed() / state.GetLength();
}

void AnimationState_set_normalizedSpeed(MonoObject* self, float value)
{
    AnimationState& state = SelfState(self);
    // The inverse of the getter: 0.5 on a length of 2 gives speed 1. It goes through
    // SetSpeedDirect, whereas AnimationState_set_speed uses SetSpeed, so a change to one setter
    // does not reach the other.
    state.SetSpeedDirect(state.GetLength() * value);
}

float AnimationState_get_length(MonoObject* self)
{
    return SelfState(self).GetLength();
}

int32_t AnimationState_get_layer(MonoObject* self)
{
    return SelfState(self).GetLayer();
}

void AnimationState_set_layer(MonoObject* self, int32_t value)
{
    SelfState(self).SetLayer(value);
}

MonoObject* AnimationState_get_clip(MonoObject* self)
{
    return GetOrCreateManagedPeer(SelfState(self).GetClip());
}

void AnimationState_AddMixingTransform(MonoObject* self, MonoObject* mix, ScriptingBool recursive)
{
    // Both wrappers are resolved before the state is changed, the transform first. A bad one
    // raises and leaves the mixing as it was.
    Transform& transform = *ResolveWrapperOrThrow<Transform>(mix);
    SelfState(self).AddMixingTransform(transform, recursive != 0);
}

void AnimationState_RemoveMixingTransform(MonoObject* self, MonoObject* mix)
{
    Transform& transform = *ResolveWrapperOrThrow<Transform>(mix);
    SelfState(self).RemoveMixingTransform(transform);
}

MonoString* AnimationState_get_name(MonoObject* self)
{
    return BindingNewManagedStringFromStd(SelfState(self).GetName());
}

void AnimationState_set_name(MonoObject* self, MonoString* value)
{
    SelfState(self).SetName(BindingStringToUtf8(value));
}

int32_t AnimationState_get_blendMode(MonoObject* self)
{
    return SelfState(self).GetBlendMode();
}

void AnimationState_set_blendMode(MonoObject* self, int32_t value)
{
    SelfState(self).SetBlendMode(value);
}

#include "Runtime/ExportGenerated/StandalonePlayer/AnimationsRegistration.gen.h"
