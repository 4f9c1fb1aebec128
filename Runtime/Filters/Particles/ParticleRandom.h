#pragma once
// The random draws of the particle code, on the engine-wide generators (Random.h): seed 2 drives
// the animator's random force, 3 the ellipsoid emitter, 4 the mesh emitter, 5 every emission rate.

#include "Runtime/Math/Random.h"

enum ParticleRandomUser
{
    kParticleAnimatorRandom = 1,
    kEllipsoidEmitterRandom = 2,
    kMeshEmitterRandom = 3,
    kEmissionRandom = 4,
};

inline XorshiftRandom& GetParticleRandom(ParticleRandomUser user)
{
    return GetEngineRandom(user);
}

// One step: the low 23 bits over 8388607, both 0 and 1 reachable.
inline float Random01(XorshiftRandom& rand)
{
    return static_cast<float>(rand.Next() & 0x7FFFFFu) / 8388607.0f;
}

// z in [-1, 1], then an angle: a point on the unit sphere.
inline Vector3f RandomUnitVector(XorshiftRandom& rand)
{
    return RandomOnUnitSphere(rand);
}

// A unit vector scaled by the radii, then by the cube root of a draw in [minRange, 1], so that
// minRange is a share of the volume rather than of the radius.
Vector3f RandomPointBetweenEllipsoid(XorshiftRandom& rand, const Vector3f& radii, float minRange);
// u, then v; folded back into the triangle when u + v > 1.
Vector3f RandomBarycentricCoord(XorshiftRandom& rand);
// x, y, z each in [-e, e] of the extents.
Vector3f RandomVectorInExtents(XorshiftRandom& rand, const Vector3f& extents);
