#pragma once
// A plane as normal and distance term. A point p is inside (on the positive side) when
// dot(normal, p) + d >= 0; the culling tests keep what is inside all of their planes.

#include "Runtime/Math/Vector3.h"

class Plane
{
public:
    Vector3f normal;
    float d;

    constexpr Plane() : normal(), d(0.0f) {}
    constexpr Plane(const Vector3f& n, float dist) : normal(n), d(dist) {}
    constexpr Plane(float a, float b, float c, float dist) : normal(a, b, c), d(dist) {}

    const Vector3f& GetNormal() const { return normal; }

    void SetABCD(float a, float b, float c, float dist)
    {
        normal = Vector3f(a, b, c);
        d = dist;
    }
    // The plane through point p facing along the unit normal n.
    void SetNormalAndPosition(const Vector3f& n, const Vector3f& p)
    {
        normal = n;
        d = -Dot(n, p);
    }

    // Signed distance in units of the normal's length; >= 0 is inside.
    float GetDistanceToPoint(const Vector3f& p) const { return Dot(normal, p) + d; }

    // Scales normal and distance by 1 / |normal|. There is no zero test: a zero normal gives
    // non-finite values, as callers that extract planes from a projection expect.
    void Normalize()
    {
        float invMag = 1.0f / Magnitude(normal);
        normal = normal * invMag;
        d *= invMag;
    }
};
