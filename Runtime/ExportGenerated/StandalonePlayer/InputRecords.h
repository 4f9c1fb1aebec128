#pragma once
// The native side of the managed Touch and AccelerationEvent records (their layouts are checked
// against the engine assembly's when it loads).

#include <cstdint>

#include "Runtime/Math/Vector2.h"
#include "Runtime/Math/Vector3.h"

struct TouchRecord
{
    int32_t fingerId;
    Vector2f position;
    Vector2f positionDelta;
    float timeDelta;
    int32_t tapCount;
    int32_t phase;
};

struct AccelerationEventRecord
{
    Vector3f acceleration;
    float deltaTime;
};
