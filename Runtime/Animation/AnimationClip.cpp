/*
 * Edits, crops and serialises the curves and events of a clip, and works out the time range they
 * span. SetCurve sends Transform rotations, positions and scales to records that hold all
 * components together, and other properties to float curves. SetCurve, ClearCurves and AddEvent
 * report a change through ClipWasModified, which drops the cached range before the hook reaches
 * the clip's users. In memory the rotations are always plain records; Transfer packs or unpacks
 * them when m_Compressed is set.
 */
#include "Runtime/Animation/AnimationClip.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <type_traits>

#include "Runtime/Animation/AnimationCurveCropping.h"
#include "Runtime/Animation/CompressedAnimationCurve.h"
#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/Math/FloatConversion.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Serialize/TransferFunctions/TransferNameConversions.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/Word.h"

namespace
{
// Shared by all clips; while it is null, CallClipChangedHook does nothing.
AnimationClip::ClipChangedHook gClipChangedHook = nullptr;

// The Transform properties whose curves a clip keeps as vector or rotation records.
struct TransformCurveKind
{
    const char* storedName;
    const char* scriptName;
    int components;
    const char* removeError;
};
const TransformCurveKind kRotationKind = {"m_LocalRotation", "localRotation", 4,
                                          "Can't remove individual animation rotation curve "};
const TransformCurveKind kPositionKind = {"m_LocalPosition", "localPosition", 3,
                                          "Can't remove individual position animation curve "};
const TransformCurveKind kScaleKind = {"m_LocalScale", "localScale", 3, "Can't remove individual scale animation curve "};

// Sets one component of the record at path (appended when missing) or removes the whole record.
// False when nothing changed.
template<class Record>
bool SetTransformCurve(std::vector<Record>& records, const TransformCurveKind& kind, const std::string& path,
                       const std::string& propertyName, AnimationCurveFloat* curve, int instanceID)
{
    auto found = std::find_if(records.begin(), records.end(), [&](const Record& r) { return r.path == path; });
    if (curve == nullptr)
    {
        // Removal needs the bare property name, such as m_LocalRotation. A component name such as
        // m_LocalRotation.x is refused, because the components share one set of keys and cannot be
        // removed singly.
        if (propertyName == kind.storedName || propertyName == kind.scriptName)
        {
            if (found == records.end())
                return false;
            records.erase(found);
            return true;
        }
        ErrorStringObject(std::string(kind.removeError) + propertyName +
                              " you must remove the entire animation curve with " + kind.storedName + ".",
                          instanceID);
        return false;
    }
    if (found == records.end())
    {
        records.emplace_back();
        records.back().path = path;
        // emplace_back may reallocate the vector, so the iterator has to be taken again.
        found = records.end() - 1;
    }
    // The last letter picks the component: m_LocalPosition.y gives 'y' - 'x' = 1. A final w gives
    // 3 and is accepted only for rotations, the one kind with four components.
    const char last = propertyName.empty() ? '\0' : propertyName.back();
    int component = -1;
    if (last >= 'x' && last <= 'z')
        component = last - 'x';
    else if (last == 'w' && kind.components == 4)
        component = 3;
    if (component < 0)
    {
        ErrorStringObject("Can't assign curve because " + propertyName + " is not a valid Transform property.", instanceID);
        return false;
    }
    found->SetComponent(*curve, component);
    return true;
}

template<class Record>
void CropRecords(std::vector<Record>& records, int first, int last, float rate, bool addLoopFrame)
{
    for (size_t i = 0; i < records.size();)
    {
        auto& curve = records[i].curve;
        if (!CropCurve(curve, first, last, rate))
        {
            // i stays as it is after an erase, because the next record has moved into this slot.
            records.erase(records.begin() + std::ptrdiff_t(i));
            continue;
        }
        curve.SetPostWrapMode(1);
        curve.SetPreWrapMode(1);
        if (addLoopFrame)
        {
            // Cropping to frames 10 to 20 leaves a curve on frames 0 to 10, so the count 20 - 10 +
            // 1 = 11 is also the frame right after its end.
            AddLoopFrame(curve, last - first + 1, rate);
            // The call is compiled only for rotation records, so the other curve types need no
            // matching overload.
            if constexpr (std::is_same_v<Record, QuaternionCurve>)
                LoopFrameContinuity(curve);
        }
        i++;
    }
}
} // namespace

IMPLEMENT_CLASS_HAS_INIT(AnimationClip)

AnimationClip::AnimationClip(MemoryLabel& label, CreationMode mode) : NamedObject(label, mode) {}

AnimationClip::~AnimationClip()
{
    // The hook has to run before Clear, while m_Users still lists the states that must drop their
    // reference.
    CallClipChangedHook(nullptr);
    m_Users.Clear();
}

void AnimationClip::InitializeClass()
{
    RegisterOldFieldName("AnimationClip", "m_UseCompression", "m_Compressed");
}

void AnimationClip::SetClipChangedHook(ClipChangedHook hook)
{
    gClipChangedHook = hook;
}

void AnimationClip::CallClipChangedHook(AnimationClip* clip)
{
    if (gClipChangedHook != nullptr)
        gClipChangedHook(clip, m_Users);
}

void AnimationClip::AfterLoad(int loadMode)
{
    Super::AfterLoad(loadMode);
    // The inverted pair (+infinity, -infinity) means "not computed yet" and makes the next
    // GetRange scan the loaded curves and events.
    m_CachedRange = {kInfinity, -kInfinity};
    CallClipChangedHook(this);
}

void AnimationClip::ClipWasModified()
{
    m_CachedRange = {kInfinity, -kInfinity};
    CallClipChangedHook(this);
}

std::pair<float, float> AnimationClip::GetRange()
{
    if (m_CachedRange.first != kInfinity || m_CachedRange.second != -kInfinity)
        return m_CachedRange;
    // Starting from the inverted pair, the first range included replaces both bounds. Keys from
    // 0.5 to 2 and an event at 3 give (0.5, 3).
    float start = kInfinity;
    float stop = -kInfinity;
    auto include = [&](const auto& curve) {
        float begin, end;
        curve.GetRange(begin, end);
        start = std::min(start, begin);
        stop = std::max(stop, end);
    };
    for (const QuaternionCurve& record : m_RotationCurves)
        include(record.curve);
    for (const Vector3Curve& record : m_PositionCurves)
        include(record.curve);
    for (const Vector3Curve& record : m_ScaleCurves)
        include(record.curve);
    for (const FloatCurve& record : m_FloatCurves)
        include(record.curve);
    if (!m_Events.empty())
    {
        // Events are kept in time order, so the first and the last one bound them all.
        start = std::min(start, m_Events.front().time);
        stop = std::max(stop, m_Events.back().time);
    }
    if (start == kInfinity && stop == -kInfinity)
    {
        // Caching this fallback also replaces the inverted pair, so an empty clip is not scanned
        // again on every call.
        start = 0.0f;
        stop = 1.0f;
    }
    m_CachedRange = {start, stop};
    return m_CachedRange;
}

void AnimationClip::SetCurve(const std::string& relativePath, int classID, InstanceID script,
                             const std::string& propertyName, AnimationCurveFloat* curve)
{
    if (classID == -1)
    {
        ErrorStringObject("Can't assign curve because the type does not inherit from Component.", GetInstanceID());
        return;
    }
    if (classID == ClassID::Transform)
    {
        bool changed = false;
        bool transformCurve = true;
        if (BeginsWith(propertyName, kRotationKind.storedName) || BeginsWith(propertyName, kRotationKind.scriptName))
            changed = SetTransformCurve(m_RotationCurves, kRotationKind, relativePath, propertyName, curve, GetInstanceID());
        else if (BeginsWith(propertyName, kPositionKind.storedName) || BeginsWith(propertyName, kPositionKind.scriptName))
            changed = SetTransformCurve(m_PositionCurves, kPositionKind, relativePath, propertyName, curve, GetInstanceID());
        else if (BeginsWith(propertyName, kScaleKind.storedName) || BeginsWith(propertyName, kScaleKind.scriptName))
            changed = SetTransformCurve(m_ScaleCurves, kScaleKind, relativePath, propertyName, curve, GetInstanceID());
        else
            transformCurve = false;
        // A name that matched one of the three kinds ends here even if the edit was refused, so it
        // cannot also become a float curve. Users are notified only when a record changed. Other
        // Transform properties continue to the float curves below.
        if (transformCurve)
        {
            if (changed)
                ClipWasModified();
            return;
        }
    }

    // A float curve is identified by class, path, attribute and script together; the script keeps
    // apart equally named properties of different scripts that share a class ID.
    auto found = std::find_if(m_FloatCurves.begin(), m_FloatCurves.end(), [&](const FloatCurve& r) {
        return r.classID == classID && r.path == relativePath && r.attribute == propertyName &&
               r.script.GetInstanceID() == script;
    });
    if (curve == nullptr)
    {
        if (found == m_FloatCurves.end())
            return;
        m_FloatCurves.erase(found);
        ClipWasModified();
        return;
    }
    if (found == m_FloatCurves.end())
    {
        m_FloatCurves.emplace_back();
        found = m_FloatCurves.end() - 1;
        found->classID = classID;
        found->path = relativePath;
        found->attribute = propertyName;
        found->script.SetInstanceID(script);
    }
    // The new curve replaces the old one whole, unlike the per-component merge of the Transform
    // records.
    found->curve = *curve;
    ClipWasModified();
}

void AnimationClip::ClearCurves()
{
    m_RotationCurves.clear();
    m_PositionCurves.clear();
    m_ScaleCurves.clear();
    m_FloatCurves.clear();
    // Events are kept, so the next GetRange spans them alone, or gives (0, 1) if there are none.
    ClipWasModified();
}

void AnimationClip::EnsureQuaternionContinuity()
{
    // The leading :: is needed, since the member of the same name would otherwise hide the free
    // function.
    for (QuaternionCurve& record : m_RotationCurves)
        ::EnsureQuaternionContinuity(record.curve);
    // Only key values and slopes are reworked, not key times, so the cached range can stay and the
    // hook is called directly.
    CallClipChangedHook(this);
}

void AnimationClip::AddEvent(const AnimationEvent& event)
{
    // Finds the first event that is not earlier. With events at 1, 2 and 2, a new one at 2 goes to
    // index 1, ahead of its equals; this keeps the order GetRange relies on.
    auto position = std::find_if(m_Events.begin(), m_Events.end(),
                                 [&](const AnimationEvent& e) { return !(e.time < event.time); });
    AnimationEvent copy = event;
    copy.stateSender = nullptr;
    // Inserting can move the stored events, so references and pointers taken from GetEvents before
    // this call must not be used afterwards.
    m_Events.insert(position, copy);
    ClipWasModified();
}

void AnimationClip::CropToFrames(int frameA, int frameB, bool addLoopFrame)
{
    // Sorting the two frames makes (20, 10) crop the same part as (10, 20).
    const int first = std::min(frameA, frameB);
    const int last = std::max(frameA, frameB);
    CropRecords(m_RotationCurves, first, last, m_SampleRate, addLoopFrame);
    CropRecords(m_PositionCurves, first, last, m_SampleRate, addLoopFrame);
    CropRecords(m_ScaleCurves, first, last, m_SampleRate, addLoopFrame);
    CropRecords(m_FloatCurves, first, last, m_SampleRate, addLoopFrame);
}

void AnimationClip::DecompressRotationCurves(const std::vector<CompressedAnimationCurve>& compressed)
{
    m_RotationCurves.clear();
    m_RotationCurves.reserve(compressed.size());
    for (const CompressedAnimationCurve& record : compressed)
    {
        QuaternionCurve decoded;
        // A record that fails to decode is left out, so the result can be shorter than the input
        // and indices need not match.
        if (record.DecompressQuatCurve(decoded))
            m_RotationCurves.push_back(std::move(decoded));
    }
}

void AnimationClip::CompressRotationCurves(std::vector<CompressedAnimationCurve>& compressed)
{
    compressed.clear();
    compressed.resize(m_RotationCurves.size());
    bool warned = false;
    for (size_t i = 0; i < m_RotationCurves.size(); i++)
    {
        QuaternionCurve& record = m_RotationCurves[i];
        // Looking at the first key is enough when keys are in time order. The small tolerance
        // ignores rounding just below 0, and the warning appears at most once per call; the curve
        // is compressed either way.
        if (!warned && record.curve.GetKeyCount() > 0 && record.curve.GetKey(0).time < -0.00001f)
        {
            DebugStringToFile(Format("Animation Clip %s contains negative time keys. This may cause your animation to "
                                     "look wrong, as negative time keys are not supported in compressed animation clips!",
                                     GetName()),
                              0, __FILE__, __LINE__, kLogModeLog, GetInstanceID());
            warned = true;
        }
        compressed[i].CompressQuatCurve(record);
    }
}

template<class TransferFunction>
void AnimationClip::Transfer(TransferFunction& transfer)
{
    const int32_t kNotEditable = 1 << 4;
    Super::Transfer(transfer);
    transfer.SetVersion(3);
    // This flag has to come before the rotation lists, because reading uses its value to choose
    // where they go.
    transfer.Transfer(m_Compressed, "m_Compressed", kNotEditable);
    transfer.Align();

    // Only one of the two rotation lists carries the curves, by m_Compressed; the other is empty.
    QuaternionCurves plain;
    std::vector<CompressedAnimationCurve> compressed;
    if (transfer.IsReading())
    {
        // For a compressed clip the plain list is read into a local that is then discarded, and
        // decompression fills m_RotationCurves. Each branch transfers both lists under the same
        // names and in the same order, so the stored layout does not depend on the flag.
        transfer.Transfer(m_Compressed ? plain : m_RotationCurves, "m_RotationCurves", kHiddenFieldFlag);
        transfer.Transfer(compressed, "m_CompressedRotationCurves", kHiddenFieldFlag);
        if (m_Compressed)
            DecompressRotationCurves(compressed);
    }
    else if (transfer.IsWriting())
    {
        // Packing must precede the transfers, which would otherwise write an empty compressed
        // list. m_RotationCurves itself is left in place.
        if (m_Compressed)
            CompressRotationCurves(compressed);
        transfer.Transfer(m_Compressed ? plain : m_RotationCurves, "m_RotationCurves", kHiddenFieldFlag);
        transfer.Transfer(compressed, "m_CompressedRotationCurves", kHiddenFieldFlag);
    }
    else
    {
        // Type trees and reference walks: rotation records hold no references.
        transfer.Transfer(plain, "m_RotationCurves", kHiddenFieldFlag);
        transfer.Transfer(compressed, "m_CompressedRotationCurves", kHiddenFieldFlag);
    }
    transfer.Transfer(m_PositionCurves, "m_PositionCurves", kHiddenFieldFlag);
    transfer.Transfer(m_ScaleCurves, "m_ScaleCurves", kHiddenFieldFlag);
    transfer.Transfer(m_FloatCurves, "m_FloatCurves", kHiddenFieldFlag);
    transfer.Transfer(m_SampleRate, "m_SampleRate");
    transfer.TransferWithTypeString(m_WrapMode, "m_WrapMode", "int");
    transfer.Transfer(m_Bounds, "m_Bounds");
    transfer.Transfer(m_Events, "m_Events", kHiddenFieldFlag);
}

IMPLEMENT_OBJECT_SERIALIZE(AnimationClip)
