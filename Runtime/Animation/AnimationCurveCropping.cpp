/*
 * Cuts animation curves down to a range of frames and closes them into loops, for the float,
 * vector and quaternion curve types. CropCurve clamps the two cuts to the curve, asks the two
 * FindKey functions for the keys nearest inside them, builds the new key list apart from the curve
 * and assigns it in one go. Key lookups search by exact time but judge the result by rounded
 * frame, so a key slightly off a frame still counts as lying on it. AddLoopFrame and
 * LoopFrameContinuity work on the finished key list and recompute the slopes at its ends.
 */
#include "Runtime/Animation/AnimationCurveCropping.h"

#include <algorithm>
#include <cmath>

#include "Runtime/Animation/AnimationTime.h"

namespace
{
// Key times come from data: frames beyond the int range saturate instead of overflowing.
int RoundToInt(float x)
{
    // Halves round upwards: 2.5 gives 3 and -2.5 gives -2.
    return FloorToInt(x + 0.5f);
}

template<class T>
int KeyFrame(const AnimationCurve<T>& curve, int index, float rate)
{
    return RoundToInt(curve.GetKey(index).time * rate);
}

template<class T>
int FirstKeyAtOrAfterTime(const AnimationCurve<T>& curve, float t)
{
    // The binary search needs keys sorted by time; when all of them are earlier than t the result
    // is the key count, which is not a valid index.
    const typename AnimationCurve<T>::Keyframes& keys = curve.GetKeys();
    const auto* found = std::lower_bound(keys.begin(), keys.end(), t,
                                         [](const typename AnimationCurve<T>::Key& k, float time) { return k.time < time; });
    return int(found - keys.begin());
}

// The key on the curve at the frame's time; a time at or beyond an end (which only unsorted or
// damaged keys produce) takes that end's key.
template<class T>
typename AnimationCurve<T>::Key KeyOnCurveAtFrame(const AnimationCurve<T>& curve, int frame, float rate)
{
    const float t = float(frame) / rate;
    const int segment = curve.FindSegment(t);
    if (segment >= 0)
        return curve.KeyAt(segment, t);
    const int n = curve.GetKeyCount();
    // The end key is copied with its value and slopes, and just its time is replaced. The curve
    // must have at least one key here.
    typename AnimationCurve<T>::Key key = t <= curve.GetKey(0).time ? curve.GetKey(0) : curve.GetKey(n - 1);
    key.time = t;
    return key;
}

template<class T>
void RemoveAllKeys(AnimationCurve<T>& curve)
{
    curve.GetKeys().clear();
    curve.InvalidateCache();
}
} // namespace

template<class T>
int FindKeyAtOrAfterFrame(const AnimationCurve<T>& curve, int frame, float rate)
{
    // Needs at least one key, since the last one is read when the search runs off the end. That
    // case matters for rounding: at rate 30 a last key at 0.33 s lies before frame 10 (0.3333 s),
    // yet 9.9 rounds to 10 and the key is found.
    const int n = curve.GetKeyCount();
    const int p = FirstKeyAtOrAfterTime(curve, float(frame) / rate);
    if (p == n)
        return KeyFrame(curve, n - 1, rate) >= frame ? n - 1 : -1;
    if (KeyFrame(curve, p, rate) >= frame)
        return p;
    const int q = std::max(p - 1, 0);
    return KeyFrame(curve, q, rate) >= frame ? q : -1;
}

template<class T>
int FindKeyAtOrBeforeFrame(const AnimationCurve<T>& curve, int frame, float rate)
{
    // Needs at least one key. The key at or after the time is tried first, as it may round down
    // onto the frame. Otherwise its predecessor is taken: with keys at frames 0, 10 and 20, frame
    // 15 tries 20 and settles on 10.
    const int n = curve.GetKeyCount();
    const int p = FirstKeyAtOrAfterTime(curve, float(frame) / rate);
    if (p == n)
        return frame >= KeyFrame(curve, n - 1, rate) ? n - 1 : -1;
    if (frame >= KeyFrame(curve, p, rate))
        return p;
    const int q = std::max(p - 1, 0);
    return frame >= KeyFrame(curve, q, rate) ? q : -1;
}

template<class T>
bool CropCurve(AnimationCurve<T>& curve, int first, int last, float rate)
{
    typedef typename AnimationCurve<T>::Key Key;
    const int n = curve.GetKeyCount();
    if (n < 2)
    {
        RemoveAllKeys(curve);
        return false;
    }
    const int startFrame = KeyFrame(curve, 0, rate);
    const int endFrame = KeyFrame(curve, n - 1, rate);
    // Cuts outside the curve move to its nearest end, so a range wholly before or after the keys
    // shrinks to a single frame and is rejected below.
    const int s = first < startFrame ? startFrame : std::min(first, endFrame);
    const int e = last < startFrame ? startFrame : std::min(last, endFrame);
    if (s == e)
    {
        RemoveAllKeys(curve);
        return false;
    }
    const int i = FindKeyAtOrAfterFrame(curve, s, rate);
    const int j = FindKeyAtOrBeforeFrame(curve, e, rate);

    // The cut points get the keys found there, else keys on the curve; every key strictly
    // between them is kept, including the ones next to a cut made on the curve.
    dynamic_array<Key> kept;
    // Index 0 needs no frame test: its frame is startFrame, and s was clamped to at least that.
    const bool firstOnKey = i >= 0 && (i < 1 || KeyFrame(curve, i, rate) == s);
    const bool lastOnKey = j >= 0 && KeyFrame(curve, j, rate) == e;
    kept.push_back(firstOnKey ? curve.GetKey(i) : KeyOnCurveAtFrame(curve, s, rate));
    // With keys at frames 0, 10, 20 and 30 at rate 10, a crop from 5 to 20 gives i = 1 and j = 2.
    // The start is made on the curve, key 1 is copied by this loop, and key 2 serves as the end;
    // the final times are 0, 0.5 and 1.5.
    if (i != -1 && j != -1)
        for (int k = firstOnKey ? i + 1 : i; k <= (lastOnKey ? j - 1 : j); k++)
            kept.push_back(curve.GetKey(k));
    kept.push_back(lastOnKey ? curve.GetKey(j) : KeyOnCurveAtFrame(curve, e, rate));

    // The offset comes from the unclamped first, so a curve that begins later keeps its delay: at
    // rate 10, a first key at frame 5 cropped from frame 2 lands at 0.3 s.
    const float offset = float(first) / rate;
    for (Key& key : kept)
        key.time -= offset;
    curve.Assign(kept.begin(), kept.end());
    return true;
}

template<class T>
void AddLoopFrame(AnimationCurve<T>& curve, int frames, float rate)
{
    if (curve.GetKeyCount() < 2)
        return;
    // This refers into the curve's own key array, so it must not be used after AddKey, which may
    // move the keys.
    const typename AnimationCurve<T>::Key& first = curve.GetKey(0);
    curve.AddKey(typename AnimationCurve<T>::Key(float(frames) / rate, first.value, first.outSlope, first.outSlope));
    curve.RecalculateSplineSlopeLoop(0, 0.0f);
    curve.RecalculateSplineSlopeLoop(curve.GetKeyCount() - 1, 0.0f);
}

void LoopFrameContinuity(AnimationCurveQuat& curve)
{
    const int n = curve.GetKeyCount();
    if (n < 2)
        return;
    AnimationCurveQuat::Keyframes& keys = curve.GetKeys();
    // A quaternion and its negative are the same rotation, but interpolating between opposite
    // signs takes the long way round. The slope is recomputed afterwards because the old one
    // belonged to the old sign.
    if (Dot(keys[size_t(n - 2)].value, keys[size_t(n - 1)].value) < 0.0f)
        keys[size_t(n - 1)].value = -keys[size_t(n - 1)].value;
    curve.RecalculateSplineSlopeLoop(n - 1, 0.0f);
}

#define INSTANTIATE_CROPPING(T)                                                      \
    template bool CropCurve<T>(AnimationCurve<T>&, int, int, float);                 \
    template int FindKeyAtOrAfterFrame<T>(const AnimationCurve<T>&, int, float);     \
    template int FindKeyAtOrBeforeFrame<T>(const AnimationCurve<T>&, int, float);    \
    template void AddLoopFrame<T>(AnimationCurve<T>&, int, float);
// The templates are defined in this source file, so other files can link only against the value
// types listed here.
INSTANTIATE_CROPPING(float)
INSTANTIATE_CROPPING(Vector3f)
INSTANTIATE_CROPPING(Quaternionf)
#undef INSTANTIATE_CROPPING
