#pragma once
// Keyframed curves: between two neighbouring keys a cubic Hermite segment from the left key's
// value and out-slope to the right key's value and in-slope. One implementation serves float
// curves (scripts, audio roll-off, clip float curves), Vector3f curves (clip positions and
// scales) and Quaternionf curves (clip rotations, interpolated per component).
//
// A slope component of +infinity marks a stepped segment: the left key's value holds until the
// next key (per component for float and Vector3f; for quaternions any of the eight slope
// components steps the whole segment).
//
// Evaluation keeps the cubic of the last segment it used, so successive evaluations at nearby
// times cost four multiply-adds per component. Evaluate (wrapping) and EvaluateClamp (clip
// sampling) keep separate caches.

#include <cmath>
#include <cstdint>
#include <limits>

#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Serialize/SerializeTraits.h"
#include "Runtime/Utilities/dynamic_array.h"

template<class T>
struct Keyframe
{
    float time;
    T value;
    T inSlope;
    T outSlope;

    Keyframe() = default;
    // A key from a time and a value has flat slopes.
    Keyframe(float t, const T& v);
    Keyframe(float t, const T& v, const T& in, const T& out) : time(t), value(v), inSlope(in), outSlope(out) {}

    static const char* GetTypeString() { return "Keyframe"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(time, "time");
        transfer.Transfer(value, "value");
        transfer.Transfer(inSlope, "inSlope");
        transfer.Transfer(outSlope, "outSlope");
    }
};

// Keys are plain floats: arrays of them are read as one block, byte-swapped float by float.
template<class T>
struct SerializeTraits<Keyframe<T>> : SerializeTraitsFloatRecord<Keyframe<T>>
{
    static const char* GetTypeString(const Keyframe<T>*) { return "Keyframe"; }
    template<class TransferFunction>
    static void Transfer(Keyframe<T>& key, TransferFunction& transfer) { key.Transfer(transfer); }
};

// Component access shared by the value types of curves.
template<class T>
struct CurveValueTraits;

template<>
struct CurveValueTraits<float>
{
    static constexpr int kComponents = 1;
    static constexpr bool kStepsPerComponent = true;
    static float Zero() { return 0.0f; }
    static float& Component(float& v, int) { return v; }
    static float Component(const float& v, int) { return v; }
};

template<>
struct CurveValueTraits<Vector3f>
{
    static constexpr int kComponents = 3;
    static constexpr bool kStepsPerComponent = true;
    static Vector3f Zero() { return Vector3f(0.0f, 0.0f, 0.0f); }
    static float& Component(Vector3f& v, int c) { return v[c]; }
    static float Component(const Vector3f& v, int c) { return v[c]; }
};

template<>
struct CurveValueTraits<Quaternionf>
{
    static constexpr int kComponents = 4;
    static constexpr bool kStepsPerComponent = false;
    static Quaternionf Zero() { return Quaternionf(0.0f, 0.0f, 0.0f, 0.0f); }
    static float& Component(Quaternionf& v, int c) { return v[c]; }
    static float Component(const Quaternionf& v, int c) { return v[c]; }
};

template<class T>
inline Keyframe<T>::Keyframe(float t, const T& v)
    : time(t), value(v), inSlope(CurveValueTraits<T>::Zero()), outSlope(CurveValueTraits<T>::Zero())
{
}

// The cubic of one segment in evaluation time: value = ((c0·d + c1)·d + c2)·d + c3, d = t − time,
// valid for time <= t < timeEnd.
template<class T>
struct CurveCache
{
    int32_t index = 0;
    float time = std::numeric_limits<float>::infinity();
    float timeEnd = 0.0f;
    T coeff[4];

    CurveCache();
    // No time hits an invalidated cache; the search hint goes back to the first key.
    void Invalidate()
    {
        index = 0;
        time = std::numeric_limits<float>::infinity();
    }
};

template<class T>
inline CurveCache<T>::CurveCache()
{
    for (T& c : coeff)
        c = CurveValueTraits<T>::Zero();
}

// Stored wrap codes of a curve's two ends.
enum CurveWrapCode : int32_t
{
    kCurveWrapPingPong = 0,
    kCurveWrapRepeat = 1,
    kCurveWrapClamp = 2,
};

// a / b when |b| > 0.00001, else 0.
template<class T>
T SafeDivide(const T& a, float b);
float Repeat(float t, float begin, float end);
float PingPong(float t, float begin, float end);
template<class T>
T HermiteInterpolate(float s, const T& p0, const T& m0, const T& m1, const T& p1);
template<class T>
T HermiteDerivative(float s, const T& p0, const T& m0, const T& m1, const T& p1);

template<class T>
class AnimationCurve
{
public:
    typedef Keyframe<T> Key;
    typedef dynamic_array<Key> Keyframes;

    static const char* GetTypeString() { return "AnimationCurve"; }

    AnimationCurve() = default;

    // Wrapping evaluation (float curves): 0 without keys, the key's value with one key.
    T Evaluate(float t);
    // Clamping evaluation used by clip sampling; the curve must have at least one key.
    // Quaternions come out unnormalised.
    T EvaluateClamp(float t);

    void InvalidateCache()
    {
        m_Cache.Invalidate();
        m_ClampCache.Invalidate();
    }

    // (first key time, last key time); (+infinity, −infinity) without keys.
    void GetRange(float& begin, float& end) const;

    // Inserts in time order; −1 (nothing inserted) when a key already has that time.
    int AddKey(const Key& key);
    // Inserts a flat key and smooths it and its neighbours.
    int AddKeyTimeValue(float time, const T& value);
    // Replaces the key at index; −1 when the new time is taken, leaving the curve as it was.
    int MoveKey(int index, const Key& key);
    // Removes the keys of [first, last).
    void RemoveKeys(int first, int last);
    void Assign(const Key* first, const Key* last);

    void SmoothTangents(int index, float weight) { RecalculateSplineSlope(index, weight); }
    // Slopes from the neighbouring keys: weight 0 averages the two neighbouring slopes, 1 takes
    // the left one, −1 the right one.
    void RecalculateSplineSlope(int index, float weight);

    // As RecalculateSplineSlope with the keys read as a loop: the first key's previous key is the
    // one before the last, the last key's next key is key 1 (the last key repeats the first).
    void RecalculateSplineSlopeLoop(int index, float weight);

    // The segment holding t strictly inside the curve, else −1.
    int FindSegment(float t) const;
    // As FindSegment for a t inside the curve, searching near hint first; the caller keeps the
    // result as its next hint.
    int FindSegmentWithHint(int hint, float t) const;
    // A key on the curve at t inside segment s, with the curve's value and slope there.
    Key KeyAt(int segment, float t) const;

    // Script wrap values (2 loop, 4 ping-pong, anything else clamp) to and from stored codes.
    int SetPreWrapMode(int scriptValue);
    int SetPostWrapMode(int scriptValue);
    int GetPreWrapMode() const { return ScriptWrapMode(m_PreInfinity); }
    int GetPostWrapMode() const { return ScriptWrapMode(m_PostInfinity); }
    static int StoredWrapCode(int scriptValue);
    static int ScriptWrapMode(int storedCode);

    int GetKeyCount() const { return int(m_Curve.size()); }
    const Key& GetKey(int index) const { return m_Curve[size_t(index)]; }
    // Direct edits of the keys; the editor calls InvalidateCache when done.
    Keyframes& GetKeys() { return m_Curve; }
    const Keyframes& GetKeys() const { return m_Curve; }

    int32_t m_PreInfinity = kCurveWrapClamp;
    int32_t m_PostInfinity = kCurveWrapClamp;

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(2);
        transfer.Transfer(m_Curve, "m_Curve", kHiddenFieldFlag);
        transfer.TransferWithTypeString(m_PreInfinity, "m_PreInfinity", "int", kHiddenFieldFlag);
        transfer.TransferWithTypeString(m_PostInfinity, "m_PostInfinity", "int", kHiddenFieldFlag);
        if (transfer.IsReading())
            InvalidateCache();
    }

    // Exposed for tests and the clip sampler.
    const CurveCache<T>& GetCache() const { return m_Cache; }
    const CurveCache<T>& GetClampCache() const { return m_ClampCache; }

private:
    void FindIndexForSampling(const CurveCache<T>& cache, float t, int& left, int& right) const;
    void CalculateCacheData(CurveCache<T>& cache, int left, int right, float offset) const;
    void SetConstantCache(CurveCache<T>& cache, float begin, float end, const T& value) const;
    T EvaluateWithoutCache(float t);
    float WrapCurveTime(float t) const;
    static T EvaluateCache(const CurveCache<T>& cache, float t);

    CurveCache<T> m_Cache;
    CurveCache<T> m_ClampCache;
    Keyframes m_Curve;
};

typedef AnimationCurve<float> AnimationCurveFloat;
typedef AnimationCurve<Vector3f> AnimationCurveVec3;
typedef AnimationCurve<Quaternionf> AnimationCurveQuat;

extern template class AnimationCurve<float>;
extern template class AnimationCurve<Vector3f>;
extern template class AnimationCurve<Quaternionf>;
