#pragma once
// Shared by the animation tests: float curves written as a list of keys.

#include <initializer_list>

#include "Runtime/Animation/AnimationCurve.h"

inline AnimationCurveFloat FloatKeys(std::initializer_list<Keyframe<float>> keys)
{
    AnimationCurveFloat curve;
    for (const Keyframe<float>& key : keys)
        curve.AddKey(key);
    return curve;
}
