#pragma once
// Cutting curves down to a frame range and closing them into loops. Frames count at a clip's
// sample rate; a key's frame is its time · rate rounded to the nearest integer.

#include "Runtime/Animation/AnimationCurve.h"

// Keeps the part between frames first and last, with keys on the curve at the cut points, moved
// so that frame first is time 0. False (and no keys left) when fewer than two keys or an empty
// clamped range remain.
template<class T>
bool CropCurve(AnimationCurve<T>& curve, int first, int last, float rate);
// The first key at or after the frame, −1 when there is none.
template<class T>
int FindKeyAtOrAfterFrame(const AnimationCurve<T>& curve, int frame, float rate);
// The last key at or before the frame, −1 when there is none.
template<class T>
int FindKeyAtOrBeforeFrame(const AnimationCurve<T>& curve, int frame, float rate);
// Repeats the first key frames / rate after time 0 and smooths both ends across the loop.
template<class T>
void AddLoopFrame(AnimationCurve<T>& curve, int frames, float rate);
// Puts the loop key on the hemisphere of the key before it and smooths it across the loop.
void LoopFrameContinuity(AnimationCurveQuat& curve);
