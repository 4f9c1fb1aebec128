/*
 * Merges single-component float curves into vector and rotation curves, and keeps the signs of
 * rotation keys consistent. A merged curve has one list of key times for all components, so
 * SetCurveComponent first adds the key times the target lacks and then overwrites just the one
 * component. Components can therefore be set one after another, each with its own key times.
 */
#include "Runtime/Animation/AnimationClipCurves.h"

#include <cmath>

namespace
{
// Two key times closer than this are the same key when curves are merged.
const float kSameKeyTime = 2e-6f;
} // namespace

template<class T>
void SetCurveComponent(AnimationCurve<T>& target, AnimationCurveFloat& source, int component)
{
    typedef CurveValueTraits<T> Traits;
    typedef typename AnimationCurve<T>::Key Key;

    // The components share one pair of wrap modes, and component 0 decides it; setting another
    // component leaves the modes alone.
    if (component == 0)
    {
        target.SetPreWrapMode(source.GetPreWrapMode());
        target.SetPostWrapMode(source.GetPostWrapMode());
    }

    typename AnimationCurve<T>::Keyframes& keys = target.GetKeys();
    const int sourceCount = source.GetKeyCount();
    if (!keys.empty())
    {
        // Every source key time becomes a key of the target, lying on its current curve.
        int hint = 0;
        for (int i = 0; i < sourceCount; i++)
        {
            const float time = source.GetKey(i).time;
            if (target.GetKeyCount() < 2)
            {
                // A single key has no segment to evaluate, so its value is held constant at the
                // new time.
                Key copy = keys[0];
                copy.time = time;
                target.AddKey(copy);
                hint = 0;
                continue;
            }
            hint = target.FindSegmentWithHint(hint, time);
            // Only a time missing at both segment ends adds a key: target keys at 0 and 1 with
            // source keys at 0, 0.5 and 1 gain just 0.5. The hint restarts because the insertion
            // shifts the segment indices.
            if (std::fabs(time - keys[size_t(hint)].time) >= kSameKeyTime &&
                std::fabs(time - keys[size_t(hint + 1)].time) >= kSameKeyTime)
            {
                target.AddKey(target.KeyAt(hint, time));
                hint = 0;
            }
        }

        // Then the component takes the source's value and slopes at every target key.
        int sourceHint = 0;
        for (size_t i = 0; i < keys.size(); i++)
        {
            Key& key = keys[i];
            AnimationCurveFloat::Key taken(key.time, 0.0f);
            // Without a segment the source counts as constant: the value of its single key, or 0
            // if it has none.
            if (sourceCount < 2)
            {
                if (sourceCount == 1)
                    taken.value = source.GetKey(0).value;
            }
            else
            {
                sourceHint = source.FindSegmentWithHint(sourceHint, key.time);
                const AnimationCurveFloat::Key& left = source.GetKey(sourceHint);
                const AnimationCurveFloat::Key& right = source.GetKey(sourceHint + 1);
                // At a source key the key itself is taken, which preserves its separate in and out
                // slopes.
                if (std::fabs(key.time - left.time) < kSameKeyTime)
                    taken = left;
                else if (std::fabs(key.time - right.time) < kSameKeyTime)
                    taken = right;
                else
                    taken = source.KeyAt(sourceHint, key.time);
            }
            Traits::Component(key.value, component) = taken.value;
            Traits::Component(key.inSlope, component) = taken.inSlope;
            Traits::Component(key.outSlope, component) = taken.outSlope;
        }
    }
    else
    {
        keys.reserve(size_t(sourceCount));
        for (int i = 0; i < sourceCount; i++)
        {
            const AnimationCurveFloat::Key& from = source.GetKey(i);
            // The other components start at Traits::Zero() and are filled in by later calls
            // through the merge above.
            Key key(from.time, Traits::Zero());
            Traits::Component(key.value, component) = from.value;
            Traits::Component(key.inSlope, component) = from.inSlope;
            Traits::Component(key.outSlope, component) = from.outSlope;
            keys.push_back(key);
        }
    }
    // The keys were written directly through GetKeys, so anything cached from the old ones must be
    // dropped.
    target.InvalidateCache();
}

void QuaternionCurve::SetComponent(AnimationCurveFloat& source, int component)
{
    SetCurveComponent(curve, source, component);
}

void Vector3Curve::SetComponent(AnimationCurveFloat& source, int component)
{
    SetCurveComponent(curve, source, component);
}

void EnsureQuaternionContinuity(AnimationCurveQuat& curve)
{
    const int n = curve.GetKeyCount();
    if (n < 2)
        return;
    AnimationCurveQuat::Keyframes& keys = curve.GetKeys();
    // q and -q are the same rotation, but interpolating between them takes the long way round.
    // Starting from the last key aligns the first with it for looping: a, a, -a becomes -a, -a,
    // -a.
    Quaternionf previous = keys[size_t(n - 1)].value;
    for (int i = 0; i < n; i++)
    {
        Quaternionf& value = keys[size_t(i)].value;
        if (Dot(previous, value) < 0.0f)
            value = -value;
        previous = value;
    }
    // Slopes depend on neighbouring keys, so they are recomputed only after all signs are settled.
    for (int i = 0; i < n; i++)
        curve.RecalculateSplineSlope(i, 0.0f);
}

// The template is defined in a .cpp, so each value type used elsewhere needs an explicit
// instantiation here.
template void SetCurveComponent<Vector3f>(AnimationCurveVec3&, AnimationCurveFloat&, int);
template void SetCurveComponent<Quaternionf>(AnimationCurveQuat&, AnimationCurveFloat&, int);
