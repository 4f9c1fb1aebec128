/*
 * Casts rays at small shapes whose surfaces are known exactly and compares each hit with values
 * worked out by hand. MakeShape builds a static actor for each of five shape kinds, cooking one
 * shared cube for both mesh kinds, so a single table of expectations can cover them. Some tests
 * ask a shape directly; others go through the scene, where group bits, static or dynamic choice
 * and maximum distance also decide. SDK, scene and recorded errors come from the base fixture, new
 * for each test, and shapes a test does not release stay in the scene until teardown.
 */
#include <algorithm>
// Ray casts against single shapes and against the scene: distances, normals, impact points,
// faces, groups, the ray-casting flag and the order of reported hits.

#include <cmath>

#include "Tests/PhysicsSDK/PhysicsSDKTestSupport.h"

namespace
{
void ExpectNear(const NxVec3& actual, const NxVec3& expected, float tolerance, const char* what)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance) << what;
    EXPECT_NEAR(actual.y, expected.y, tolerance) << what;
    EXPECT_NEAR(actual.z, expected.z, tolerance) << what;
}

// Copies each hit it is given and asks for more until stopAfter hits are stored. The hit is stored
// before the test, so stopAfter = 1 keeps one hit and then returns false (1 < 1).
class CollectingReport : public NxUserRaycastReport
{
public:
    bool onHit(const NxRaycastHit& hit) override
    {
        hits.push_back(hit);
        return static_cast<int>(hits.size()) < stopAfter;
    }
    std::vector<NxRaycastHit> hits;
    int stopAfter = 1000;
};
}

class PhysicsSDKRaycast : public PhysicsSDKFixture
{
protected:
    // Each kind is 1 wide around the position. Box dimensions are half extents, and the capsule's
    // height is the distance between its cap centres, so it is 2 tall in total. A kind without a
    // case gives null, which callers have to check.
    NxShape* MakeShape(NxShapeType type, const NxVec3& position)
    {
        switch (type)
        {
        case NX_SHAPE_BOX:
        {
            NxBoxShapeDesc d;
            d.dimensions.set(0.5f, 0.5f, 0.5f);
            return CreateStaticShape(d, position);
        }
        case NX_SHAPE_SPHERE:
        {
            NxSphereShapeDesc d;
            d.radius = 0.5f;
            return CreateStaticShape(d, position);
        }
        case NX_SHAPE_CAPSULE:
        {
            NxCapsuleShapeDesc d;
            d.radius = 0.5f;
            d.height = 1;
            return CreateStaticShape(d, position);
        }
        case NX_SHAPE_CONVEX:
        {
            // Cooking appends to the stream and the SDK then reads from its start, because the
            // stream's read position is separate. EXPECT is used since gtest's ASSERT macros
            // cannot return from a function with a result.
            TestMemoryStream stream;
            EXPECT_TRUE(NxCookConvexMesh(cube.ConvexDesc(), stream));
            NxConvexShapeDesc d;
            d.meshData = sdk->createConvexMesh(stream);
            return CreateStaticShape(d, position);
        }
        case NX_SHAPE_MESH:
        {
            TestMemoryStream stream;
            EXPECT_TRUE(NxCookTriangleMesh(cube.TriangleDesc(), stream));
            NxTriangleMeshShapeDesc d;
            d.meshData = sdk->createTriangleMesh(stream);
            return CreateStaticShape(d, position);
        }
        default:
            return nullptr;
        }
    }

    CubeMesh cube;
};

TEST_F(PhysicsSDKRaycast, EachKindReportsEntryPointAndNormal)
{
    // A shape of size 1 around (0, 0, 5) seen from the origin along +Z, and along -Y from above;
    // the capsule reaches 1 up and down.
    struct Case
    {
        NxShapeType type;
        NxVec3 origin, dir;
        float distance;
        NxVec3 normal;
    };
    // Distances run from the ray's origin to the near surface: 5 - 0.5 = 4.5 along Z, 10 - 0.5 =
    // 9.5 from above, and 10 - 1 = 9 for the taller capsule. In the cap row the ray passes 0.2
    // above the cap centre at y = 0.5, so it enters sqrt(0.25 - 0.04) = sqrt(0.21) before z = 5;
    // dividing both offsets by the radius 0.5 gives the normal (0, 0.4, -sqrt(0.84)).
    const Case cases[] = {
        {NX_SHAPE_BOX, NxVec3(0, 0, 0), NxVec3(0, 0, 1), 4.5f, NxVec3(0, 0, -1)},
        {NX_SHAPE_BOX, NxVec3(0.2f, 10, 5), NxVec3(0, -1, 0), 9.5f, NxVec3(0, 1, 0)},
        {NX_SHAPE_SPHERE, NxVec3(0, 0, 0), NxVec3(0, 0, 1), 4.5f, NxVec3(0, 0, -1)},
        {NX_SHAPE_SPHERE, NxVec3(0, 10, 5), NxVec3(0, -2, 0), 9.5f, NxVec3(0, 1, 0)},
        {NX_SHAPE_CAPSULE, NxVec3(0, 0, 0), NxVec3(0, 0, 1), 4.5f, NxVec3(0, 0, -1)},
        {NX_SHAPE_CAPSULE, NxVec3(0, 10, 5), NxVec3(0, -1, 0), 9.0f, NxVec3(0, 1, 0)},
        // Above the cylinder part: the cap, 0.2 above its centre.
        {NX_SHAPE_CAPSULE, NxVec3(0, 0.7f, 0), NxVec3(0, 0, 1), 5 - std::sqrt(0.21f), NxVec3(0, 0.4f, -std::sqrt(0.84f))},
        {NX_SHAPE_CONVEX, NxVec3(0, 0, 0), NxVec3(0, 0, 1), 4.5f, NxVec3(0, 0, -1)},
        {NX_SHAPE_CONVEX, NxVec3(0.2f, 10, 5), NxVec3(0, -1, 0), 9.5f, NxVec3(0, 1, 0)},
        {NX_SHAPE_MESH, NxVec3(0, 0, 0), NxVec3(0, 0, 1), 4.5f, NxVec3(0, 0, -1)},
        {NX_SHAPE_MESH, NxVec3(0.2f, 10, 5), NxVec3(0, -1, 0), 9.5f, NxVec3(0, 1, 0)},
    };
    for (const Case& c : cases)
    {
        NxShape* shape = MakeShape(c.type, NxVec3(0, 0, 5));
        ASSERT_NE(shape, nullptr);
        NxRaycastHit hit;
        ASSERT_TRUE(shape->raycast(NxRay(c.origin, c.dir), 100, 0xffffffff, hit, false)) << c.type;
        // One sphere row uses a direction of length 2. Its expected distance is still 9.5, not
        // 4.75: distances are in world units, so the impact has to be rebuilt with a unit
        // direction.
        NxVec3 dir = c.dir;
        dir.normalize();
        EXPECT_NEAR(hit.distance, c.distance, 1e-5) << c.type;
        ExpectNear(hit.worldNormal, c.normal, 1e-5f, "normal");
        ExpectNear(hit.worldImpact, c.origin + dir * c.distance, 1e-4f, "impact");
        EXPECT_EQ(hit.shape, shape);
        EXPECT_EQ(hit.flags & NX_RAYCAST_DISTANCE, NxU32(NX_RAYCAST_DISTANCE));

        // Too short, pointing away, or passing beside: no hit.
        EXPECT_FALSE(shape->raycast(NxRay(c.origin, c.dir), c.distance - 0.01f, 0, hit, false)) << c.type;
        EXPECT_FALSE(shape->raycast(NxRay(c.origin, -c.dir), 100, 0, hit, false)) << c.type;
        // A shift of 3 along X clears every shape here, since none reaches further than 0.5 to the
        // side.
        EXPECT_FALSE(shape->raycast(NxRay(c.origin + NxVec3(3, 0, 0), c.dir), 100, 0, hit, false)) << c.type;
        scene->releaseActor(shape->getActor());
    }
}

TEST_F(PhysicsSDKRaycast, RaysStartingInsideOrHittingBackFaces)
{
    const NxShapeType solids[] = {NX_SHAPE_BOX, NX_SHAPE_SPHERE, NX_SHAPE_CAPSULE, NX_SHAPE_CONVEX};
    NxRaycastHit hit;
    for (NxShapeType type : solids)
    {
        NxShape* shape = MakeShape(type, NxVec3(0, 0, 5));
        // The origin is within the solid, 0.1 off its centre. A solid does not report its far wall
        // from inside, unlike the double-sided mesh below.
        EXPECT_FALSE(shape->raycast(NxRay(NxVec3(0, 0.1f, 5), NxVec3(0, 0, 1)), 100, 0, hit, false)) << type;
        scene->releaseActor(shape->getActor());
    }

    // A mesh is hit on the far side's back face only when double sided.
    NxShape* mesh = MakeShape(NX_SHAPE_MESH, NxVec3(0, 0, 5));
    // The far face is at z = 5.5, so a hit from here is 0.5 away. That face's normal points along
    // +Z, the same way as the ray, which makes it a back face.
    const NxRay inside(NxVec3(0.1f, 0.2f, 5), NxVec3(0, 0, 1));
    EXPECT_FALSE(mesh->raycast(inside, 100, 0, hit, false));
    NxTriangleMeshShapeDesc desc;
    // The saved description carries the mesh over, so only the flag differs between the two
    // shapes. They overlap, which does not matter because each ray is cast at one shape and not at
    // the scene.
    mesh->isTriangleMesh()->saveToDesc(desc);
    desc.meshFlags = NX_MESH_DOUBLE_SIDED;
    NxShape* doubleSided = CreateStaticShape(desc, NxVec3(0, 0, 5));
    ASSERT_TRUE(doubleSided->raycast(inside, 100, 0, hit, false));
    EXPECT_NEAR(hit.distance, 0.5f, 1e-5);
    // The winding gives +Z for this face; the double-sided hit reports it turned round, against
    // the ray.
    ExpectNear(hit.worldNormal, NxVec3(0, 0, -1), 1e-5f, "normal facing the ray");
}

// The shape sits at the origin without rotation, so the cube's own points can be compared with
// world positions directly.
TEST_F(PhysicsSDKRaycast, MeshHitsNameTheTriangleAndItsBarycentricPoint)
{
    NxShape* mesh = MakeShape(NX_SHAPE_MESH, NxVec3(0, 0, 0));
    NxRaycastHit hit;
    ASSERT_TRUE(mesh->raycast(NxRay(NxVec3(0.1f, 0.3f, 10), NxVec3(0, 0, -1)), 100, 0, hit, false));
    // Asserted, not just expected, because the number is used as an index into the cube's triangle
    // list below.
    ASSERT_LT(hit.faceID, 12u);
    // The face on z = +0.5 is the last pair of triangles.
    EXPECT_GE(hit.faceID, 10u);
    const NxU32* t = &cube.triangles[hit.faceID * 3];
    // The first corner takes the weight left over by u and v. Here (0.1, 0.3) lies in the triangle
    // of points 4, 7 and 6, so u = 0.6 and v = 0.2: 0.2 * p4 + 0.6 * p7 + 0.2 * p6 gives the point
    // back.
    const NxVec3 rebuilt = cube.points[t[0]] * (1 - hit.u - hit.v) + cube.points[t[1]] * hit.u + cube.points[t[2]] * hit.v;
    ExpectNear(rebuilt, NxVec3(0.1f, 0.3f, 0.5f), 1e-5f, "barycentric point");
    ExpectNear(hit.worldImpact, NxVec3(0.1f, 0.3f, 0.5f), 1e-5f, "impact");
}

// A capsule stands along Y until turned. After the quarter turn it reaches 2 + 0.5 = 2.5 along Z,
// so z = 1.9 meets the cylinder part at height 0.5 and z = 2.6 passes the end. Without the
// rotation the first ray would miss.
TEST_F(PhysicsSDKRaycast, RotatedShapesAreHitInTheirFrame)
{
    NxQuat quarter;
    quarter.fromAngleAxis(90, NxVec3(1, 0, 0));
    NxCapsuleShapeDesc desc;
    desc.radius = 0.5f;
    desc.height = 4;
    desc.localPose.M.fromQuat(quarter); // lies along Z
    NxShape* shape = CreateStaticShape(desc, NxVec3(0, 0, 0));
    NxRaycastHit hit;
    ASSERT_TRUE(shape->raycast(NxRay(NxVec3(0, 10, 1.9f), NxVec3(0, -1, 0)), 100, 0, hit, false));
    EXPECT_NEAR(hit.distance, 9.5f, 1e-5);
    EXPECT_FALSE(shape->raycast(NxRay(NxVec3(0, 10, 2.6f), NxVec3(0, -1, 0)), 100, 0, hit, false));
}

TEST_F(PhysicsSDKRaycast, SceneQueriesChooseByGroupsFlagsAndDistance)
{
    NxShape* near = MakeShape(NX_SHAPE_SPHERE, NxVec3(0, 0, 5));
    NxShape* far = MakeShape(NX_SHAPE_BOX, NxVec3(0, 0, 10));
    NxShape* farthest = MakeShape(NX_SHAPE_MESH, NxVec3(0, 0, 20));
    // The mesh keeps the default group 0, so each of the three shapes can be picked by its own
    // bit. Their near surfaces are at 4.5, 9.5 and 19.5.
    near->setGroup(8);
    far->setGroup(3);
    const NxRay ray(NxVec3(0, 0, 0), NxVec3(0, 0, 1));

    NxRaycastHit hit;
    EXPECT_EQ(scene->raycastClosestShape(ray, NX_ALL_SHAPES, hit), near);
    EXPECT_NEAR(hit.distance, 4.5f, 1e-5);
    // With bit 8 cleared the sphere drops out and the box behind it becomes the closest; a mask of
    // 0 leaves no candidate at all.
    EXPECT_EQ(scene->raycastClosestShape(ray, NX_ALL_SHAPES, hit, ~(1u << 8)), far);
    EXPECT_EQ(scene->raycastClosestShape(ray, NX_ALL_SHAPES, hit, 1u << 0), farthest);
    EXPECT_EQ(scene->raycastClosestShape(ray, NX_ALL_SHAPES, hit, 0), nullptr);
    EXPECT_EQ(scene->raycastClosestShape(ray, NX_DYNAMIC_SHAPES, hit), nullptr);
    // A limit of 4 ends the ray before the sphere's surface at 4.5.
    EXPECT_EQ(scene->raycastClosestShape(ray, NX_ALL_SHAPES, hit, 0xffffffff, 4.0f), nullptr);
    EXPECT_TRUE(scene->raycastAnyShape(ray, NX_STATIC_SHAPES, 1u << 3));
    EXPECT_FALSE(scene->raycastAnyShape(ray, NX_STATIC_SHAPES, 1u << 4));

    // A shape that ray casts ignore, and the flag taken off again.
    near->setFlag(NX_SF_DISABLE_RAYCASTING, true);
    EXPECT_EQ(scene->raycastClosestShape(ray, NX_ALL_SHAPES, hit), far);
    EXPECT_FALSE(near->raycast(ray, 100, 0, hit, false));
    near->setFlag(NX_SF_DISABLE_RAYCASTING, false);
    EXPECT_EQ(scene->raycastClosestShape(ray, NX_ALL_SHAPES, hit), near);

    // All hits, one per shape, in the broad phase's order; the report may stop early.
    CollectingReport all;
    EXPECT_EQ(scene->raycastAllShapes(ray, all, NX_ALL_SHAPES), 3u);
    ASSERT_EQ(all.hits.size(), 3u);
    // Sorted by distance first, so the checks do not depend on the order in which the scene
    // reports its hits.
    std::sort(all.hits.begin(), all.hits.end(),
              [](const NxRaycastHit& a, const NxRaycastHit& b) { return a.distance < b.distance; });
    EXPECT_EQ(all.hits[0].shape, near);
    EXPECT_EQ(all.hits[2].shape, farthest);
    EXPECT_NEAR(all.hits[2].distance, 19.5f, 1e-5);
    CollectingReport first;
    first.stopAfter = 1;
    scene->raycastAllShapes(ray, first, NX_ALL_SHAPES);
    EXPECT_EQ(first.hits.size(), 1u);

    // A ray starting on a face hits it at distance 0; shapes behind it do not replace it.
    EXPECT_EQ(scene->raycastClosestShape(NxRay(NxVec3(0, 0, 9.5f), NxVec3(0, 0, 1)), NX_ALL_SHAPES, hit), far);
    EXPECT_EQ(hit.distance, 0.0f);
    // Finding nothing is a normal answer: none of the empty results above may have reported an
    // error.
    EXPECT_EQ(output.count(), 0u);
}

// Hits thousands of units away must stay precise, and bad arguments must be refused with an error
// each. The tolerances follow float spacing, which is about 0.001 near 10000 and 0.002 near 20000.
TEST_F(PhysicsSDKRaycast, LongRaysAndRefusedArguments)
{
    NxShape* far = MakeShape(NX_SHAPE_BOX, NxVec3(0, 0, 10000));
    NxShape* mesh = MakeShape(NX_SHAPE_MESH, NxVec3(0, 20000, 0));
    NxRaycastHit hit;
    EXPECT_EQ(scene->raycastClosestShape(NxRay(NxVec3(0, 0, 0), NxVec3(0, 0, 1)), NX_ALL_SHAPES, hit, 0xffffffff,
                                         NX_MAX_F32),
              far);
    EXPECT_NEAR(hit.distance, 9999.5f, 1e-3);
    EXPECT_EQ(scene->raycastClosestShape(NxRay(NxVec3(0.1f, 0, 0), NxVec3(0, 1, 0)), NX_ALL_SHAPES, hit, 0xffffffff,
                                         NX_MAX_F32),
              mesh);
    EXPECT_NEAR(hit.distance, 19999.5f, 1e-2);

    // Each of the four calls below has to add exactly one error: distance 0, a negative distance,
    // a ray made of default vectors, and a groups mask. Counting from here separates them from the
    // long casts above.
    const size_t before = output.count();
    const NxRay ray(NxVec3(0, 0, 0), NxVec3(0, 0, 1));
    EXPECT_EQ(scene->raycastClosestShape(ray, NX_ALL_SHAPES, hit, 0xffffffff, 0), nullptr);
    EXPECT_FALSE(scene->raycastAnyShape(ray, NX_ALL_SHAPES, 0xffffffff, -1));
    EXPECT_EQ(scene->raycastClosestShape(NxRay(NxVec3(), NxVec3()), NX_ALL_SHAPES, hit), nullptr);
    NxGroupsMask mask;
    EXPECT_FALSE(scene->raycastAnyShape(ray, NX_ALL_SHAPES, 0xffffffff, NX_MAX_F32, &mask));
    EXPECT_EQ(output.count(), before + 4);
}

// Runs the same 50 casts twice in one scene and compares the results bit by bit, which is stricter
// than a float comparison: 0 and -0 would count as different.
TEST_F(PhysicsSDKRaycast, SameInputGivesBitwiseSameHits)
{
    auto run = [this]() {
        std::vector<NxRaycastHit> hits;
        const NxShapeType types[] = {NX_SHAPE_BOX, NX_SHAPE_SPHERE, NX_SHAPE_CAPSULE, NX_SHAPE_CONVEX, NX_SHAPE_MESH};
        NxQuat q;
        q.fromAngleAxis(37, NxVec3(0.6f, 0.8f, 0));
        for (int i = 0; i < 5; ++i)
        {
            NxShape* shape = MakeShape(types[i], NxVec3(float(i) * 0.3f, 0.1f, 5));
            shape->getActor().setGlobalOrientationQuat(q);
            for (int k = 0; k < 10; ++k)
            {
                NxRaycastHit hit;
                if (shape->raycast(NxRay(NxVec3(0.05f * k, -0.03f * k, 0), NxVec3(0.01f * k, 0.02f, 1)), 100, 0, hit, false))
                    hits.push_back(hit);
            }
            // Releasing each shape gives the second run the same empty scene. The shape pointers
            // kept in the returned hits are stale from here on, so just their numbers may be read.
            scene->releaseActor(shape->getActor());
        }
        return hits;
    };
    const std::vector<NxRaycastHit> a = run();
    const std::vector<NxRaycastHit> b = run();
    ASSERT_EQ(a.size(), b.size());
    // Guards against an empty comparison: the test would prove nothing if nearly all rays missed.
    ASSERT_GT(a.size(), 20u);
    for (size_t i = 0; i < a.size(); ++i)
    {
        // Compared field by field because the shape pointer in a hit may differ between the runs.
        EXPECT_EQ(0, std::memcmp(&a[i].worldImpact, &b[i].worldImpact, sizeof(NxVec3)));
        EXPECT_EQ(0, std::memcmp(&a[i].worldNormal, &b[i].worldNormal, sizeof(NxVec3)));
        EXPECT_EQ(0, std::memcmp(&a[i].distance, &b[i].distance, sizeof(float)));
    }
}
