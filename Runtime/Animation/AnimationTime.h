#pragma once
// Playback time arithmetic of animation states: wrapping a play time into a clip's range by the
// clip wrap modes (0 default, 1 once, 2 loop, 4 ping-pong, 8 clamp forever).

#include <utility>

enum AnimationWrapMode
{
    kWrapDefault = 0,
    kWrapOnce = 1,
    kWrapLoop = 2,
    kWrapPingPong = 4,
    kWrapClampForever = 8,
};

// t inside [range start, range end) unchanged; outside it clamped (once, clamp forever), repeated
// (loop) or mirrored (ping-pong); any other mode returns t. A zero-length range wraps onto its
// start.
float WrapTime(float t, const std::pair<float, float>& range, int wrapMode);
// t repeated over [start, end) in double precision; start for a zero-length range.
double RepeatTime(double t, double start, double end);
// floor(x) as an int; values beyond the int range saturate, NaN gives 0.
int FloorToInt(float x);
