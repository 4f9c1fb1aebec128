/*
 * Brings play times into a clip's range, passing times already inside through untouched and
 * clamping, repeating, mirroring or leaving the rest by wrap mode, and converts floats to int with
 * saturation.
 */
#include "Runtime/Animation/AnimationTime.h"

#include <climits>
#include <cmath>

#include "Runtime/Animation/AnimationCurve.h"

float WrapTime(float t, const std::pair<float, float>& range, int wrapMode)
{
    const float start = range.first;
    const float end = range.second;
    if (start <= t && t < end)
        return t;
    const float length = end - start;
    switch (wrapMode)
    {
    case kWrapOnce:
    case kWrapClampForever: return t >= end ? end : start;
    case kWrapLoop:
        if (length == 0.0f)
            return start;
        // floor, unlike truncation, also lifts times before start: over 1 to 3, t = 0 gives 0 + 2
        // = 2.
        return start + (t - start) - length * std::floor((t - start) / length);
    case kWrapPingPong: return PingPong(t, start, end);
    default: return t;
    }
}

double RepeatTime(double t, double start, double end)
{
    const double length = end - start;
    if (length == 0.0)
        return start;
    return start + (t - start) - length * std::floor((t - start) / length);
}

int FloorToInt(float x)
{
    const double floored = std::floor(double(x));
    // Written negated so that NaN, which fails every ordered comparison, enters here too.
    if (!(floored > double(INT_MIN)))
        return std::isnan(floored) ? 0 : INT_MIN;
    if (floored >= double(INT_MAX))
        return INT_MAX;
    return int(floored);
}
