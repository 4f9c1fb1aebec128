/*
 * Checks the distance, overlap and ray queries on boxes, spheres and planes, mostly through tables
 * of cases set around a box from -1 to 1. The edge rules differ between queries and are pinned by
 * cases that land exactly on a boundary: boxes and spheres that merely touch do not intersect,
 * while a shape that just reaches a plane is kept. Planes keep the side where normal · p + d is at
 * least 0. Where a query reports through reference arguments, the ray and segment tests fill these
 * with 42 first, so a miss must leave them untouched.
 */
#include "Runtime/Geometry/Intersection.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Runtime/Math/FloatConversion.h"
#include "Tests/Core/MathTestSupport.h"

namespace
{
// The extent is a half size, so the box spans -1 to 1 on each axis and its sides are 2 long.
const AABB kUnitBox(Vector3f(0, 0, 0), Vector3f(1, 1, 1));
} // namespace

TEST(GeometryIntersection, SquaredDistanceAndClosestPoint)
{
    // min (0, -1, -2), max (2, 3, 4)
    const AABB box(Vector3f(1, 1, 1), Vector3f(1, 2, 3));
    struct Case { Vector3f p; float sqrDistance; Vector3f closest; };
    // The distance adds up the squared overshoot of each axis and is 0 inside or on the surface.
    // For (5, 1, 1) just x overshoots, by 5 - 2 = 3, which gives 9. Small whole numbers keep the
    // comparisons exact.
    const Case cases[] = {
        {Vector3f(1, 1, 1), 0, Vector3f(1, 1, 1)},
        {Vector3f(2, -1, 0.5f), 0, Vector3f(2, -1, 0.5f)},  // on an edge
        {Vector3f(5, 1, 1), 9, Vector3f(2, 1, 1)},
        {Vector3f(1, -4, 1), 9, Vector3f(1, -1, 1)},
        {Vector3f(-1, -3, 6), 9, Vector3f(0, -1, 4)},       // off a corner: 1 + 4 + 4
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(SqrDistancePointAABB(c.p, box), c.sqrDistance) << Describe(c.p);
        Vector3f closest;
        // Starts at an impossible distance, so a call that fails to write it cannot pass the cases
        // that expect 0.
        float sqrDistance = -1;
        ClosestPointOnAABB(c.p, box, closest, sqrDistance);
        EXPECT_EQ(closest, c.closest) << Describe(c.p);
        EXPECT_EQ(sqrDistance, c.sqrDistance) << Describe(c.p);
    }

    // Inside, the point itself comes back, not centre + (p - centre), which rounds differently.
    const AABB offset(Vector3f(0.1f, 0, 0), Vector3f(1, 1, 1));
    const Vector3f p(1e-8f, 0, 0);
    // Makes sure the chosen point really tells the two computations apart. Floats near 0.1 are
    // about 7.45e-9 apart, so subtracting and adding the centre turns 1e-8 into about 7.45e-9.
    ASSERT_NE(offset.m_Center.x + (p.x - offset.m_Center.x), p.x);
    Vector3f closest;
    float sqrDistance = -1;
    ClosestPointOnAABB(p, offset, closest, sqrDistance);
    EXPECT_EQ(closest, p);
    EXPECT_EQ(sqrDistance, 0.0f);
}

TEST(GeometryIntersection, TouchingIsNotIntersecting)
{
    struct SphereCase { Sphere sphere; bool intersects; };
    // The squared distance from the centre to the box must be strictly below the squared radius.
    // For the first sphere both are 4, so it misses; a radius of 2.001 is enough to hit.
    const SphereCase spheres[] = {
        {Sphere(Vector3f(3, 0, 0), 2), false},       // touches the face
        {Sphere(Vector3f(3, 0, 0), 2.001f), true},
        {Sphere(Vector3f(2, 2, 0), 1.5f), true},      // reaches over the edge: 2 < 2.25
        {Sphere(Vector3f(2, 2, 2), 1.7f), false},     // short of the corner: 3 >= 2.89
        {Sphere(Vector3f(0.5f, 0, 0), 0.1f), true},   // inside
    };
    for (const SphereCase& c : spheres)
        EXPECT_EQ(IntersectAABBSphere(kUnitBox, c.sphere), c.intersects) << Describe(c.sphere.m_Center);

    struct BoxCase { AABB b; bool intersects; };
    // Boxes overlap when, on every axis, the centres are closer than the sum of the extents. At 2
    // against 1 + 1 they merely touch; at 1.9 they overlap. One separated axis is enough to part
    // them, as z is with 2.5 against 2.
    const BoxCase boxes[] = {
        {AABB(Vector3f(2, 0, 0), Vector3f(1, 1, 1)), false},          // shares a face
        {AABB(Vector3f(1.9f, 0, 0), Vector3f(1, 1, 1)), true},
        {AABB(Vector3f(1.5f, 1.5f, 2.5f), Vector3f(1, 1, 1)), false},  // apart on z only
        {AABB(Vector3f(-1.5f, 0.5f, 0), Vector3f(1, 0.1f, 0.1f)), true},
        {AABB(Vector3f(0, 0, 0), Vector3f(0.25f, 0.25f, 0.25f)), true}, // contained
    };
    for (const BoxCase& c : boxes)
    {
        EXPECT_EQ(IntersectAABBAABB(kUnitBox, c.b), c.intersects) << Describe(c.b.m_Center);
        // The same pair with the operands swapped must give the same answer.
        EXPECT_EQ(IntersectAABBAABB(c.b, kUnitBox), c.intersects) << Describe(c.b.m_Center);
    }
}

TEST(GeometryIntersection, BoxAndSphereAgainstPlanes)
{
    const float s = std::sqrt(0.5f);
    struct Case { Plane plane; bool keepsBox; bool keepsSphere; };
    // A shape is kept if its furthest reach along the normal gets to the plane. For the box that
    // reach is the extent weighted by the absolute normal: on the diagonal 2 * 0.707 = 1.414,
    // which passes 1.3, while the sphere reaches its radius of 1 and fails.
    const Case cases[] = {
        {Plane(1, 0, 0, -1), true, true},           // x >= 1: box and unit sphere exactly on it
        {Plane(1, 0, 0, -1.5f), false, false},      // x >= 1.5
        {Plane(-1, 0, 0, -1), true, true},          // x <= -1
        {Plane(-1, 0, 0, -2), false, false},        // x <= -2
        {Plane(s, s, 0, -1.3f), true, false},       // diagonal: the box edge reaches 1.414, the sphere 1
        {Plane(0, 0, 1, 100), true, true},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(IntersectAABBPlanes(kUnitBox, &c.plane, 1), c.keepsBox) << Describe(c.plane.normal) << c.plane.d;
        EXPECT_EQ(IntersectSpherePlanes(Vector3f(0, 0, 0), 1, &c.plane, 1), c.keepsSphere) << Describe(c.plane.normal);
    }

    // Six planes around the box, the last of them rejecting.
    Plane frustum[6] = {Plane(1, 0, 0, 2), Plane(-1, 0, 0, 2), Plane(0, 1, 0, 2),
                        Plane(0, -1, 0, 2), Plane(0, 0, 1, 2), Plane(0, 0, -1, -5)};
    // The last plane keeps z <= -5, but both shapes reach down to just -1. A test that stopped
    // after five planes would wrongly keep them, as the two calls with a count of 5 do on purpose.
    EXPECT_FALSE(IntersectAABBFrustum(kUnitBox, frustum));
    EXPECT_FALSE(IntersectSphereFrustum(Vector3f(0, 0, 0), 1, frustum));
    EXPECT_TRUE(IntersectAABBPlanes(kUnitBox, frustum, 5));
    EXPECT_TRUE(IntersectSpherePlanes(Vector3f(0, 0, 0), 1, frustum, 5));
    frustum[5] = Plane(0, 0, -1, 2);
    EXPECT_TRUE(IntersectAABBFrustum(kUnitBox, frustum));
    // With no planes there is nothing to reject the box.
    EXPECT_TRUE(IntersectAABBPlanes(kUnitBox, frustum, 0));
}

TEST(GeometryIntersection, PlaneMasksAndPlaneCounts)
{
    // The first plane keeps y >= -5 and so the whole box; the second keeps y >= 5, which the box
    // does not reach.
    const Plane keep(0, 1, 0, 5);
    const Plane reject(0, 1, 0, -5);
    const Plane planes[3] = {keep, reject, keep};
    struct MaskCase { uint32_t mask; bool expected; };
    // Bit i of the mask selects plane i. Mask 5 takes planes 0 and 2 and skips the rejecting plane
    // 1, while 2 and 7 include it.
    for (const MaskCase& c : {MaskCase{0u, true}, MaskCase{1u, true}, MaskCase{5u, true}, MaskCase{2u, false},
                              MaskCase{7u, false}})
        EXPECT_EQ(IntersectAABBPlanesMasked(kUnitBox, planes, c.mask), c.expected) << c.mask;
    EXPECT_TRUE(TestPlanesAABB(planes, 1, kUnitBox));
    EXPECT_FALSE(TestPlanesAABB(planes, 2, kUnitBox));
    EXPECT_TRUE(TestPlanesAABB(planes, 0, kUnitBox));
    // A negative count acts like zero: no plane is tested and the box is kept.
    EXPECT_TRUE(TestPlanesAABB(planes, -3, kUnitBox));

    // Counts past what a 32-bit mask of the first n planes holds still test every plane.
    std::vector<Plane> many(40, keep);
    many[35] = reject;
    EXPECT_TRUE(TestPlanesAABB(many.data(), 31, kUnitBox));
    EXPECT_TRUE(TestPlanesAABB(many.data(), 35, kUnitBox));
    EXPECT_FALSE(TestPlanesAABB(many.data(), 36, kUnitBox));
    EXPECT_FALSE(TestPlanesAABB(many.data(), 40, kUnitBox));
    // Index 30 is the last plane that a count of 31 covers, which catches a mask built one bit
    // short.
    many[30] = reject;
    EXPECT_FALSE(TestPlanesAABB(many.data(), 31, kUnitBox));
    // This mask holds bits 0 to 29 and so leaves out the rejecting plane 30. The next one selects
    // planes 30 and 31, the top bit included.
    EXPECT_TRUE(IntersectAABBPlanesMasked(kUnitBox, many.data(), 0x3FFFFFFFu));
    EXPECT_FALSE(IntersectAABBPlanesMasked(kUnitBox, many.data(), 0x80000000u | (1u << 30)));
}

TEST(GeometryIntersection, RaySlabTest)
{
    struct Case { Ray ray; bool hit; float tNear; float tFar; const char* name; };
    // The near and far values are multiples of the direction, not lengths: from x = -5 with
    // direction 2 the faces lie at 4 / 2 = 2 and 6 / 2 = 3. From inside, the near value is
    // negative and the ray still hits; it misses when the far value is negative too, as for the
    // box behind. A zero component must be judged by position, since on a face a plain division
    // would be 0 / 0, which is NaN.
    const Case cases[] = {
        {Ray(Vector3f(0, 0, 0), Vector3f(1, 0, 0)), true, -1, 1, "origin inside"},
        {Ray(Vector3f(-5, 0, 0), Vector3f(2, 0, 0)), true, 2, 3, "units of the direction length"},
        {Ray(Vector3f(-2, -2, -2), Vector3f(1, 1, 1)), true, 1, 3, "diagonal"},
        {Ray(Vector3f(5, 0, 0), Vector3f(1, 0, 0)), false, 0, 0, "box behind"},
        {Ray(Vector3f(-5, 3, 0), Vector3f(1, 0, 0)), false, 0, 0, "zero component outside its slab"},
        {Ray(Vector3f(-5, 0.5f, 0), Vector3f(1, 0, -0.0f)), true, 4, 6, "zero components inside their slabs"},
        {Ray(Vector3f(-5, 1, 0), Vector3f(1, 0, 0)), true, 4, 6, "zero component on a face"},
        {Ray(Vector3f(-5, 0, 0), Vector3f(1, 2, 0)), false, 0, 0, "passes beside"},
        {Ray(Vector3f(0, 0, 0), Vector3f(0, 0, 0)), true, -kInfinity, kInfinity, "zero direction inside"},
    };
    for (const Case& c : cases)
    {
        float tNear = 42, tFar = 42;
        EXPECT_EQ(IntersectRayAABB(c.ray, kUnitBox, tNear, tFar), c.hit) << c.name;
        EXPECT_EQ(tNear, c.hit ? c.tNear : 42) << c.name;
        EXPECT_EQ(tFar, c.hit ? c.tFar : 42) << c.name;
        // The overload with a single output must agree with the near value of the full one.
        float only = 42;
        EXPECT_EQ(IntersectRayAABB(c.ray, kUnitBox, only), c.hit) << c.name;
        EXPECT_EQ(only, c.hit ? c.tNear : 42) << c.name;
    }
}

TEST(GeometryIntersection, SegmentAgainstPlane)
{
    const Plane ground(0, 1, 0, 0);
    const Plane raised(0, 0, 2, -4);  // z = 2 with a non-unit normal
    struct Case { Plane plane; Vector3f p0, p1; bool hit; Vector3f point; const char* name; };
    // Hits need a crossing between the two ends, the end point included. The first case runs from
    // -1 to +1 in y and so crosses halfway; "stops short" would cross at 1.5 times its length. In
    // the scaled case the plane values go from -4 to 4, again halfway, so the normal's length
    // cancels out.
    const Case cases[] = {
        {ground, Vector3f(0, -1, 0), Vector3f(2, 1, 0), true, Vector3f(1, 0, 0), "crossing"},
        {ground, Vector3f(0, -1, 3), Vector3f(0, 0, 3), true, Vector3f(0, 0, 3), "ends on the plane"},
        {ground, Vector3f(0, 1, 0), Vector3f(0, 2, 0), false, {}, "does not reach"},
        {ground, Vector3f(0, -3, 0), Vector3f(0, -1, 0), false, {}, "stops short"},
        {ground, Vector3f(0, 0, 0), Vector3f(1, 0, 0), false, {}, "lies in the plane"},
        {ground, Vector3f(0, -2e-7f, 0), Vector3f(1, 2e-7f, 0), false, {}, "crossing, but nearly parallel"},
        {raised, Vector3f(1, 1, 0), Vector3f(1, 1, 4), true, Vector3f(1, 1, 2), "scaled normal"},
    };
    for (const Case& c : cases)
    {
        Vector3f point(42, 42, 42);
        EXPECT_EQ(IntersectSegmentPlane(c.p0, c.p1, c.plane, point), c.hit) << c.name;
        EXPECT_EQ(point, c.hit ? c.point : Vector3f(42, 42, 42)) << c.name;
    }
}

TEST(GeometryIntersection, ClipTestParallelThreshold)
{
    struct Case { float den, num; bool pass; float tMin, tMax; };
    // Each call applies t * den <= num to the range. A positive den caps the far end at num / den,
    // and a negative one raises the near end, as -4 / -2 = 2 does. A den as small as 1e-11 counts
    // as parallel: the sign of num decides and the range stays, where dividing would have cut the
    // far end to 1e11.
    const Case cases[] = {
        {1e-11f, 1, true, 0, 1e30f},      // parallel and inside
        {1e-11f, -1, false, 0, 1e30f},    // parallel and outside
        {1e-9f, 1, true, 0, 1e9f},        // not parallel: narrows the far end
        {-2, -4, true, 2, 1e30f},         // entering face narrows the near end
        {2, -4, false, 0, 1e30f},         // leaves before the range starts
    };
    for (const Case& c : cases)
    {
        float tMin = 0, tMax = 1e30f;
        EXPECT_EQ(ClipTest(c.den, c.num, tMin, tMax), c.pass) << c.den << " " << c.num;
        // The range is compared just for passing cases, so its values after a failure are left
        // open.
        if (c.pass)
        {
            EXPECT_FLOAT_EQ(tMin, c.tMin) << c.den << " " << c.num;
            EXPECT_FLOAT_EQ(tMax, c.tMax) << c.den << " " << c.num;
        }
    }
}

TEST(GeometryIntersection, RayLeavesMinMaxBox)
{
    const MinMaxAABB box(Vector3f(-1, -1, -1), Vector3f(1, 1, 1));
    struct Case { Vector3f origin, direction; bool hit; Vector3f exit; const char* name; };
    // The point reported is where the ray leaves the box, even when it starts outside: from x = -3
    // it enters at t = 2 and leaves at t = 4, at x = 1. Down z, 0.5 - 2t = -1 gives t = 0.75.
    // Without a direction, a start inside the box is its own exit.
    const Case cases[] = {
        {Vector3f(0, 0, 0), Vector3f(0.5f, 0, 0), true, Vector3f(1, 0, 0), "from inside"},
        {Vector3f(-3, 0.5f, 0), Vector3f(1, 0, 0), true, Vector3f(1, 0.5f, 0), "through the box"},
        {Vector3f(0, 0, 0.5f), Vector3f(0, 0, -2), true, Vector3f(0, 0, -1), "down z"},
        {Vector3f(3, 0, 0), Vector3f(1, 0, 0), false, {}, "pointing away"},
        {Vector3f(0, 3, 0), Vector3f(1, 0, 0), false, {}, "parallel outside a slab"},
        {Vector3f(0.25f, 0, 0), Vector3f(0, 0, 0), true, Vector3f(0.25f, 0, 0), "no direction, inside"},
    };
    for (const Case& c : cases)
    {
        Vector3f exit(42, 42, 42);
        EXPECT_EQ(IntersectRayMinMaxAABBFar(c.origin, c.direction, box, exit), c.hit) << c.name;
        EXPECT_EQ(exit, c.hit ? c.exit : Vector3f(42, 42, 42)) << c.name;
    }
}
