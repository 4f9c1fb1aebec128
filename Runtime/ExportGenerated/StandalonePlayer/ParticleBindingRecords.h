#pragma once
// The argument record of ParticleEmitter.Emit with explicit values: 14 floats, angles in degrees.

#include "Runtime/Math/Color.h"
#include "Runtime/Math/Vector3.h"

struct InternalEmitParticleArguments
{
    Vector3f position;
    Vector3f velocity;
    float size;
    float energy;
    ColorRGBA color;
    float rotation;
    float angularVelocity;
};
static_assert(sizeof(InternalEmitParticleArguments) == 56, "the emit arguments are 14 floats");
