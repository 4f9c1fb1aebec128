/*
 * Cooks small meshes into the physics SDK's triangle and convex meshes and checks their contents,
 * lifetime and failures. There are two routes: meshes cooked for a collider take a matrix and
 * transform type and are released by the caller, while shared ones are made once, kept by the Mesh
 * and released with it. Loading splits the shared route in two, with cooking in
 * AfterReadOnLoadingThread and creation of the SDK objects in AfterLoad. The SDK outlives a single
 * test, so object counts are compared with a count taken beforehand.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Platform/PhysicsSDK/NxPhysics.h"
#include "Runtime/Dynamics/CookingMemoryStream.h"
#include "Runtime/Dynamics/PhysicsManager.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Tests/Core/CoreTestSupport.h"
#include "Tests/Meshes/MeshTestSupport.h"

namespace
{
// Starts what the tests need and owns the meshes they make. A failed assertion in SetUp keeps the
// test body from running, so the tests use the SDK pointer without checking it again.
class MeshCollisionTest : public testing::Test
{
protected:
    void SetUp() override
    {
        EnsureClassRegistry();
        PhysicsManager::InitializePhysics();
        ASSERT_NE(GetPhysicsSDK(), nullptr);
    }
    void TearDown() override
    {
        // Deleting the meshes also releases their shared collision meshes, so the SDK's counts
        // drop back for the next test.
        for (Object* object : m_Objects)
            Object::DeleteObject(object);
        m_Objects.clear();
    }

    Mesh* NewCube()
    {
        Mesh* mesh = NewUnitCubeMesh();
        m_Objects.push_back(mesh);
        return mesh;
    }
    // Three points and the given collision indices.
    Mesh* NewTriangleMesh(std::vector<uint32_t> collisionIndices)
    {
        Mesh* mesh = static_cast<Mesh*>(Object::CreateByClassID(ClassID::Mesh));
        m_Objects.push_back(mesh);
        const Vector3f points[3] = {Vector3f(0, 0, 0), Vector3f(1, 0, 0), Vector3f(0, 0, 1)};
        EXPECT_TRUE(mesh->SetVertices(points, 3));
        // The collision triangles are written directly, without going through SetIndices, so a
        // test can give a list too short to form a triangle.
        mesh->GetCollisionTriangles().assign(collisionIndices.data(), collisionIndices.data() + collisionIndices.size());
        mesh->SetCollisionVertexCount(3);
        return mesh;
    }

    std::vector<Object*> m_Objects;
};
} // namespace

TEST_F(MeshCollisionTest, ALoneTriangleIsCookedTwiceAndTooFewIndicesCookNothing)
{
    Mesh* one = NewTriangleMesh({0, 1, 2});
    NxTriangleMesh* triangles = one->CookTriangleMeshForCollider(Matrix4x4f::identity, 0);
    ASSERT_NE(triangles, nullptr);
    ASSERT_EQ(triangles->getCount(0, NX_ARRAY_TRIANGLES), 2u);
    const NxU32* indices = static_cast<const NxU32*>(triangles->getBase(0, NX_ARRAY_TRIANGLES));
    // The triangle comes back twice with the same winding, so code that reads cooked triangles
    // back can't assume one per source triangle.
    EXPECT_EQ(std::vector<NxU32>(indices, indices + 6), (std::vector<NxU32>{0, 1, 2, 0, 1, 2}));
    // A mesh cooked for a collider isn't kept by the Mesh, so the caller has to release it.
    GetPhysicsSDK()->releaseTriangleMesh(*triangles);

    Mesh* two = NewTriangleMesh({0, 1});
    CookingMemoryStream stream;
    EXPECT_FALSE(two->CookCollisionMesh(false, Matrix4x4f::identity, 0, stream));
    // A refused cook leaves the stream empty, with no partial data that could be taken for a
    // cooked mesh.
    EXPECT_EQ(stream.GetLength(), 0u);
    EXPECT_EQ(two->CookTriangleMeshForCollider(Matrix4x4f::identity, 0), nullptr);
    EXPECT_EQ(two->GetSharedTriangleMesh(), nullptr);

    Mesh* none = NewTriangleMesh({0, 1, 2});
    // Three positions are still there, but a collision vertex count of 0 is enough to refuse the
    // hull.
    none->SetCollisionVertexCount(0);
    EXPECT_EQ(none->GetSharedConvexMesh(), nullptr);
}

// The transform type decides what is done with the matrix, not the matrix itself. The z scale is
// -4 in every case, yet the winding is reversed only where bit 8 is set.
TEST_F(MeshCollisionTest, ScaledCookingTransformsThePointsAndMirroringFlipsTheNormals)
{
    Mesh* cube = NewCube();
    Matrix4x4f scale;
    scale.SetScale(Vector3f(2, 3, -4));
    struct Case
    {
        int transformType;
        float extentX;
        bool flipped;
    };
    // Bit 1 alone changes nothing; 2 or 4 scale the points; 8 flips.
    const Case cases[] = {{1, 0.5f, false}, {4, 1.0f, false}, {2 | 8, 1.0f, true}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.transformType);
        NxTriangleMesh* mesh = cube->CookTriangleMeshForCollider(scale, c.transformType);
        ASSERT_NE(mesh, nullptr);
        // The cube reaches 0.5 along x. Type 1 ignores the scale and leaves 0.5; types 4 and 2 | 8
        // apply the factor 2 and give 1.0.
        EXPECT_FLOAT_EQ(mesh->getLocalBounds().max.x, c.extentX);
        // Flipped triangles are cooked with their winding reversed.
        const NxU32* first = static_cast<const NxU32*>(mesh->getBase(0, NX_ARRAY_TRIANGLES));
        const std::vector<NxU32> expected = c.flipped ? std::vector<NxU32>{0, 2, 1} : std::vector<NxU32>{0, 1, 2};
        EXPECT_EQ(std::vector<NxU32>(first, first + 3), expected);
        GetPhysicsSDK()->releaseTriangleMesh(*mesh);
    }
    NxConvexMesh* hull = cube->CookConvexMeshForCollider(scale, 4);
    ASSERT_NE(hull, nullptr);
    // The hull follows the same rule: 0.5 x 3 = 1.5 along y.
    EXPECT_FLOAT_EQ(hull->getLocalBounds().max.y, 1.5f);
    GetPhysicsSDK()->releaseConvexMesh(*hull);
}

TEST_F(MeshCollisionTest, SharedMeshesAreCookedOnceKeptAndReleasedWithTheMesh)
{
    const NxU32 triangleMeshes = GetPhysicsSDK()->getNbTriangleMeshes();
    const NxU32 convexMeshes = GetPhysicsSDK()->getNbConvexMeshes();
    Mesh* cube = NewCube();
    EXPECT_FALSE(cube->HasSharedCollisionMesh());
    NxTriangleMesh* shared = cube->GetSharedTriangleMesh();
    ASSERT_NE(shared, nullptr);
    // The second request returns the same pointer, and the counts below grow by just one of each
    // kind.
    EXPECT_EQ(cube->GetSharedTriangleMesh(), shared);
    ASSERT_NE(cube->GetSharedConvexMesh(), nullptr);
    EXPECT_EQ(GetPhysicsSDK()->getNbTriangleMeshes(), triangleMeshes + 1);
    EXPECT_EQ(GetPhysicsSDK()->getNbConvexMeshes(), convexMeshes + 1);

    // Changing the geometry afterwards leaves the shared meshes stale.
    EXPECT_FALSE(cube->IsCollisionMeshDirty());
    // The positions are copied out first, because SetVertices writes to the array they come from.
    // The values don't change, yet setting them is enough to mark the collision mesh as stale.
    std::vector<Vector3f> moved(cube->GetVertices().begin(), cube->GetVertices().end());
    ASSERT_TRUE(cube->SetVertices(moved.data(), moved.size()));
    EXPECT_TRUE(cube->IsCollisionMeshDirty());

    // The list is emptied first, as the cube is deleted by hand here and TearDown must not delete
    // it again.
    m_Objects.clear();
    Object::DeleteObject(cube);
    EXPECT_EQ(GetPhysicsSDK()->getNbTriangleMeshes(), triangleMeshes);
    EXPECT_EQ(GetPhysicsSDK()->getNbConvexMeshes(), convexMeshes);
}

TEST_F(MeshCollisionTest, MeshesAskingForItArePreCookedWhileLoadingAndGetTheirSharedMeshesAfterLoad)
{
    struct Case
    {
        int usageFlags;
        int loadMode;
        bool triangle, convex, dirty;
    };
    // Usage flag 4 asks for the triangle mesh and 2 for the convex one, so 6 asks for both and 0
    // for neither.
    const Case cases[] = {
        {6, kAfterLoadThreaded, true, true, false},
        {4, kAfterLoadThreaded, true, false, false},
        {2, kAfterLoadEngineFinished, false, true, true}, // not read from disk: stale at once
        {0, kAfterLoadThreaded, false, false, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.usageFlags);
        // Taken anew in each round, since the cubes of earlier rounds live until TearDown and keep
        // their shared meshes.
        const NxU32 before = GetPhysicsSDK()->getNbTriangleMeshes() + GetPhysicsSDK()->getNbConvexMeshes();
        Mesh* cube = NewCube();
        cube->SetMeshUsageFlags(c.usageFlags);
        cube->AfterReadOnLoadingThread();
        // Cooked data already counts as having a shared collision mesh, although no SDK object
        // exists yet.
        EXPECT_EQ(cube->HasSharedCollisionMesh(), c.triangle || c.convex);
        // Nothing is created before the main thread's after-load step.
        EXPECT_EQ(GetPhysicsSDK()->getNbTriangleMeshes() + GetPhysicsSDK()->getNbConvexMeshes(), before);
        cube->AfterLoad(c.loadMode);
        EXPECT_EQ(GetPhysicsSDK()->getNbTriangleMeshes() + GetPhysicsSDK()->getNbConvexMeshes(),
                  before + int(c.triangle) + int(c.convex));
        EXPECT_EQ(cube->IsCollisionMeshDirty(), c.dirty);
    }
}

// Cooking with a count of 4 over 3 positions would read past the end of the array. The request
// returns null and logs one message instead.
TEST_F(MeshCollisionTest, ACollisionVertexCountBeyondThePositionsIsRefused)
{
    Mesh* mesh = NewTriangleMesh({0, 1, 2});
    mesh->SetCollisionVertexCount(4);
    CapturedLogs().clear();
    SetLogEntryHook(&CaptureLog);
    EXPECT_EQ(mesh->GetSharedTriangleMesh(), nullptr);
    // The hook is removed before the assertions, so that a failing one can't leave it installed
    // for later tests.
    SetLogEntryHook(nullptr);
    ASSERT_EQ(CapturedLogs().size(), 1u);
    EXPECT_EQ(CapturedLogs()[0].message, "The mesh's collision vertex count exceeds its vertex count; no collision mesh was cooked.");
}
