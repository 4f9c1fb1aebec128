// Cloth: cooking and creation (also from bad input), the receive buffers, hanging on attachments,
// tearing, skinned-cloth constraints, pressure, collisions with shapes and bodies, forces and
// sleep, and stepping scenes on several threads.

#include <thread>

#include "Tests/PhysicsSDK/PhysicsSDKTestSupport.h"

namespace
{
// A square grid of cells x cells quads of the given size, in the XZ plane at height y, from
// (x0, y, z0); triangles wound so that their normals point up.
struct ClothGrid
{
    std::vector<NxVec3> points;
    std::vector<NxU32> triangles;
    int side = 0;

    ClothGrid(int cells, NxReal size, const NxVec3& origin = NxVec3())
    {
        side = cells + 1;
        for (int z = 0; z < side; ++z)
            for (int x = 0; x < side; ++x)
                points.push_back(origin + NxVec3(size * x / cells, 0, size * z / cells));
        for (int z = 0; z < cells; ++z)
            for (int x = 0; x < cells; ++x)
            {
                const NxU32 a = NxU32(z * side + x), b = a + 1, c = a + NxU32(side), d = c + 1;
                triangles.insert(triangles.end(), {a, c, b, b, c, d});
            }
    }
    NxU32 At(int x, int z) const { return NxU32(z * side + x); }
};

NxClothMeshDesc MeshDesc(const std::vector<NxVec3>& points, const std::vector<NxU32>& triangles, NxU32 flags = 0)
{
    NxClothMeshDesc desc;
    desc.numVertices = NxU32(points.size());
    desc.numTriangles = NxU32(triangles.size() / 3);
    desc.pointStrideBytes = sizeof(NxVec3);
    desc.triangleStrideBytes = sizeof(NxU32) * 3;
    desc.points = points.data();
    desc.triangles = triangles.data();
    desc.flags = flags;
    return desc;
}

NxClothMesh* CookCloth(NxPhysicsSDK& sdk, const std::vector<NxVec3>& points, const std::vector<NxU32>& triangles,
                       NxU32 flags = 0)
{
    TestMemoryStream stream;
    if (!NxCookClothMesh(MeshDesc(points, triangles, flags), stream))
        return nullptr;
    return sdk.createClothMesh(stream);
}

// Receive buffers as the engine hands them over: room for room x the particles and indices,
// 16-bit indices, parent indices when asked.
struct ClothBuffers
{
    std::vector<NxVec3> positions, normals;
    std::vector<NxU16> indices;
    std::vector<NxU32> parents;
    NxU32 vertexCount = 0, indexCount = 0, parentCount = 0;

    ClothBuffers(size_t particles, size_t indexTotal, bool withParents)
        : positions(particles), normals(particles), indices(indexTotal), parents(withParents ? particles : 0)
    {
    }
    NxMeshData Data()
    {
        NxMeshData data;
        data.verticesPosBegin = positions.data();
        data.verticesNormalBegin = normals.data();
        data.verticesPosByteStride = data.verticesNormalByteStride = sizeof(NxVec3);
        data.maxVertices = NxU32(positions.size());
        data.numVerticesPtr = &vertexCount;
        data.indicesBegin = indices.data();
        data.indicesByteStride = sizeof(NxU16);
        data.maxIndices = NxU32(indices.size());
        data.numIndicesPtr = &indexCount;
        data.flags = NX_MDF_16_BIT_INDICES;
        if (!parents.empty())
        {
            data.parentIndicesBegin = parents.data();
            data.parentIndicesByteStride = sizeof(NxU32);
            data.maxParentIndices = NxU32(parents.size());
            data.numParentIndicesPtr = &parentCount;
        }
        return data;
    }
};

std::vector<NxVec3> Positions(const NxCloth& cloth)
{
    std::vector<NxVec3> out(cloth.getNumberOfParticles());
    cloth.getPositions(out.data());
    return out;
}

std::vector<NxVec3> Velocities(const NxCloth& cloth)
{
    std::vector<NxVec3> out(cloth.getNumberOfParticles());
    cloth.getVelocities(out.data());
    return out;
}

class ClothFixture : public PhysicsSDKWorldFixture
{
protected:
    NxClothDesc Desc(NxClothMesh* mesh)
    {
        NxClothDesc desc;
        desc.clothMesh = mesh;
        desc.thickness = 0.02f;
        desc.dampingCoefficient = 0.2f;
        desc.flags = NX_CLF_GRAVITY | NX_CLF_BENDING | NX_CLF_DAMPING;
        desc.bendingStiffness = 0.5f;
        desc.solverIterations = 10;
        return desc;
    }
    NxCloth* Create(NxClothDesc desc, NxScene* in = nullptr)
    {
        NxCloth* cloth = (in != nullptr ? in : scene)->createCloth(desc);
        EXPECT_NE(cloth, nullptr);
        return cloth;
    }
};

TEST_F(ClothFixture, BadMeshesAndDescriptionsGiveNothing)
{
    const ClothGrid grid(2, 1);
    struct Case
    {
        const char* name;
        std::function<void(std::vector<NxVec3>&, std::vector<NxU32>&)> spoil;
    };
    const Case meshes[] = {
        {"index out of range", [](auto&, auto& t) { t[4] = 9; }},
        {"point not finite", [](auto& p, auto&) { p[3].y = std::nanf(""); }},
        {"only repeated corners", [](auto&, auto& t) { for (size_t i = 0; i < t.size(); i += 3) t[i + 1] = t[i]; }},
        {"only collinear corners",
         [](auto& p, auto& t) {
             for (size_t i = 0; i < p.size(); ++i)
                 p[i] = NxVec3(NxReal(i), 0, 0);
             (void)t;
         }},
    };
    for (const Case& c : meshes)
    {
        SCOPED_TRACE(c.name);
        std::vector<NxVec3> points = grid.points;
        std::vector<NxU32> triangles = grid.triangles;
        c.spoil(points, triangles);
        TestMemoryStream stream;
        const size_t reported = output.count();
        EXPECT_FALSE(NxCookClothMesh(MeshDesc(points, triangles), stream));
        EXPECT_TRUE(stream.bytes.empty());
        EXPECT_EQ(sdk->createClothMesh(stream), nullptr);
        EXPECT_GT(output.count(), reported);
    }

    // A stream cut short anywhere or with a byte changed makes no mesh.
    TestMemoryStream good;
    ASSERT_TRUE(NxCookClothMesh(MeshDesc(grid.points, grid.triangles), good));
    for (size_t cut : {size_t(0), size_t(12), good.bytes.size() / 2, good.bytes.size() - 1})
    {
        TestMemoryStream stream;
        stream.bytes.assign(good.bytes.begin(), good.bytes.begin() + std::ptrdiff_t(cut));
        EXPECT_EQ(sdk->createClothMesh(stream), nullptr) << cut;
    }
    TestMemoryStream changed = good;
    changed.bytes[40] ^= 0x10;
    EXPECT_EQ(sdk->createClothMesh(changed), nullptr);
    EXPECT_EQ(sdk->getNbClothMeshes(), 0u);

    NxClothMesh* mesh = CookCloth(*sdk, grid.points, grid.triangles);
    ASSERT_NE(mesh, nullptr);
    NxPhysicsSDK* other = NxCreatePhysicsSDK(NX_PHYSICS_SDK_VERSION);
    NxClothMesh* foreign = CookCloth(*other, grid.points, grid.triangles);
    ClothBuffers small(8, 24, false);
    ClothBuffers roomy(9, 24, false);
    struct DescCase
    {
        const char* name;
        std::function<void(NxClothDesc&)> spoil;
    };
    const DescCase descs[] = {
        {"no mesh", [](NxClothDesc& d) { d.clothMesh = nullptr; }},
        {"mesh of another SDK", [&](NxClothDesc& d) { d.clothMesh = foreign; }},
        {"stretching 0", [](NxClothDesc& d) { d.stretchingStiffness = 0; }},
        {"thickness not finite", [](NxClothDesc& d) { d.thickness = std::nanf(""); }},
        {"tear factor below 1", [](NxClothDesc& d) { d.tearFactor = 0.5f; }},
        {"tearable flag on a mesh not cooked tearable", [](NxClothDesc& d) { d.flags |= NX_CLF_TEARABLE; }},
        {"no iterations", [](NxClothDesc& d) { d.solverIterations = 0; }},
        {"vertex buffer one short", [&](NxClothDesc& d) { d.meshData = small.Data(); }},
        {"index buffer one short", [&](NxClothDesc& d) { d.meshData = roomy.Data(); d.meshData.maxIndices = 23; }},
        {"stride too short", [&](NxClothDesc& d) { d.meshData = roomy.Data(); d.meshData.verticesPosByteStride = 8; }},
    };
    for (const DescCase& c : descs)
    {
        SCOPED_TRACE(c.name);
        NxClothDesc desc = Desc(mesh);
        c.spoil(desc);
        const size_t reported = output.count();
        EXPECT_EQ(scene->createCloth(desc), nullptr);
        EXPECT_GT(output.count(), reported);
    }
    EXPECT_EQ(scene->getNbCloths(), 0u);
    EXPECT_EQ(mesh->getReferenceCount(), 0u);
    other->release();
}

TEST_F(ClothFixture, MeshesAreKeptWhileClothsUseThem)
{
    const ClothGrid grid(2, 1);
    NxClothMesh* mesh = CookCloth(*sdk, grid.points, grid.triangles);
    ASSERT_NE(mesh, nullptr);
    NxCloth* cloth = Create(Desc(mesh));
    EXPECT_EQ(mesh->getReferenceCount(), 1u);
    EXPECT_EQ(cloth->getClothMesh(), mesh);
    EXPECT_EQ(cloth->getNumberOfParticles(), 9u);
    sdk->releaseClothMesh(*mesh);
    EXPECT_EQ(sdk->getNbClothMeshes(), 1u);
    scene->releaseCloth(*cloth);
    EXPECT_EQ(scene->getNbCloths(), 0u);
    sdk->releaseClothMesh(*mesh);
    EXPECT_EQ(sdk->getNbClothMeshes(), 0u);
    // The SDK's release takes whatever is left.
    NxClothMesh* left = CookCloth(*sdk, grid.points, grid.triangles);
    Create(Desc(left));
}

TEST_F(ClothFixture, ClothHungByTwoCornersSettlesAndStaysAttached)
{
    // A 1 m square, 10 x 10 cells, held at its two corners on z = 0 by small static spheres.
    const ClothGrid grid(10, 1);
    NxClothMesh* mesh = CookCloth(*sdk, grid.points, grid.triangles);
    NxSphereShapeDesc peg;
    peg.radius = 0.03f;
    NxShape* left = CreateStaticShape(peg, NxVec3(0, 0, 0));
    NxShape* right = CreateStaticShape(peg, NxVec3(1, 0, 0));
    ClothBuffers buffers(grid.points.size(), grid.triangles.size(), false);
    NxClothDesc desc = Desc(mesh);
    desc.meshData = buffers.Data();
    desc.dampingCoefficient = 0.5f;
    NxCloth* cloth = Create(desc);
    cloth->attachToShape(left, 0);
    cloth->attachToShape(right, 0);
    EXPECT_TRUE(cloth->isVertexAttached(grid.At(0, 0)));
    EXPECT_TRUE(cloth->isVertexAttached(grid.At(10, 0)));
    EXPECT_FALSE(cloth->isVertexAttached(grid.At(5, 5)));

    const NxReal particleMass = 1.0f / NxReal(grid.points.size()); // about: density 1, area 1
    NxReal startEnergy = 0, lastKinetic = 0, largestKinetic = 0;
    for (int step = 0; step < 400; ++step)
    {
        Step();
        const std::vector<NxVec3> p = Positions(*cloth), v = Velocities(*cloth);
        NxReal kinetic = 0, potential = 0;
        for (size_t i = 0; i < p.size(); ++i)
        {
            kinetic += 0.5f * particleMass * v[i].magnitudeSquared();
            potential += particleMass * 9.81f * p[i].y;
        }
        if (step == 0)
            startEnergy = kinetic + potential;
        // Energy never grows: the solver only takes it out.
        ASSERT_LE(kinetic + potential, startEnergy + 1e-3f) << step;
        largestKinetic = std::max(largestKinetic, kinetic);
        lastKinetic = kinetic;
    }
    EXPECT_LT(lastKinetic, 0.01f * largestKinetic);

    const std::vector<NxVec3> p = Positions(*cloth);
    EXPECT_LT(p[grid.At(0, 0)].distance(NxVec3(0, 0, 0)), 1e-5f);
    EXPECT_LT(p[grid.At(10, 0)].distance(NxVec3(1, 0, 0)), 1e-5f);
    // Hanging: the free far edge below the pegs, no edge much longer than at rest.
    EXPECT_LT(p[grid.At(5, 10)].y, -0.7f);
    for (size_t t = 0; t < grid.triangles.size(); t += 3)
        for (int k = 0; k < 3; ++k)
        {
            const NxU32 a = grid.triangles[t + k], b = grid.triangles[t + (k + 1) % 3];
            ASSERT_LT(p[a].distance(p[b]), 1.3f * grid.points[a].distance(grid.points[b]));
        }

    // The receive buffers hold the fetched step.
    EXPECT_EQ(buffers.vertexCount, grid.points.size());
    EXPECT_EQ(buffers.indexCount, grid.triangles.size());
    for (size_t i = 0; i < p.size(); ++i)
        ASSERT_EQ(buffers.positions[i], p[i]);
    for (size_t i = 0; i < grid.triangles.size(); ++i)
        ASSERT_EQ(buffers.indices[i], grid.triangles[i]);
    EXPECT_NEAR(buffers.normals[grid.At(5, 5)].magnitude(), 1, 1e-4f);

    // A released peg lets go: the cloth falls from that side.
    scene->releaseActor(left->getActor());
    EXPECT_FALSE(cloth->isVertexAttached(grid.At(0, 0)));
    Step(30);
    EXPECT_LT(Positions(*cloth)[grid.At(0, 0)].y, -0.1f);
}
}
