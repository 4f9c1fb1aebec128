/*
 * Stores keyframes in time order and samples them as piecewise cubic Hermite curves, for float,
 * Vector3f and Quaternionf alike. Evaluate and EvaluateClamp first try the segment polynomial in
 * their own cache; on a miss they locate the two surrounding keys, starting from the cached index,
 * and rebuild the polynomial. The exception is ping-pong wrapping, which samples the keys
 * directly. Binary searches need the keys sorted by time, and a cache hit never looks at the keys,
 * so every edit has to be followed by InvalidateCache before the next evaluation. Infinite slopes
 * mark steps and are filtered out of the cubic arithmetic, where they would produce NaN.
 */
#include "Runtime/Animation/AnimationCurve.h"

#include <algorithm>
#include <cmath>

#include "Runtime/Math/FloatConversion.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/Word.h"

namespace
{
// Only positive infinity counts as a step; negative infinity does not match.
bool IsStepSlope(float slope) { return slope == kInfinity; }

// Which components of the segment from left to right are stepped: per component for float and
// Vector3f, all of them for a quaternion when any of its eight slope components steps.
template<class T>
void FindSteppedComponents(const Keyframe<T>& left, const Keyframe<T>& right, bool (&stepped)[4])
{
    typedef CurveValueTraits<T> Traits;
    bool any = false;
    // Entries of stepped beyond kComponents stay unwritten, so callers must loop over kComponents
    // too.
    for (int c = 0; c < Traits::kComponents; c++)
    {
        stepped[c] = IsStepSlope(Traits::Component(left.outSlope, c)) || IsStepSlope(Traits::Component(right.inSlope, c));
        any = any || stepped[c];
    }
    if (!Traits::kStepsPerComponent && any)
        for (int c = 0; c < Traits::kComponents; c++)
            stepped[c] = true;
}

// The value left to right that the step rule gives at one time: stepped components keep the left
// key's value.
template<class T>
T ApplyStep(const T& smooth, const Keyframe<T>& left, const bool (&stepped)[4])
{
    typedef CurveValueTraits<T> Traits;
    T result = smooth;
    for (int c = 0; c < Traits::kComponents; c++)
        if (stepped[c])
            Traits::Component(result, c) = Traits::Component(left.value, c);
    return result;
}
} // namespace

// Each component divided by b (quaternions have no division operator).
template<class T>
T DivideComponents(const T& a, float b)
{
    typedef CurveValueTraits<T> Traits;
    T result = a;
    for (int c = 0; c < Traits::kComponents; c++)
        Traits::Component(result, c) = Traits::Component(a, c) / b;
    return result;
}

template<class T>
T SafeDivide(const T& a, float b)
{
    // A positive difference over zero time would give +infinity, which IsStepSlope reads as a
    // step. Very short or NaN lengths therefore yield a zero slope.
    if (std::fabs(b) > 0.00001f)
        return DivideComponents(a, b);
    return CurveValueTraits<T>::Zero();
}

// A zero-length range has nothing to wrap over: every time maps onto its one point.
float Repeat(float t, float begin, float end)
{
    const float length = end - begin;
    if (length == 0.0f)
        return begin;
    const float x = t - begin;
    // Using floor rather than truncation keeps times before begin inside the range: with begin 0
    // and end 2, t = -0.5 gives floor(-0.25) = -1 and so 1.5. A t equal to end maps to begin.
    return begin + (x - length * std::floor(x / length));
}

float PingPong(float t, float begin, float end)
{
    const float length = end - begin;
    if (length == 0.0f)
        return begin;
    const float x = t - begin;
    const float twice = length * 2.0f;
    // The time is reduced to a there-and-back lap of twice the length, then folded at its middle.
    // With range 0 to 2, t = 3.5 gives 3.5 - 2 = 1.5 past the fold, so the result is 2 - 1.5 =
    // 0.5.
    return begin + (length - std::fabs(x - twice * std::floor(x / twice) - length));
}

// Here s runs from 0 to 1 across the segment, and m0 and m1 must already be multiplied by the
// segment's duration. At s = 0.5 the weights are 0.5, 0.125, -0.125 and 0.5, so equal tangents
// cancel and the result is the midpoint of p0 and p1.
template<class T>
T HermiteInterpolate(float s, const T& p0, const T& m0, const T& m1, const T& p1)
{
    const float s2 = s * s;
    const float s3 = s2 * s;
    const float a = 2.0f * s3 - 3.0f * s2 + 1.0f;
    const float b = s3 - 2.0f * s2 + s;
    const float c = s3 - s2;
    const float d = 3.0f * s2 - 2.0f * s3;
    return a * p0 + b * m0 + c * m1 + d * p1;
}

// Differentiates HermiteInterpolate with respect to s, not time; KeyAt divides by the segment's
// duration to get a slope. At s = 0 only m0 remains, at s = 1 only m1.
template<class T>
T HermiteDerivative(float s, const T& p0, const T& m0, const T& m1, const T& p1)
{
    const float s2 = s * s;
    const float a = 6.0f * s2 - 6.0f * s;
    const float b = 3.0f * s2 - 4.0f * s + 1.0f;
    const float c = 3.0f * s2 - 2.0f * s;
    const float d = 6.0f * s - 6.0f * s2;
    return a * p0 + b * m0 + c * m1 + d * p1;
}

template<class T>
T AnimationCurve<T>::EvaluateCache(const CurveCache<T>& cache, float t)
{
    // The time is relative to the cached start, which includes any loop offset, so t is passed
    // unwrapped.
    const float d = t - cache.time;
    return ((cache.coeff[0] * d + cache.coeff[1]) * d + cache.coeff[2]) * d + cache.coeff[3];
}

// Leaves cache.index alone, so the search hint from the last real segment survives a spell outside
// the keys.
template<class T>
void AnimationCurve<T>::SetConstantCache(CurveCache<T>& cache, float begin, float end, const T& value) const
{
    cache.time = begin;
    cache.timeEnd = end;
    cache.coeff[0] = cache.coeff[1] = cache.coeff[2] = CurveValueTraits<T>::Zero();
    cache.coeff[3] = value;
}

// Finds the segment with left.time <= t < right.time, so a time exactly on a key selects the
// segment that starts there. Up to three segments on either side of the cached index are tried
// before the binary search. On the last key, left and right are both that key.
template<class T>
void AnimationCurve<T>::FindIndexForSampling(const CurveCache<T>& cache, float t, int& left, int& right) const
{
    const int n = int(m_Curve.size());
    const int h = cache.index;
    if (h >= 0 && h < n)
    {
        if (m_Curve[size_t(h)].time < t)
        {
            for (int i = 0; i < 3; i++)
            {
                // Times ascend, so the first later key beyond t closes the segment. With hint 2
                // and t between keys 3 and 4, i = 0 fails and i = 1 gives left 3, right 4.
                if (h + i + 1 < n && t < m_Curve[size_t(h + i + 1)].time)
                {
                    left = h + i;
                    right = std::min(h + i + 1, n - 1);
                    return;
                }
            }
        }
        else
        {
            for (int i = 0; i < 3; i++)
            {
                if (h - i >= 0 && m_Curve[size_t(h - i)].time <= t)
                {
                    left = h - i;
                    right = std::min(h - i + 1, n - 1);
                    return;
                }
            }
        }
    }
    const Key* found = std::upper_bound(m_Curve.begin(), m_Curve.end(), t,
                                        [](float time, const Key& key) { return time < key.time; });
    const int j = int(found - m_Curve.begin());
    // Callers pass a time inside the keys; the clamp keeps anything else (NaN) on a real segment.
    left = std::max(j - 1, 0);
    right = std::min(j, n - 1);
}

template<class T>
void AnimationCurve<T>::CalculateCacheData(CurveCache<T>& cache, int left, int right, float offset) const
{
    const Key& l = m_Curve[size_t(left)];
    const Key& r = m_Curve[size_t(right)];
    cache.index = left;
    // The offset moves the segment to the lap being played: for keys at 0 and 2 sampled at t = 5,
    // the wrapped time is 1 and the offset 4, so the cubic is valid from 4 to 6 and later times in
    // that lap hit the cache.
    cache.time = l.time + offset;
    cache.timeEnd = r.time + offset;

    // The floor avoids dividing by zero when left and right are the same key. The value difference
    // is then zero and the sample lies at the segment's start, so the key's own value comes out.
    float dx = r.time - l.time;
    if (dx < 0.0001f)
        dx = 0.0001f;
    const T dy = r.value - l.value;
    const T m1 = l.outSlope;
    const T m2 = r.inSlope;
    const T d1 = dx * m1;
    const T d2 = dx * m2;
    // Holds 1 / dx², not a length. For dx = 2, values 0 to 4 and flat slopes it is 0.25, giving
    // coefficients -1, 3, 0, 0: the curve passes 2 at d = 1 and reaches 4 at d = 2.
    const float length = 1.0f / (dx * dx);
    cache.coeff[0] = DivideComponents((d1 + d2 - dy - dy) * length, dx);
    cache.coeff[1] = (dy + dy + dy - d1 - d1 - d2) * length;
    cache.coeff[2] = m1;
    cache.coeff[3] = l.value;

    typedef CurveValueTraits<T> Traits;
    bool stepped[4];
    FindSteppedComponents(l, r, stepped);
    // Infinite slopes have left infinities or NaN in the first three coefficients. Clearing them
    // leaves coeff[3], the left key's value, as a constant.
    for (int c = 0; c < Traits::kComponents; c++)
    {
        if (!stepped[c])
            continue;
        for (int i = 0; i < 3; i++)
            Traits::Component(cache.coeff[i], c) = 0.0f;
    }
}

template<class T>
T AnimationCurve<T>::Evaluate(float t)
{
    // An invalidated cache starts at infinity, so this test fails for every t.
    if (m_Cache.time <= t && t < m_Cache.timeEnd)
        return EvaluateCache(m_Cache, t);

    const size_t n = m_Curve.size();
    if (n == 0)
        return CurveValueTraits<T>::Zero();
    if (n == 1)
        return m_Curve[0].value;

    const float begin = m_Curve[0].time;
    const float end = m_Curve[n - 1].time;
    int left, right;
    // The end time itself is handled here, so under repeat wrapping the curve already shows its
    // first key's value at t == end.
    if (t >= end)
    {
        if (m_PostInfinity == kCurveWrapClamp)
            SetConstantCache(m_Cache, end, kInfinity, m_Curve[n - 1].value);
        else if (m_PostInfinity == kCurveWrapRepeat)
        {
            const float wrapped = Repeat(t, begin, end);
            FindIndexForSampling(m_Cache, wrapped, left, right);
            CalculateCacheData(m_Cache, left, right, t - wrapped);
        }
        else
            return EvaluateWithoutCache(t);
    }
    else if (t < begin)
    {
        // The constant is cached from 1000 before t up to the first key, so sampling further back
        // misses the cache only after passing that margin.
        if (m_PreInfinity == kCurveWrapClamp)
            SetConstantCache(m_Cache, t - 1000.0f, begin, m_Curve[0].value);
        else if (m_PreInfinity == kCurveWrapRepeat)
        {
            const float wrapped = Repeat(t, begin, end);
            FindIndexForSampling(m_Cache, wrapped, left, right);
            CalculateCacheData(m_Cache, left, right, t - wrapped);
        }
        else
            return EvaluateWithoutCache(t);
    }
    else
    {
        FindIndexForSampling(m_Cache, t, left, right);
        CalculateCacheData(m_Cache, left, right, 0.0f);
    }
    return EvaluateCache(m_Cache, t);
}

// Ignores both wrap codes and holds the end values outside the keys. Its separate cache means that
// mixing calls with Evaluate does not evict either one's segment.
template<class T>
T AnimationCurve<T>::EvaluateClamp(float t)
{
    if (!(m_ClampCache.time <= t && t < m_ClampCache.timeEnd))
    {
        Assert(!m_Curve.empty());
        if (m_Curve.empty())
            return CurveValueTraits<T>::Zero();
        const size_t n = m_Curve.size();
        const float begin = m_Curve[0].time;
        const float end = m_Curve[n - 1].time;
        // Unlike Evaluate, a time equal to the last key goes through the segment search, which
        // returns that key for both sides.
        if (t > end)
            SetConstantCache(m_ClampCache, end, kInfinity, m_Curve[n - 1].value);
        else if (t < begin)
            SetConstantCache(m_ClampCache, t - 1000.0f, begin, m_Curve[0].value);
        else
        {
            int left, right;
            FindIndexForSampling(m_ClampCache, t, left, right);
            CalculateCacheData(m_ClampCache, left, right, 0.0f);
        }
    }
    return EvaluateCache(m_ClampCache, t);
}

// Needs at least one key. Times from the first to the last key, both included, pass through
// unchanged; outside them, any code other than clamp or ping-pong repeats.
template<class T>
float AnimationCurve<T>::WrapCurveTime(float t) const
{
    const float begin = m_Curve[0].time;
    const float end = m_Curve[m_Curve.size() - 1].time;
    if (t < begin)
    {
        if (m_PreInfinity == kCurveWrapClamp)
            return begin;
        if (m_PreInfinity == kCurveWrapPingPong)
            return PingPong(t, begin, end);
        return Repeat(t, begin, end);
    }
    if (t > end)
    {
        if (m_PostInfinity == kCurveWrapClamp)
            return end;
        if (m_PostInfinity == kCurveWrapPingPong)
            return PingPong(t, begin, end);
        return Repeat(t, begin, end);
    }
    return t;
}

// Ping-pong laps alternate direction, which a cached cubic shifted by an offset cannot represent.
// m_Cache serves only as a search hint here and is not updated.
template<class T>
T AnimationCurve<T>::EvaluateWithoutCache(float t)
{
    const float wrapped = WrapCurveTime(t);
    int left, right;
    FindIndexForSampling(m_Cache, wrapped, left, right);
    const Key& l = m_Curve[size_t(left)];
    const Key& r = m_Curve[size_t(right)];
    const float dx = r.time - l.time;
    float s = 0.0f;
    T m0 = CurveValueTraits<T>::Zero();
    T m1 = CurveValueTraits<T>::Zero();
    // When both sides are the same key, s and the tangents stay zero and the interpolation returns
    // the key's value.
    if (dx != 0.0f)
    {
        s = (wrapped - l.time) / dx;
        m0 = l.outSlope * dx;
        m1 = r.inSlope * dx;
    }
    // ApplyStep must come after the interpolation, because it overwrites the NaN or infinite
    // components that step slopes cause there.
    bool stepped[4];
    FindSteppedComponents(l, r, stepped);
    return ApplyStep(HermiteInterpolate(s, l.value, m0, m1, r.value), l, stepped);
}

template<class T>
void AnimationCurve<T>::GetRange(float& begin, float& end) const
{
    if (m_Curve.empty())
    {
        // The inverted range makes FindSegment's inside test fail for every time, so an empty
        // curve needs no separate check there.
        begin = kInfinity;
        end = -kInfinity;
        return;
    }
    begin = m_Curve[0].time;
    end = m_Curve[m_Curve.size() - 1].time;
}

template<class T>
int AnimationCurve<T>::AddKey(const Key& key)
{
    InvalidateCache();
    const Key* found = std::lower_bound(m_Curve.begin(), m_Curve.end(), key.time,
                                        [](const Key& k, float time) { return k.time < time; });
    // Only an exactly equal time is refused; keys may lie arbitrarily close together.
    if (found != m_Curve.end() && found->time == key.time)
        return -1;
    // The position is taken as an index before inserting, since the insertion may move the storage
    // that found points into.
    const size_t index = size_t(found - m_Curve.begin());
    m_Curve.insert(index, key);
    return int(index);
}

template<class T>
int AnimationCurve<T>::AddKeyTimeValue(float time, const T& value)
{
    const int index = AddKey(Key(time, value));
    if (index == -1)
        return -1;
    // Smoothing overwrites both slopes of each neighbour, so a step stored on one of them is lost.
    if (index > 0)
        SmoothTangents(index - 1, 0.0f);
    SmoothTangents(index, 0.0f);
    if (index + 1 < GetKeyCount())
        SmoothTangents(index + 1, 0.0f);
    return index;
}

template<class T>
int AnimationCurve<T>::MoveKey(int index, const Key& movedKey)
{
    // The key is copied and removed before the time check, so its own old time never counts as
    // taken.
    const Key old = m_Curve[size_t(index)];
    RemoveKeys(index, index + 1);

    Key key = movedKey;
    const int segment = FindSegment(key.time);
    if (segment >= 0)
    {
        // A time next to a remaining key keeps the moved key where it was.
        const int n = GetKeyCount();
        // These are the remaining keys around the new time, plus the last one. With keys at 0, 1,
        // 2 and 3, moving key 1 to 1.999995 falls within 0.00001 of key 2, so it stays at time 1
        // but takes the new value and slopes.
        const int candidates[4] = {segment - 1, segment, segment + 1, n - 1};
        for (int candidate : candidates)
        {
            if (candidate < 0 || candidate >= n)
                continue;
            if (std::fabs(m_Curve[size_t(candidate)].time - key.time) < 0.00001f)
            {
                key.time = old.time;
                break;
            }
        }
    }
    const int result = AddKey(key);
    if (result == -1)
    {
        // The time is taken: put the key back as it was.
        m_Curve.insert(size_t(index), old);
        InvalidateCache();
    }
    return result;
}

template<class T>
void AnimationCurve<T>::RemoveKeys(int first, int last)
{
    InvalidateCache();
    m_Curve.erase(size_t(first), size_t(last));
}

// The keys must already be in ascending time order; nothing here sorts them, and every search
// relies on it.
template<class T>
void AnimationCurve<T>::Assign(const Key* first, const Key* last)
{
    m_Curve.assign(first, last);
    InvalidateCache();
}

template<class T>
void AnimationCurve<T>::RecalculateSplineSlope(int index, float weight)
{
    const int n = GetKeyCount();
    if (n < 2)
        return;
    Key* k = m_Curve.data();
    T slope = CurveValueTraits<T>::Zero();
    // The end keys have one neighbour, so they take that segment's slope and ignore weight.
    if (index == 0)
        slope = DivideComponents(k[1].value - k[0].value, k[1].time - k[0].time);
    else if (index == n - 1)
        slope = DivideComponents(k[n - 1].value - k[n - 2].value, k[n - 1].time - k[n - 2].time);
    else
    {
        const T left = SafeDivide(k[index].value - k[index - 1].value, k[index].time - k[index - 1].time);
        const T right = SafeDivide(k[index + 1].value - k[index].value, k[index + 1].time - k[index].time);
        // With left slope 1, right slope 3 and weight 0.5, this gives 0.75 + 0.75 = 1.5.
        slope = left * (weight + 1.0f) * 0.5f + right * (1.0f - weight) * 0.5f;
    }
    k[index].inSlope = slope;
    k[index].outSlope = slope;
    InvalidateCache();
}

template<class T>
void AnimationCurve<T>::RecalculateSplineSlopeLoop(int index, float weight)
{
    const int n = GetKeyCount();
    if (n < 2)
        return;
    Key* k = m_Curve.data();
    int next = index + 1;
    int previous;
    if (index != 0)
    {
        previous = index - 1;
        if (index + 1 == n)
            next = 1;
    }
    else
        previous = n - 2;
    // With just two keys, one of the neighbours is the key itself; SafeDivide then returns zero
    // for that side.
    const T right = SafeDivide(k[next].value - k[index].value, k[next].time - k[index].time);
    const T left = SafeDivide(k[index].value - k[previous].value, k[index].time - k[previous].time);
    const T slope = right * (1.0f - weight) * 0.5f + left * (1.0f + weight) * 0.5f;
    k[index].inSlope = slope;
    k[index].outSlope = slope;
    InvalidateCache();
}

template<class T>
int AnimationCurve<T>::FindSegment(float t) const
{
    float begin, end;
    GetRange(begin, end);
    if (!(begin < t && t < end))
        return -1;
    const Key* found = std::lower_bound(m_Curve.begin(), m_Curve.end(), t,
                                        [](const Key& k, float time) { return k.time < time; });
    const int j = int(found - m_Curve.begin());
    // A time exactly on an inner key belongs to the segment ending there, unlike in
    // FindIndexForSampling. The inside test above guarantees two keys, so the upper bound is not
    // negative.
    return std::clamp(j - 1, 0, GetKeyCount() - 2);
}

template<class T>
int AnimationCurve<T>::FindSegmentWithHint(int hint, float t) const
{
    const int n = GetKeyCount();
    const int h = hint;
    if (h >= 0 && h < n)
    {
        if (m_Curve[size_t(h)].time < t)
        {
            // The forward scan runs only when all three following keys exist; near the end of the
            // curve the binary search takes over.
            if (h + 3 < n)
                for (int i = 0; i < 3; i++)
                    if (t < m_Curve[size_t(h + i + 1)].time)
                        return h + i;
        }
        else if (h - 3 >= 0)
        {
            for (int i = 0; i < 3; i++)
                if (m_Curve[size_t(h - i - 1)].time < t)
                    return h - i - 1;
        }
    }
    const Key* found = std::lower_bound(m_Curve.begin(), m_Curve.end(), t,
                                        [](const Key& k, float time) { return k.time < time; });
    const int j = int(found - m_Curve.begin());
    // Times outside the keys land on the first or last segment. With fewer than two keys the
    // result is 0, which is not a segment KeyAt can use.
    return std::clamp(j - 1, 0, std::max(n - 2, 0));
}

// Requires a key at segment + 1. Times outside the segment by more than a small tolerance give a
// flat key with the nearer end's value.
template<class T>
typename AnimationCurve<T>::Key AnimationCurve<T>::KeyAt(int segment, float t) const
{
    typedef CurveValueTraits<T> Traits;
    const Key& l = m_Curve[size_t(segment)];
    const Key& r = m_Curve[size_t(segment + 1)];
    const float dx = r.time - l.time;
    const float u = (t - l.time) / dx;
    if (u < -0.00001f)
        return Key(t, l.value);
    if (u > 1.00001f)
        return Key(t, r.value);

    const T m0 = l.outSlope * dx;
    const T m1 = r.inSlope * dx;
    T slope = CurveValueTraits<T>::Zero();
    // The derivative is per unit of u, so dividing by dx turns it into a slope over time.
    // Extremely short segments take a fixed large finite slope instead, which is not mistaken for
    // a step.
    if (dx > 1.7453292e-7f)
        slope = DivideComponents(HermiteDerivative(u, l.value, m0, m1, r.value), dx);
    else
        for (int c = 0; c < Traits::kComponents; c++)
            Traits::Component(slope, c) = 5729578.0f;
    T value = HermiteInterpolate(u, l.value, m0, m1, r.value);

    bool stepped[4];
    FindSteppedComponents(l, r, stepped);
    // The new key carries the step on both sides, so the two halves stay stepped when it is
    // inserted into this segment.
    for (int c = 0; c < Traits::kComponents; c++)
        if (IsStepSlope(Traits::Component(l.outSlope, c)) || IsStepSlope(Traits::Component(r.inSlope, c)))
            Traits::Component(slope, c) = kInfinity;
    value = ApplyStep(value, l, stepped);
    return Key(t, value, slope, slope);
}

template<class T>
int AnimationCurve<T>::StoredWrapCode(int scriptValue)
{
    if (scriptValue == 2)
        return kCurveWrapRepeat;
    if (scriptValue == 4)
        return kCurveWrapPingPong;
    return kCurveWrapClamp;
}

// Not an exact inverse of StoredWrapCode: every clamping input reads back as 8, so setting 1
// stores kCurveWrapClamp and returns 8 here.
template<class T>
int AnimationCurve<T>::ScriptWrapMode(int storedCode)
{
    if (storedCode == kCurveWrapRepeat)
        return 2;
    if (storedCode == kCurveWrapPingPong)
        return 4;
    return 8;
}

template<class T>
int AnimationCurve<T>::SetPreWrapMode(int scriptValue)
{
    // The cache may hold a constant or a looped segment built under the old wrap code, so it has
    // to be dropped. The return value is the stored code, not the script value.
    m_PreInfinity = StoredWrapCode(scriptValue);
    InvalidateCache();
    return m_PreInfinity;
}

template<class T>
int AnimationCurve<T>::SetPostWrapMode(int scriptValue)
{
    m_PostInfinity = StoredWrapCode(scriptValue);
    InvalidateCache();
    return m_PostInfinity;
}

// The template bodies live in this source file, so other files can link only against the types
// instantiated here. A new value type needs its own lines here as well as a CurveValueTraits
// specialisation.
template float SafeDivide<float>(const float&, float);
template Vector3f SafeDivide<Vector3f>(const Vector3f&, float);
template Quaternionf SafeDivide<Quaternionf>(const Quaternionf&, float);
template float HermiteInterpolate<float>(float, const float&, const float&, const float&, const float&);
template Vector3f HermiteInterpolate<Vector3f>(float, const Vector3f&, const Vector3f&, const Vector3f&, const Vector3f&);
template Quaternionf HermiteInterpolate<Quaternionf>(float, const Quaternionf&, const Quaternionf&, const Quaternionf&,
                                                     const Quaternionf&);
template float HermiteDerivative<float>(float, const float&, const float&, const float&, const float&);
template Vector3f HermiteDerivative<Vector3f>(float, const Vector3f&, const Vector3f&, const Vector3f&, const Vector3f&);
template Quaternionf HermiteDerivative<Quaternionf>(float, const Quaternionf&, const Quaternionf&, const Quaternionf&,
                                                    const Quaternionf&);

// These match the extern template declarations in the header, which stop including files from
// instantiating the class themselves.
template class AnimationCurve<float>;
template class AnimationCurve<Vector3f>;
template class AnimationCurve<Quaternionf>;
