#include "Runtime/Geometry/Intersection.h"

#include <cmath>

#include "Runtime/Math/FloatConversion.h"

float SqrDistancePointAABB(const Vector3f& p, const AABB& box)
{
    float sqrDistance = 0.0f;
    for (int i = 0; i < 3; ++i)
    {
        float d = p[i] - box.m_Center[i];
        float e = box.m_Extent[i];
        if (d < -e)
        {
            float delta = d + e;
            sqrDistance += delta * delta;
        }
        else if (d > e)
        {
            float delta = d - e;
            sqrDistance += delta * delta;
        }
    }
    return sqrDistance;
}

void ClosestPointOnAABB(const Vector3f& p, const AABB& box, Vector3f& outPoint, float& outSqrDistance)
{
    Vector3f d = p - box.m_Center;
    float sqrDistance = 0.0f;
    for (int i = 0; i < 3; ++i)
    {
        float e = box.m_Extent[i];
        if (d[i] < -e)
        {
            float delta = d[i] + e;
            sqrDistance += delta * delta;
            d[i] = -e;
        }
        else if (d[i] > e)
        {
            float delta = d[i] - e;
            sqrDistance += delta * delta;
            d[i] = e;
        }
    }
    // Inside or on the box the point itself is returned, not centre + (p - centre), which can
    // differ from p by the rounding of the two operations.
    if (sqrDistance == 0.0f)
    {
        outPoint = p;
        outSqrDistance = 0.0f;
        return;
    }
    outPoint = box.m_Center + d;
    outSqrDistance = sqrDistance;
}

bool IntersectAABBSphere(const AABB& box, const Sphere& sphere)
{
    return SqrDistancePointAABB(sphere.m_Center, box) < sphere.m_Radius * sphere.m_Radius;
}

bool IntersectAABBAABB(const AABB& a, const AABB& b)
{
    for (int i = 0; i < 3; ++i)
    {
        if (!(std::fabs(a.m_Center[i] - b.m_Center[i]) < a.m_Extent[i] + b.m_Extent[i]))
            return false;
    }
    return true;
}

// True when the box lies wholly on the negative side of the plane.
static inline bool IsAABBOutsidePlane(const AABB& box, const Plane& plane)
{
    float distance = Dot(plane.normal, box.m_Center) + plane.d;
    float projectedExtent = Dot(Abs(plane.normal), box.m_Extent);
    return distance + projectedExtent < 0.0f;
}

bool IntersectAABBPlanes(const AABB& box, const Plane* planes, int planeCount)
{
    for (int i = 0; i < planeCount; ++i)
    {
        if (IsAABBOutsidePlane(box, planes[i]))
            return false;
    }
    return true;
}

bool IntersectAABBFrustum(const AABB& box, const Plane* planes)
{
    return IntersectAABBPlanes(box, planes, 6);
}

bool IntersectAABBPlanesMasked(const AABB& box, const Plane* planes, uint32_t mask)
{
    for (int i = 0; mask != 0; ++i, mask >>= 1)
    {
        if ((mask & 1u) && IsAABBOutsidePlane(box, planes[i]))
            return false;
    }
    return true;
}

bool TestPlanesAABB(const Plane* planes, int planeCount, const AABB& box)
{
    // A mask of the first n planes holds up to 31 of them; beyond that every plane is tested in
    // order, which is what the mask would express.
    if (planeCount > 31)
        return IntersectAABBPlanes(box, planes, planeCount);
    uint32_t mask;
    if (planeCount == 6)
        mask = 63u;
    else if (planeCount <= 0)
        mask = 0u;
    else
        mask = (1u << planeCount) - 1u;
    return IntersectAABBPlanesMasked(box, planes, mask);
}

bool IntersectSpherePlanes(const Vector3f& center, float radius, const Plane* planes, int planeCount)
{
    for (int i = 0; i < planeCount; ++i)
    {
        if (Dot(planes[i].normal, center) + planes[i].d + radius < 0.0f)
            return false;
    }
    return true;
}

bool IntersectSphereFrustum(const Vector3f& center, float radius, const Plane* planes)
{
    return IntersectSpherePlanes(center, radius, planes, 6);
}

bool IntersectRayAABB(const Ray& ray, const AABB& box, float& outTNear, float& outTFar)
{
    float tNear = -kInfinity;
    float tFar = kInfinity;
    Vector3f d = box.m_Center - ray.m_Origin;
    for (int i = 0; i < 3; ++i)
    {
        // A zero direction component gives an infinite inverse: the slab distances are then
        // +-infinity (origin strictly inside or outside the slab) and constrain only as such. An
        // origin exactly on a face of that slab makes one distance not-a-number, which then
        // constrains nothing, so the face counts as inside.
        float inv = 1.0f / ray.m_Direction[i];
        float t1 = (box.m_Extent[i] + d[i]) * inv;
        float t2 = (d[i] - box.m_Extent[i]) * inv;
        float tMin, tMax;
        if (t1 < t2)
        {
            tMin = t1;
            tMax = t2;
        }
        else
        {
            tMin = t2;
            tMax = t1;
        }
        if (tMin > tNear)
            tNear = tMin;
        if (tMax < tFar)
            tFar = tMax;
        if (tFar < tNear || tFar < 0.0f)
            return false;
    }
    outTNear = tNear;
    outTFar = tFar;
    return true;
}

bool IntersectRayAABB(const Ray& ray, const AABB& box, float& outTNear)
{
    float tFar;
    return IntersectRayAABB(ray, box, outTNear, tFar);
}

bool IntersectSegmentPlane(const Vector3f& p0, const Vector3f& p1, const Plane& plane, Vector3f& outPoint)
{
    Vector3f edge = p1 - p0;
    float den = Dot(plane.normal, edge);
    if (std::fabs(den) < 1e-6f)
        return false;
    float t = (-Dot(plane.normal, p0) - plane.d) / den;
    if (t < 0.0f || t > 1.0f)
        return false;
    outPoint = p0 + edge * t;
    return true;
}

bool ClipTest(float den, float num, float& tMin, float& tMax)
{
    if (den < -1e-10f)
    {
        float t = num / den;
        if (t > tMax)
            return false;
        if (t > tMin)
            tMin = t;
        return true;
    }
    if (den > 1e-10f)
    {
        float t = num / den;
        if (t < tMin)
            return false;
        if (t < tMax)
            tMax = t;
        return true;
    }
    return num >= 0.0f;
}

bool IntersectRayMinMaxAABBFar(const Vector3f& origin, const Vector3f& direction, const MinMaxAABB& box,
                               Vector3f& outPoint)
{
    float tMin = 0.0f;
    float tMax = 1e30f;
    const Vector3f& o = origin;
    const Vector3f& v = direction;
    if (ClipTest(-v.z, o.z - box.m_Min.z, tMin, tMax) && ClipTest(v.z, box.m_Max.z - o.z, tMin, tMax) &&
        ClipTest(-v.y, o.y - box.m_Min.y, tMin, tMax) && ClipTest(v.y, box.m_Max.y - o.y, tMin, tMax) &&
        ClipTest(-v.x, o.x - box.m_Min.x, tMin, tMax) && ClipTest(v.x, box.m_Max.x - o.x, tMin, tMax))
    {
        outPoint = o + v * tMax;
        return true;
    }
    return false;
}
