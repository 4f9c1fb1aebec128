/*
 * Shapes uniform draws into points and vectors; the caller's generator advances with each draw, so
 * their order determines the results.
 */
#include "Runtime/Filters/Particles/ParticleRandom.h"

#include <cmath>

Vector3f RandomPointBetweenEllipsoid(XorshiftRandom& rand, const Vector3f& radii, float minRange)
{
    Vector3f v = Scale(RandomUnitVector(rand), radii);
    float c = std::pow(RandomRangeFloat(rand, minRange, 1.0f), 0.33333334f);
    return v * c;
}

Vector3f RandomBarycentricCoord(XorshiftRandom& rand)
{
    float u = Random01(rand);
    float v = Random01(rand);
    // The pair (0.8, 0.6) lies outside the triangle and becomes (0.2, 0.4), leaving 0.4 as the
    // third weight.
    if (u + v > 1.0f)
    {
        u = 1.0f - u;
        v = 1.0f - v;
    }
    return Vector3f(u, v, 1.0f - u - v);
}

Vector3f RandomVectorInExtents(XorshiftRandom& rand, const Vector3f& extents)
{
    Vector3f r;
    r.x = RandomRangeFloat(rand, -extents.x, extents.x);
    r.y = RandomRangeFloat(rand, -extents.y, extents.y);
    r.z = RandomRangeFloat(rand, -extents.z, extents.z);
    return r;
}
