#pragma once
// Containment, distance and intersection tests between boxes, spheres, planes, rays and
// segments. The plane tests stop at the first plane that rejects.

#include <cstdint>

#include "Runtime/Geometry/AABB.h"
#include "Runtime/Geometry/Plane.h"
#include "Runtime/Geometry/Ray.h"
#include "Runtime/Geometry/Sphere.h"
#include "Runtime/Math/Vector3.h"

// Squared distance from p to the box; 0 inside or on the box.
float SqrDistancePointAABB(const Vector3f& p, const AABB& box);

// The point of the box nearest to p and its squared distance. A point inside or on the box
// gives p itself and 0; otherwise every axis is clamped to the box.
void ClosestPointOnAABB(const Vector3f& p, const AABB& box, Vector3f& outPoint, float& outSqrDistance);

// SqrDistancePointAABB(sphere centre, box) < radius² (a sphere that only touches is outside).
bool IntersectAABBSphere(const AABB& box, const Sphere& sphere);

// True when on every axis |centre a - centre b| < extent a + extent b (touching boxes do not
// intersect).
bool IntersectAABBAABB(const AABB& a, const AABB& b);

// False as soon as one plane has the box wholly outside, that is
// dot(normal, centre) + d + dot(|normal|, extent) < 0; true otherwise. A box lying exactly on
// a plane is kept. Planes are tested in order; a count of 0 or less tests nothing.
bool IntersectAABBPlanes(const AABB& box, const Plane* planes, int planeCount);
// IntersectAABBPlanes over six planes.
bool IntersectAABBFrustum(const AABB& box, const Plane* planes);
// The same test over plane i for each set bit i of mask, lowest bit first.
bool IntersectAABBPlanesMasked(const AABB& box, const Plane* planes, uint32_t mask);
// The script-facing plane test: the first planeCount planes as a bit mask (63 for six), then
// IntersectAABBPlanesMasked. A mask holds 31 planes; larger counts test every plane in order.
bool TestPlanesAABB(const Plane* planes, int planeCount, const AABB& box);

// False as soon as dot(normal, centre) + d + radius < 0 for one plane; true otherwise.
bool IntersectSpherePlanes(const Vector3f& center, float radius, const Plane* planes, int planeCount);
// IntersectSpherePlanes over six planes.
bool IntersectSphereFrustum(const Vector3f& center, float radius, const Plane* planes);

// Slab test. On success writes the entry and exit distances along the ray (in units of the
// direction's length; tNear is negative when the origin is inside) and returns true; on
// failure leaves them untouched. A zero direction component is handled through the infinite
// slab distances it produces.
bool IntersectRayAABB(const Ray& ray, const AABB& box, float& outTNear, float& outTFar);
bool IntersectRayAABB(const Ray& ray, const AABB& box, float& outTNear);

// The point where segment p0-p1 crosses the plane. False when the segment is parallel to the
// plane (|dot(normal, p1 - p0)| < 1e-6, also when it lies in the plane) or does not reach it.
bool IntersectSegmentPlane(const Vector3f& p0, const Vector3f& p1, const Plane& plane, Vector3f& outPoint);

// One face of a Liang-Barsky clip of the parameter range [tMin, tMax] against
// den * t <= num: narrows the range, or returns false when it becomes empty. |den| <= 1e-10
// counts as parallel: passes when num >= 0.
bool ClipTest(float den, float num, float& tMin, float& tMax);

// The point where the ray from origin along direction leaves the box (direction scaled by the
// exit parameter, searched in [0, 1e30]). False when the ray misses the box; outPoint is then
// untouched.
bool IntersectRayMinMaxAABBFar(const Vector3f& origin, const Vector3f& direction, const MinMaxAABB& box,
                               Vector3f& outPoint);
