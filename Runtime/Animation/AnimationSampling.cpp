// Blending and sampling: the current states of an Animation component evaluated at their wrapped
// times, blended with per-layer shares into every curve binding, the additive states added on top,
// and the bound transforms told that they moved. Time never advances here.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "Runtime/Animation/Animation.h"
#include "Runtime/Animation/AnimationBlending.h"
#include "Runtime/BaseClasses/NotificationManager.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Shaders/Material.h"

void* ResolveBindingTarget(const CurveBinding& binding);

namespace
{
// AnimationState's final sample uses a weight just above this value. Raising the threshold past it
// would drop the last sample of an additive state.
const float kWeightEpsilon = 0.0001f;

// A scratch array on the stack up to 2000 bytes, on the heap beyond.
template<class T>
class ScratchArray
{
public:
    // Elements on the stack are left uninitialised, so T must be a plain type that is written
    // before it is read. 499 floats (1996 bytes) stay on the stack and 500 go to the heap. The
    // object must not be moved, as m_Data may point into its own stack buffer.
    explicit ScratchArray(size_t count)
    {
        if (count * sizeof(T) >= kStackBytes)
        {
            m_Heap.reset(new T[count]);
            m_Data = m_Heap.get();
        }
        else
            m_Data = reinterpret_cast<T*>(m_Stack);
    }
    T* get() { return m_Data; }
    T& operator[](size_t i) { return m_Data[i]; }

private:
    static constexpr size_t kStackBytes = 2000;
    alignas(T) unsigned char m_Stack[kStackBytes];
    std::unique_ptr<T[]> m_Heap;
    T* m_Data;
};

// The cast is unchecked in this and the next two functions: the binding's kind must match the
// curve type, and HasCurve must hold for the slot.
float EvaluateFloat(AnimationState& state, int binding)
{
    return static_cast<AnimationCurveFloat*>(state.GetCurveTable()[binding])->EvaluateClamp(state.GetWrappedTime());
}
Vector3f EvaluateVector(AnimationState& state, int binding)
{
    return static_cast<AnimationCurveVec3*>(state.GetCurveTable()[binding])->EvaluateClamp(state.GetWrappedTime());
}
Quaternionf EvaluateRotation(AnimationState& state, int binding)
{
    return static_cast<AnimationCurveQuat*>(state.GetCurveTable()[binding])->EvaluateClamp(state.GetWrappedTime());
}

bool HasCurve(AnimationState& state, int binding)
{
    return state.GetCurveTable() != nullptr && state.GetCurveTable()[binding] != nullptr;
}
} // namespace

// The kind word packs the binding's kind, the property name ID and a component index. A colour or
// a scale and offset is thus animated by one float curve per component. A material index past the
// renderer's current count is ignored, since materials can be removed after binding.
void WriteMaterialValue(Renderer& renderer, int materialIndex, uint32_t kindWord, float value)
{
    if (materialIndex >= renderer.GetMaterialCount())
        return;
    Material* material = renderer.GetMaterialInstance(materialIndex);
    if (material == nullptr)
        return;
    FastPropertyName name;
    name.index = GetBindingPropertyNameID(kindWord);
    const int component = GetBindingComponent(kindWord);
    switch (GetBindingKind(kindWord))
    {
    case kBindMaterialFloat:
    case kBindMaterialTexture: material->SetFloat(name, value); break;
    case kBindMaterialColor: material->SetColorIndexed(name, component, value); break;
    case kBindMaterialScaleOffset: material->SetTextureScaleOffsetIndexed(name, component, value); break;
    default: break;
    }
}

void Animation::SampleStates()
{
    // The dirty bits are gathered first because they decide what the steps below redo. The blend
    // cache depends on both the bindings and the order of the states, so it is brought up to date
    // last.
    CollectStateDirtyBits();
    // Without the notification manager nobody tells this component about destroyed targets.
    if ((m_DirtyMask & kRebuildBindings) == 0 && GetNotificationManager() == nullptr && !BoundOwnersAlive())
        ClearCurveBindings();
    if ((m_DirtyMask & kRebuildBindings) != 0)
        RebuildCurveBindings();
    if ((m_DirtyMask & kResortStates) != 0)
    {
        std::sort(m_AnimationStates.begin(), m_AnimationStates.end(), AnimationStateLess);
        m_DirtyMask &= ~kResortStates;
        // Emptying the cache forces the masks to be rebuilt for the new order, in which a slot may
        // stand for another state.
        m_CachedCount = 0;
    }
    if (m_CurveBindings.empty())
        return;
    // The fast path needs the blended states to fit in the cache; otherwise shares are worked out
    // afresh for each binding. With an empty cache no blended value is written.
    if (!CacheBlendStates())
        SampleStatesGeneral();
    else if (m_CachedCount != 0)
        SampleCachedStates();
    // Additive states read the targets back and add to them, so they must follow the blend; the
    // transforms are told last, when their values are final.
    ApplyAdditiveStates();
    NotifyBoundTransforms();
}

// Collects the blended states into the cache slots and gives each binding a mask of the slots that
// animate it. Returns false when the cache fills up with states still left in the list, even if
// those would not be blended; the caller then takes the general path.
bool Animation::CacheBlendStates()
{
    int count = 0;
    bool changed = false;
    for (size_t i = 0; i < m_AnimationStates.size(); i++)
    {
        AnimationState* state = m_AnimationStates[i];
        if (!IsBlendedState(*state))
            continue;
        if (m_BlendCache[count] != state)
            changed = true;
        m_BlendCache[count++] = state;
        if (count == kBlendCacheSize)
        {
            if (i + 1 < m_AnimationStates.size())
                return false;
            break;
        }
    }
    // The same states in the same slots mean that the masks still hold, which spares the walk over
    // the bindings.
    if (!changed && count == m_CachedCount)
        return true;
    m_CachedCount = count;
    for (size_t b = 0; b < m_CurveBindings.size(); b++)
    {
        // Bit l stands for cache slot l: if slots 0 and 2 have a curve for the binding, the mask
        // is 1 + 4 = 5. The cache must therefore not outgrow the 32 bits.
        uint32_t mask = 0;
        for (int l = 0; l < count; l++)
            if (HasCurve(*m_BlendCache[l], int(b)))
                mask |= 1u << l;
        m_CurveBindings[b].stateMask = mask;
    }
    return true;
}

// Adds up the contributing states' values times their shares and writes the result to the
// binding's target; with no contributor the target keeps its value. The index is the binding's
// position, which is also its slot in each state's curve table. lastOwner carries over from call
// to call, so that an owner with several bindings in a row is notified once.
void Animation::WriteBlendedValue(CurveBinding& binding, AnimationState* const* states, const float* shares, int count,
                                  int index, Object*& lastOwner, bool general)
{
    const uint32_t kind = GetBindingKind(binding.kind);
    // In the cached pass the states are the slots with the binding's mask bit; in the general pass
    // those whose share counts.
    auto takes = [&](int l) {
        return general ? shares[l] > kWeightEpsilon : (binding.stateMask & (1u << l)) != 0;
    };
    bool any = false;
    if (kind == kBindTransformRotation)
    {
        Quaternionf sum(0.0f, 0.0f, 0.0f, 0.0f);
        for (int l = 0; l < count; l++)
        {
            if (!takes(l))
                continue;
            Quaternionf q = EvaluateRotation(*states[l], index);
            // Opposite signs of the same rotation would cancel: q and -q at 0.5 each add up to
            // zero. The first contributor meets a zero sum, so its dot product is 0 and it is
            // taken as it is.
            if (Dot(q, sum) < 0.0f)
                q = q * -1.0f;
            sum = sum + q * shares[l];
            any = true;
        }
        // A weighted sum of unit quaternions is in general shorter than one, so it is normalised
        // before it is written.
        if (any)
            *static_cast<Quaternionf*>(binding.target) = QuaternionNormalizeSafe(sum);
        return;
    }
    if (kind == kBindTransformPosition || kind == kBindTransformScale)
    {
        Vector3f sum(0.0f, 0.0f, 0.0f);
        for (int l = 0; l < count; l++)
        {
            if (!takes(l))
                continue;
            sum = sum + EvaluateVector(*states[l], index) * shares[l];
            any = true;
        }
        if (!any)
            return;
        *static_cast<Vector3f*>(binding.target) = sum;
        // The scale was written straight into the transform's memory, so the transform has to work
        // out its scale mode again.
        if (kind == kBindTransformScale)
            static_cast<Transform*>(binding.owner)->UpdateScaleMode();
        return;
    }
    // Nothing is divided by the total share: values 2 and 6 with shares 0.25 and 0.75 give 0.5 +
    // 4.5 = 5.
    float value = 0.0f;
    for (int l = 0; l < count; l++)
    {
        if (!takes(l))
            continue;
        value += EvaluateFloat(*states[l], index) * shares[l];
        any = true;
    }
    if (!any)
        return;
    if (kind == kBindFloat || kind == kBindBool)
    {
        // The address is resolved at each write, and a binding that cannot be resolved is skipped.
        void* address = ResolveBindingTarget(binding);
        if (address == nullptr)
            return;
        if (kind == kBindFloat)
            memcpy(address, &value, sizeof(value));
        else
            *static_cast<uint8_t*>(address) = std::fabs(value) > 0.001f ? 1 : 0;
        // The previous owner is notified when the first write to another owner comes along. For
        // bindings of A, A and B, A hears of it at B's write and B after the caller's loop.
        // Bindings of one owner should lie side by side, or it is notified more than once.
        if (lastOwner != binding.owner)
        {
            if (lastOwner != nullptr)
                lastOwner->AfterLoad(kAfterLoadDefault);
            lastOwner = binding.owner;
        }
    }
    else if (kind >= kBindMaterialFloat && kind <= kBindMaterialScaleOffset)
    {
        // For material kinds the target is no pointer: it holds an index into m_MaterialBindings.
        const MaterialBinding& material = m_MaterialBindings[size_t(intptr_t(binding.target))];
        WriteMaterialValue(*material.renderer, material.materialIndex, binding.kind, value);
    }
}

void Animation::SampleCachedStates()
{
    float shares[kBlendCacheSize];
    // Zero can stand for no mask yet, because bindings with an empty mask are skipped before the
    // comparison.
    uint32_t lastMask = 0;
    Object* lastOwner = nullptr;
    for (size_t b = 0; b < m_CurveBindings.size(); b++)
    {
        CurveBinding& binding = m_CurveBindings[b];
        if (binding.stateMask == 0)
            continue;
        // Shares depend on which slots take part, so neighbouring bindings with equal masks reuse
        // them.
        if (binding.stateMask != lastMask)
        {
            ComputeLayerWeightsCached(m_BlendCache, m_CachedCount, binding.stateMask, shares);
            lastMask = binding.stateMask;
        }
        WriteBlendedValue(binding, m_BlendCache, shares, m_CachedCount, int(b), lastOwner, false);
    }
    // The write loop notifies an owner only when the next one turns up, so the last owner is still
    // waiting.
    if (lastOwner != nullptr)
        lastOwner->AfterLoad(kAfterLoadDefault);
}

void Animation::SampleStatesGeneral()
{
    const int count = int(m_AnimationStates.size());
    ScratchArray<float> shares{size_t(count)};
    Object* lastOwner = nullptr;
    for (size_t b = 0; b < m_CurveBindings.size(); b++)
    {
        // The masks may be out of date on this path, so the shares are computed per binding and
        // the share itself decides who contributes.
        ComputeLayerWeights(m_AnimationStates.data(), count, int(b), shares.get());
        WriteBlendedValue(m_CurveBindings[b], m_AnimationStates.data(), shares.get(), count, int(b), lastOwner, true);
    }
    if (lastOwner != nullptr)
        lastOwner->AfterLoad(kAfterLoadDefault);
}

// Adds each additive state's change since its curve's first key, scaled by its weight, to the
// values already in the targets. This covers transform bindings only; floats, bools and material
// values are left alone.
void Animation::ApplyAdditiveStates()
{
    ScratchArray<AnimationState*> additive(m_AnimationStates.size());
    int count = 0;
    for (AnimationState* state : m_AnimationStates)
        if (state->GetBlendMode() == AnimationState::kAdditive && state->GetClip() != nullptr && state->GetEnabled() &&
            state->GetWeight() > kWeightEpsilon)
            additive[size_t(count++)] = state;
    if (count == 0)
        return;
    for (size_t b = 0; b < m_CurveBindings.size(); b++)
    {
        CurveBinding& binding = m_CurveBindings[b];
        const uint32_t kind = GetBindingKind(binding.kind);
        // The range test relies on rotation being the lowest and scale the highest of the
        // transform kinds.
        if (kind < kBindTransformRotation || kind > kBindTransformScale)
            continue;
        const int index = int(b);
        bool any = false;
        if (kind == kBindTransformRotation)
        {
            Quaternionf sum = *static_cast<Quaternionf*>(binding.target);
            for (int i = 0; i < count; i++)
            {
                AnimationState& state = *additive[size_t(i)];
                if (!HasCurve(state, index))
                    continue;
                AnimationCurveQuat& curve = *static_cast<AnimationCurveQuat*>(state.GetCurveTable()[index]);
                const float weight = std::clamp(state.GetWeight(), 0.0f, 1.0f);
                const Quaternionf first = curve.GetKey(0).value;
                // This is the rotation from the first key to the current one, so a state standing
                // at its first key adds nothing. The curve must have a key.
                const Quaternionf delta = QuaternionMultiply(Conjugate(first), curve.EvaluateClamp(state.GetWrappedTime()));
                // The weight blends from no rotation to the full delta. Quaternion products depend
                // on their order, so the order of the states can affect the result.
                sum = QuaternionMultiply(sum, QuaternionLerp(Quaternionf(0.0f, 0.0f, 0.0f, 1.0f), delta, weight));
                any = true;
            }
            if (any)
                *static_cast<Quaternionf*>(binding.target) = QuaternionNormalizeSafe(sum);
            continue;
        }
        Vector3f sum = *static_cast<Vector3f*>(binding.target);
        for (int i = 0; i < count; i++)
        {
            AnimationState& state = *additive[size_t(i)];
            if (!HasCurve(state, index))
                continue;
            AnimationCurveVec3& curve = *static_cast<AnimationCurveVec3*>(state.GetCurveTable()[index]);
            const float weight = std::clamp(state.GetWeight(), 0.0f, 1.0f);
            // With a target of 5, a first key of 2, a current value of 4 and weight 0.5, the
            // result is 5 + (4 - 2) * 0.5 = 6.
            sum = sum + (curve.EvaluateClamp(state.GetWrappedTime()) - curve.GetKey(0).value) * weight;
            any = true;
        }
        if (!any)
            continue;
        *static_cast<Vector3f*>(binding.target) = sum;
        if (kind == kBindTransformScale)
            static_cast<Transform*>(binding.owner)->UpdateScaleMode();
    }
}

void Animation::NotifyBoundTransforms()
{
    // The list size is read again on each pass below, so a list cleared by a receiver ends the
    // loop; held iterators would be left dangling.
    const int mask = m_NotifyMask | (m_AnimatePhysics ? Transform::kAnimatePhysics : 0);
    // A receiver may destroy a bound transform, which clears the bindings and the list.
    for (size_t i = 0; i < m_BoundTransforms.size(); i++)
        m_BoundTransforms[i]->SendTransformChanged(mask);
}
