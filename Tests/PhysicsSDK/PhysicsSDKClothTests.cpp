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
    // Row by row: vertex (x, z) is at index z * side + x, so the first side entries are the row z
    // = 0 by which most tests hang the cloth.
    std::vector<NxVec3> points;
    std::vector<NxU32> triangles;
    int side = 0;

    // size is the edge of the whole square, not of one cell: ClothGrid(10, 1) has its points 0.1
    // apart. ClothGrid(2, 1) gives 3 x 3 = 9 points and 8 triangles, that is 24 indices. cells
    // must be above 0, as it divides.
    ClothGrid(int cells, NxReal size, const NxVec3& origin = NxVec3())
    {
        side = cells + 1;
        for (int z = 0; z < side; ++z)
            for (int x = 0; x < side; ++x)
                points.push_back(origin + NxVec3(size * x / cells, 0, size * z / cells));
        for (int z = 0; z < cells; ++z)
            for (int x = 0; x < cells; ++x)
            {
                // a and b lie on row z, c and d below them on row z + 1. With 2 cells the first
                // quad is a = 0, b = 1, c = 3, d = 4 and gives 0 3 1 and 1 3 4. Both triangles
                // share the edge b-c, and taking c before b is what turns the normals to +y.
                const NxU32 a = NxU32(z * side + x), b = a + 1, c = a + NxU32(side), d = c + 1;
                triangles.insert(triangles.end(), {a, c, b, b, c, d});
            }
    }
    // No range check: x and z run from 0 to the number of cells inclusive. With 10 cells At(10, 0)
    // is 10, the far corner of the first row, and At(0, 1) is 11.
    NxU32 At(int x, int z) const { return NxU32(z * side + x); }
};

// Holds bare pointers into the two vectors, so the description is good only while both live and
// are not resized. A caller passes it straight on to the cooking call.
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

// Goes the whole way a mesh takes: cooked into memory, then read back from the same stream. Null
// if cooking refuses the input, so tests with good input check the result or use it directly; the
// mesh belongs to the given SDK.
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
    // Sized once by the constructor and then written through raw pointers, so the vectors must not
    // be resized and the object must stay alive while a cloth that uses it is stepped.
    std::vector<NxVec3> positions, normals;
    std::vector<NxU16> indices;
    std::vector<NxU32> parents;
    // Filled in by the cloth through the pointers from Data(). They start at 0, so a matching
    // count in a test shows that the cloth really wrote it.
    NxU32 vertexCount = 0, indexCount = 0, parentCount = 0;

    ClothBuffers(size_t particles, size_t indexTotal, bool withParents)
        : positions(particles), normals(particles), indices(indexTotal), parents(withParents ? particles : 0)
    {
    }
    // The pointers lead into this object, counts included, so every description made here shares
    // the same storage. Tests change single fields of the returned value to make one buffer too
    // small or wrongly laid out.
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
        // An empty vector stands for parents not asked for: the parent fields then keep the
        // defaults of NxMeshData.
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

// A snapshot, sized by the current number of particles because getPositions takes only a pointer.
// The size must be asked for each time, as tearing adds particles.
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

// Adds up the signed volumes of the tetrahedra between the origin and each triangle. That gives
// the enclosed volume only for a closed mesh with one winding throughout, positive when the
// triangles face outwards. For a unit cube around the origin each of the 12 triangles adds 0.5,
// and 6 / 6 = 1.
NxReal Volume(const std::vector<NxVec3>& p, const std::vector<NxU32>& triangles)
{
    double volume = 0;
    for (size_t t = 0; t < triangles.size(); t += 3)
        volume += p[triangles[t]].dot(p[triangles[t + 1]].cross(p[triangles[t + 2]]));
    return NxReal(volume / 6);
}

// Tests take a description from Desc, change the fields they are about and pass it to Create.
// Tests of the library's own defaults start from a plain NxClothDesc instead.
class ClothFixture : public PhysicsSDKWorldFixture
{
protected:
    NxClothDesc Desc(NxClothMesh* mesh)
    {
        NxClothDesc desc;
        desc.clothMesh = mesh;
        desc.thickness = 0.02f;
        desc.dampingCoefficient = 0.2f;
        // Replaces the default flags rather than adding to them, so self-collision, tearing,
        // pressure and two-way collision are off until a test adds their flag.
        desc.flags = NX_CLF_GRAVITY | NX_CLF_BENDING | NX_CLF_DAMPING;
        desc.bendingStiffness = 0.5f;
        desc.solverIterations = 10;
        return desc;
    }
    // A null scene means the fixture's own. A refused cloth is recorded as a failure but null is
    // still returned, since the fatal ASSERT macros cannot be used in a function that returns a
    // value.
    NxCloth* Create(NxClothDesc desc, NxScene* in = nullptr)
    {
        NxCloth* cloth = (in != nullptr ? in : scene)->createCloth(desc);
        EXPECT_NE(cloth, nullptr);
        return cloth;
    }
};

TEST_F(ClothFixture, BadMeshesAndDescriptionsGiveNothing)
{
    // 9 points and 24 indices. The cases below are built on these numbers: index 9 is the first
    // one out of range, and 8 vertices or 23 indices are one too few.
    const ClothGrid grid(2, 1);
    struct Case
    {
        const char* name;
        std::function<void(std::vector<NxVec3>&, std::vector<NxU32>&)> spoil;
    };
    // Each entry spoils one thing in a copy of the grid. Setting the second corner of each
    // triangle to its first leaves valid indices but no triangle with an area.
    const Case meshes[] = {
        {"index out of range", [](auto&, auto& t) { t[4] = 9; }},
        {"point not finite", [](auto& p, auto&) { p[3].y = std::nanf(""); }},
        {"only repeated corners", [](auto&, auto& t) { for (size_t i = 0; i < t.size(); i += 3) t[i + 1] = t[i]; }},
        {"only collinear corners",
         [](auto& p, auto& t) {
             // The points stay distinct and finite and the indices valid; only the area of the
             // triangles is gone, as all points now lie on the x axis.
             for (size_t i = 0; i < p.size(); ++i)
                 p[i] = NxVec3(NxReal(i), 0, 0);
             (void)t;
         }},
    };
    for (const Case& c : meshes)
    {
        SCOPED_TRACE(c.name);
        // Fresh copies, so that the damage of one case does not reach the next.
        std::vector<NxVec3> points = grid.points;
        std::vector<NxU32> triangles = grid.triangles;
        c.spoil(points, triangles);
        TestMemoryStream stream;
        // Counted before both calls, so the check at the end of the loop asks for at least one
        // message in all. A refusal without a word would fail it.
        const size_t reported = output.count();
        EXPECT_FALSE(NxCookClothMesh(MeshDesc(points, triangles), stream));
        EXPECT_TRUE(stream.bytes.empty());
        EXPECT_EQ(sdk->createClothMesh(stream), nullptr);
        EXPECT_GT(output.count(), reported);
    }

    // A stream cut short anywhere or with a byte changed makes no mesh.
    TestMemoryStream good;
    ASSERT_TRUE(NxCookClothMesh(MeshDesc(grid.points, grid.triangles), good));
    // Nothing at all, a few bytes from the start, half, and all but the last byte. The last one
    // fails only if the loader notices a single missing byte.
    for (size_t cut : {size_t(0), size_t(12), good.bytes.size() / 2, good.bytes.size() - 1})
    {
        TestMemoryStream stream;
        stream.bytes.assign(good.bytes.begin(), good.bytes.begin() + std::ptrdiff_t(cut));
        EXPECT_EQ(sdk->createClothMesh(stream), nullptr) << cut;
    }
    TestMemoryStream changed = good;
    // Flips one bit and keeps the length, so the refusal has to come from the content and not from
    // a stream that ends early.
    changed.bytes[40] ^= 0x10;
    EXPECT_EQ(sdk->createClothMesh(changed), nullptr);
    // None of the failed attempts above may leave a half-made mesh in the SDK's count.
    EXPECT_EQ(sdk->getNbClothMeshes(), 0u);

    NxClothMesh* mesh = CookCloth(*sdk, grid.points, grid.triangles);
    ASSERT_NE(mesh, nullptr);
    // A second SDK, only to own a mesh that the first one must not accept. It is released after
    // the description cases, because they use its mesh.
    NxPhysicsSDK* other = NxCreatePhysicsSDK(NX_PHYSICS_SDK_VERSION);
    NxClothMesh* foreign = CookCloth(*other, grid.points, grid.triangles);
    // One vertex short of the 9 needed, while its indices fit; roomy fits exactly in both. So a
    // case made from either has just the one fault it is named after.
    ClothBuffers small(8, 24, false);
    ClothBuffers roomy(9, 24, false);
    struct DescCase
    {
        const char* name;
        std::function<void(NxClothDesc&)> spoil;
    };
    // Each entry changes a fresh Desc(mesh) that would otherwise be accepted. The stride of 8 is
    // too short because a position of three floats takes 12 bytes.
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
    // Refused descriptions leave nothing behind: no cloth in the scene and no reference on the
    // mesh, which would otherwise keep the mesh from being released.
    EXPECT_EQ(scene->getNbCloths(), 0u);
    EXPECT_EQ(mesh->getReferenceCount(), 0u);
    other->release();

    // Particles past 16-bit indices with a 16-bit index buffer: refused, never cut.
    const ClothGrid large(256, 1);
    // 257 x 257 = 66049 particles, while a 16-bit index reaches 65535 at most. The buffers are
    // large enough, so only the index width can be the reason for the refusal.
    NxClothMesh* largeMesh = CookCloth(*sdk, large.points, large.triangles);
    ClothBuffers largeBuffers(large.points.size(), large.triangles.size(), false);
    NxClothDesc desc = Desc(largeMesh);
    desc.meshData = largeBuffers.Data();
    EXPECT_EQ(scene->createCloth(desc), nullptr);
    // The same cloth with 32-bit indices is accepted. Pointer, stride and flag change together:
    // with NX_MDF_16_BIT_INDICES left set, the description would contradict its own stride.
    std::vector<NxU32> wide(large.triangles.size());
    desc.meshData.indicesBegin = wide.data();
    desc.meshData.indicesByteStride = sizeof(NxU32);
    desc.meshData.flags = 0;
    EXPECT_NE(scene->createCloth(desc), nullptr);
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
    // A release while a cloth still uses the mesh has no effect: the mesh stays counted and the
    // cloth can go on using it.
    sdk->releaseClothMesh(*mesh);
    EXPECT_EQ(sdk->getNbClothMeshes(), 1u);
    scene->releaseCloth(*cloth);
    EXPECT_EQ(scene->getNbCloths(), 0u);
    // The earlier release was not kept for later. The mesh outlives its last cloth and needs this
    // second call to go.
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
    // Less than the 0.1 m between neighbouring particles, so each peg covers its corner particle
    // alone.
    peg.radius = 0.03f;
    NxShape* left = CreateStaticShape(peg, NxVec3(0, 0, 0));
    NxShape* right = CreateStaticShape(peg, NxVec3(1, 0, 0));
    ClothBuffers buffers(grid.points.size(), grid.triangles.size(), false);
    NxClothDesc desc = Desc(mesh);
    desc.meshData = buffers.Data();
    // More than the 0.2 of Desc, as the swing has to die down within the 400 steps for the kinetic
    // check after the loop.
    desc.dampingCoefficient = 0.5f;
    NxCloth* cloth = Create(desc);
    cloth->attachToShape(left, 0);
    cloth->attachToShape(right, 0);
    EXPECT_TRUE(cloth->isVertexAttached(grid.At(0, 0)));
    EXPECT_TRUE(cloth->isVertexAttached(grid.At(10, 0)));
    EXPECT_FALSE(cloth->isVertexAttached(grid.At(5, 5)));

    // The same share for all 121 particles, though those on the border carry less. That is enough
    // here, because the energies are only compared with each other.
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
        // The reference is taken after the first step, when the cloth has hardly left y = 0. From
        // there potential energy turns into motion and the solver takes the motion out, so the sum
        // may only fall, but for 1 mJ of rounding.
        if (step == 0)
            startEnergy = kinetic + potential;
        // Energy never grows: the solver only takes it out.
        ASSERT_LE(kinetic + potential, startEnergy + 1e-3f) << step;
        largestKinetic = std::max(largestKinetic, kinetic);
        lastKinetic = kinetic;
    }
    // Settled means under one hundredth of the strongest swing, which needs no absolute speed
    // limit.
    EXPECT_LT(lastKinetic, 0.01f * largestKinetic);

    const std::vector<NxVec3> p = Positions(*cloth);
    EXPECT_LT(p[grid.At(0, 0)].distance(NxVec3(0, 0, 0)), 1e-5f);
    EXPECT_LT(p[grid.At(10, 0)].distance(NxVec3(1, 0, 0)), 1e-5f);
    // Hanging: the free far edge below the pegs, no edge much longer than at rest.
    EXPECT_LT(p[grid.At(5, 10)].y, -0.7f);
    // Walks the three edges of each triangle, the diagonals of the quads included; (k + 1) % 3
    // leads from the last corner back to the first. A grid edge of 0.1 m may thus reach 0.11 m.
    // Inner edges come up twice, once from each side.
    for (size_t t = 0; t < grid.triangles.size(); t += 3)
        for (int k = 0; k < 3; ++k)
        {
            const NxU32 a = grid.triangles[t + k], b = grid.triangles[t + (k + 1) % 3];
            ASSERT_LT(p[a].distance(p[b]), 1.1f * grid.points[a].distance(grid.points[b]));
        }

    // The receive buffers hold the fetched step.
    EXPECT_EQ(buffers.vertexCount, grid.points.size());
    // The cloth is not tearable, so the index buffer must hold the cooked triangles in their
    // cooked order, and there are as many vertices as grid points.
    EXPECT_EQ(buffers.indexCount, grid.triangles.size());
    for (size_t i = 0; i < p.size(); ++i)
        ASSERT_EQ(buffers.positions[i], p[i]);
    for (size_t i = 0; i < grid.triangles.size(); ++i)
        ASSERT_EQ(buffers.indices[i], grid.triangles[i]);
    EXPECT_NEAR(buffers.normals[grid.At(5, 5)].magnitude(), 1, 1e-4f);

    // A released peg lets go: the cloth, asleep by now (or soon), falls from that side.
    for (int step = 0; step < 200 && !cloth->isSleeping(); ++step)
        Step();
    EXPECT_TRUE(cloth->isSleeping());
    // Releasing the peg has to do two things: detach the corner and wake the sleeping cloth. If it
    // stayed asleep, the 30 steps would leave the corner at y = 0.
    scene->releaseActor(left->getActor());
    EXPECT_FALSE(cloth->isVertexAttached(grid.At(0, 0)));
    Step(30);
    EXPECT_LT(Positions(*cloth)[grid.At(0, 0)].y, -0.1f);
    // Put to sleep by its owner, it waits for the owner to wake it.
    cloth->putToSleep();
    const std::vector<NxVec3> held = Positions(*cloth);
    scene->releaseActor(right->getActor());
    Step(5);
    // Losing a peg woke the cloth when it had fallen asleep by itself. After putToSleep the same
    // event must not, even though nothing holds the cloth any more.
    EXPECT_TRUE(cloth->isSleeping());
    // Compared exactly, because a sleeping cloth is not moved at all, not merely moved a little.
    EXPECT_EQ(Positions(*cloth), held);
}

TEST_F(ClothFixture, ClothHungByTwoCornersAtDefaultSettingsFallsAsleep)
{
    // Square cloths at the description's defaults (no damping, no bending), hung by the two
    // corners of their row z = 0; pegs: held by static boxes as the engine's components hold them,
    // with the thickness and coefficients those give a cloth, else by fixed points.
    struct Case
    {
        int cells;
        NxReal size;
        NxU32 iterations;
        bool pegs;
        int steps;       // asleep by then
        NxReal damping;  // with NX_CLF_DAMPING when above 0
    };
    // Read from a fresh description, so the test follows the library's default instead of
    // repeating its number.
    const NxU32 defaultIterations = NxClothDesc().solverIterations;
    // Covers the default and other iteration counts from 1 to 20, coarse and fine grids, and both
    // ways of holding. The undamped 2 m and 3 m cloths get 6000 steps, the damped 3 m one only
    // 3000.
    const Case cases[] = {
        {9, 1, defaultIterations, false, 1500, 0},  {10, 1, defaultIterations, false, 1500, 0},
        {9, 1, 2, false, 1500, 0},                   {9, 1, 10, false, 1500, 0},
        {9, 1, 20, false, 1500, 0},                  {20, 2, defaultIterations, false, 6000, 0},
        {10, 1, defaultIterations, true, 1500, 0},   {9, 1, 1, false, 3000, 0},
        // Fine cloths: 32 x 32 particles, also at one iteration and with damping.
        {31, 1, defaultIterations, false, 3000, 0},  {31, 3, defaultIterations, false, 6000, 0},
        {31, 1, 1, false, 3000, 0},                  {31, 1, 10, false, 3000, 0.2f},
        {31, 3, 10, false, 3000, 0.2f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.cells << " cells of " << c.size << " m, " << c.iterations
                                        << " iterations" << (c.pegs ? ", on pegs" : "") << ", damping "
                                        << c.damping);
        const ClothGrid grid(c.cells, c.size);
        // A plain description and not Desc(), which would switch on damping and bending and so
        // hide whether the defaults alone come to rest.
        NxClothDesc desc;
        desc.clothMesh = CookCloth(*sdk, grid.points, grid.triangles);
        desc.solverIterations = c.iterations;
        if (c.damping > 0)
        {
            desc.flags |= NX_CLF_DAMPING;
            desc.dampingCoefficient = c.damping;
        }
        if (c.pegs)
        {
            desc.thickness = 0.2f;
            desc.collisionResponseCoefficient = 0;
        }
        NxCloth* cloth = Create(desc);
        std::vector<NxActor*> pegs;
        for (const NxU32 corner : {grid.At(0, 0), grid.At(c.cells, 0)})
        {
            if (!c.pegs)
            {
                // Held where the particle already is, so hanging it up gives the cloth no pull at
                // the start.
                cloth->attachVertexToGlobalPosition(corner, grid.points[corner]);
                continue;
            }
            NxBoxShapeDesc peg;
            peg.dimensions = NxVec3(0.03f, 0.03f, 0.03f);
            NxShape* shape = CreateStaticShape(peg, grid.points[corner]);
            pegs.push_back(&shape->getActor());
            cloth->attachToShape(shape, 0);
        }

        // The mass of the whole cloth over its particles: for 2 m and 20 cells 4 / 441, about
        // 0.009.
        const NxReal particleMass = c.size * c.size / NxReal(grid.points.size()); // about: density 1
        NxReal lastKinetic = 0;
        int step = 0;
        for (; step < c.steps && !cloth->isSleeping(); ++step)
        {
            // Measured before each step, while the cloth is still awake. After the loop it
            // therefore holds the energy with which the cloth went into the step that put it to
            // sleep, so a cloth that is frozen in full swing does not pass.
            lastKinetic = 0;
            for (const NxVec3& v : Velocities(*cloth))
                lastKinetic += 0.5f * particleMass * v.magnitudeSquared();
            Step();
        }
        EXPECT_TRUE(cloth->isSleeping()) << lastKinetic << " J after " << step << " steps";
        // Its energy gone: less than all of it moving at 0.1 m/s.
        EXPECT_LT(lastKinetic, 0.5f * particleMass * NxReal(grid.points.size()) * 0.01f);
        const std::vector<NxVec3> p = Positions(*cloth);
        EXPECT_LT(p[grid.At(0, 0)].distance(grid.points[grid.At(0, 0)]), 1e-5f);
        EXPECT_LT(p[grid.At(c.cells, 0)].distance(grid.points[grid.At(c.cells, 0)]), 1e-5f);
        // Scaled with the size, so one bound serves the 1 m and the 3 m cloths. With 9 cells,
        // column 4 is next to the middle of the free edge.
        EXPECT_LT(p[grid.At(c.cells / 2, c.cells)].y, -0.7f * c.size);
        // Cloth and pegs must go before the next case, which hangs its cloth in the same place in
        // the same scene.
        scene->releaseCloth(*cloth);
        for (NxActor* peg : pegs)
            scene->releaseActor(*peg);
    }
}

TEST_F(ClothFixture, FallingClothRestsOnEveryKindOfShape)
{
    CubeMesh cube;
    TestMemoryStream convexStream, meshStream;
    ASSERT_TRUE(NxCookConvexMesh(cube.ConvexDesc(), convexStream));
    ASSERT_TRUE(NxCookTriangleMesh(cube.TriangleDesc(), meshStream));
    NxConvexMesh* convexMesh = sdk->createConvexMesh(convexStream);
    NxTriangleMesh* triangleMesh = sdk->createTriangleMesh(meshStream);
    // Each shape's top at height 0.5 below the middle of a 0.6 m cloth falling from 1 m.
    NxSphereShapeDesc sphere;
    sphere.radius = 0.5f;
    NxBoxShapeDesc box;
    // Half sizes, so the box reaches from -0.5 to 0.5 on each axis, the extent that cubeDistance
    // measures.
    box.dimensions = NxVec3(0.5f, 0.5f, 0.5f);
    NxCapsuleShapeDesc capsule;
    capsule.radius = 0.5f;
    capsule.height = 0.4f;
    // The height of 0.4 lies between the centres of the two caps. Moved down by half of it, the
    // axis runs from y = -0.4 to 0 and the top is at 0 + 0.5.
    capsule.localPose.t.y = -0.2f;
    NxConvexShapeDesc convex;
    convex.meshData = convexMesh;
    NxTriangleMeshShapeDesc triangles;
    triangles.meshData = triangleMesh;
    // A flat field 2 m wide at height 0.5 around the origin.
    const std::vector<NxU32> samples(9, 50u | 1u << 23);
    NxHeightFieldDesc fieldDesc;
    fieldDesc.nbRows = fieldDesc.nbColumns = 3;
    fieldDesc.samples = samples.data();
    NxHeightFieldShapeDesc field;
    field.heightField = sdk->createHeightField(fieldDesc);
    // The samples' height of 50 times 0.01 gives the 0.5 that the other shapes' tops have.
    field.heightScale = 0.01f;
    field.holeMaterial = 127;
    // The field starts at its corner, so half its width of 2 m is taken off in x and z to put its
    // middle under the cloth.
    field.localPose.t = NxVec3(-1, 0, -1);
    // The distance of a point from each shape's surface (negative inside).
    const auto cubeDistance = [](const NxVec3& p) {
        // Per axis, how far the point is beyond the cube's face. For (0, 0.52, 0) that is (-0.5,
        // 0.02, -0.5): only y counts outside, and the distance is 0.02. For (0, 0.4, 0) all are
        // negative, and the largest, -0.1, is the depth below the nearest face.
        const NxVec3 q(std::fabs(p.x) - 0.5f, std::fabs(p.y) - 0.5f, std::fabs(p.z) - 0.5f);
        const NxVec3 outside(std::max(q.x, 0.0f), std::max(q.y, 0.0f), std::max(q.z, 0.0f));
        return outside.magnitude() + std::min(std::max(q.x, std::max(q.y, q.z)), 0.0f);
    };
    const auto sphereDistance = [](const NxVec3& p) { return p.magnitude() - 0.5f; };
    const auto capsuleDistance = [](const NxVec3& p) {
        // The nearest point on the capsule's axis comes from clamping y to the axis; the radius is
        // then taken off the distance to it.
        return p.distance(NxVec3(0, std::clamp(p.y, -0.4f, 0.0f), 0)) - 0.5f;
    };
    struct Case
    {
        const char* name;
        NxShapeDesc* shape;
        std::function<NxReal(const NxVec3&)> distance;
    };
    const Case cases[] = {{"sphere", &sphere, sphereDistance},
                          {"box", &box, cubeDistance},
                          {"capsule", &capsule, capsuleDistance},
                          {"convex", &convex, cubeDistance},
                          {"triangle mesh", &triangles, cubeDistance},
                          {"height field", &field, [](const NxVec3& p) { return p.y - 0.5f; }}};
    // Starts at -0.3 so that the middle particle, At(3, 3), falls straight onto the top of each
    // shape at x = z = 0.
    const ClothGrid grid(6, 0.6f, NxVec3(-0.3f, 1, -0.3f));
    NxClothMesh* mesh = CookCloth(*sdk, grid.points, grid.triangles);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        NxShape* shape = CreateStaticShape(*c.shape);
        ASSERT_NE(shape, nullptr);
        NxCloth* cloth = Create(Desc(mesh));
        Step(150);
        const std::vector<NxVec3> p = Positions(*cloth);
        // Resting on top, no particle inside the shape.
        EXPECT_NEAR(p[grid.At(3, 3)].y, 0.5f + 0.02f, 0.01f);
        // A particle is kept the cloth's thickness of 0.02 off the surface, so the bound is that
        // less 1 mm and not just 0. This holds for the particles hanging down the sides too.
        for (const NxVec3& point : p)
            ASSERT_GT(c.distance(point), 0.02f - 1e-3f) << point.x << " " << point.y << " " << point.z;
        for (const NxVec3& v : Velocities(*cloth))
            ASSERT_LT(v.magnitude(), 0.2f);
        // Both go before the next case, whose shape stands in the same place.
        scene->releaseCloth(*cloth);
        scene->releaseActor(shape->getActor());
    }
}

TEST_F(ClothFixture, TwoWayCollisionPushesALightBody)
{
    // A floating light ball under a falling cloth: pushed down only when collisions are two-way.
    const ClothGrid grid(8, 1, NxVec3(-0.5f, 0.6f, -0.5f));
    NxClothMesh* mesh = CookCloth(*sdk, grid.points, grid.triangles);
    for (bool twoWay : {false, true})
    {
        SCOPED_TRACE(twoWay);
        NxSphereShapeDesc ball;
        ball.radius = 0.3f;
        // Without gravity, nothing but the cloth can move the ball, so the one-way case can ask
        // for exactly no movement.
        NxActor* body = CreateBody(ball, NxVec3(), 0.05f, NX_BF_DISABLE_GRAVITY);
        NxClothDesc desc = Desc(mesh);
        desc.collisionResponseCoefficient = 1;
        if (twoWay)
            desc.flags |= NX_CLF_COLLISION_TWOWAY;
        NxCloth* cloth = Create(desc);
        Step(40);
        const NxVec3 moved = body->getGlobalPosition();
        if (twoWay)
            EXPECT_LT(moved.y, -0.05f);
        else
            EXPECT_EQ(moved, NxVec3());
        // The cloth lies centred over the ball, so the sideways pushes nearly cancel. The
        // diagonals of the grid all run one way, which breaks the symmetry a little; hence a bound
        // and not zero.
        EXPECT_LT(std::fabs(moved.x) + std::fabs(moved.z), 0.05f);
        scene->releaseCloth(*cloth);
        scene->releaseActor(*body);
    }
}

TEST_F(ClothFixture, AttachmentsFollowTheirShapePullWhenTwoWayAndLetGoWhenTearable)
{
    // A cloth hanging from a small floating ball by its corner.
    const ClothGrid grid(6, 0.6f);
    NxClothMesh* mesh = CookCloth(*sdk, grid.points, grid.triangles);
    struct Case
    {
        const char* name;
        NxU32 flags;
        NxReal pull; // extra downward acceleration of the cloth
        bool pullsBody, letsGo;
    };
    // The one-way and the tearable case pull with the same 30, so only the flag can decide whether
    // the attachment lets go. The two-way case has no extra pull: gravity on the cloth alone must
    // move the ball.
    const Case cases[] = {{"one-way", 0, 30, false, false},
                          {"two-way", NX_CLOTH_ATTACHMENT_TWOWAY, 0, true, false},
                          {"tearable", NX_CLOTH_ATTACHMENT_TEARABLE, 30, false, true}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        NxSphereShapeDesc ball;
        ball.radius = 0.05f;
        NxActor* body = CreateBody(ball, NxVec3(), 1, NX_BF_DISABLE_GRAVITY);
        NxClothDesc desc = Desc(mesh);
        desc.attachmentResponseCoefficient = 1;
        desc.attachmentTearFactor = 1.5f;
        desc.externalAcceleration = NxVec3(0, -c.pull, 0);
        NxCloth* cloth = Create(desc);
        cloth->attachToShape(body->getShapes()[0], c.flags);
        // The ball's radius of 0.05 covers the corner particle at its centre but not the neighbour
        // 0.1 away, so a single attachment is tested.
        ASSERT_TRUE(cloth->isVertexAttached(0));
        ASSERT_FALSE(cloth->isVertexAttached(1));
        Step(50);
        EXPECT_EQ(cloth->isVertexAttached(0), !c.letsGo);
        // Pulled down by the hanging cloth, no faster than the two would fall together.
        if (c.pullsBody)
        {
            EXPECT_LT(body->getGlobalPosition().y, -0.01f);
            // The lower bound is the free fall of one second, 4.905 m. A ball below it would have
            // been given more than the cloth's weight can explain.
            EXPECT_GT(body->getGlobalPosition().y, -0.5f * 9.81f);
        }
        else
            EXPECT_EQ(body->getGlobalPosition(), NxVec3());
        scene->releaseCloth(*cloth);
        scene->releaseActor(*body);
    }

    // A kinematic body carries its particles along.
    NxBoxShapeDesc hook;
    hook.dimensions = NxVec3(0.05f, 0.05f, 0.05f);
    NxActor* body = CreateBody(hook, NxVec3(), 1, NX_BF_KINEMATIC);
    NxCloth* cloth = Create(Desc(mesh));
    cloth->attachToShape(body->getShapes()[0], 0);
    for (int step = 1; step <= 20; ++step)
    {
        // Moved in small steps of (0.01, 0.02), ending at (0.2, 0.4, 0), so that the cloth is
        // carried along and not jerked.
        body->moveGlobalPosition(NxVec3(0.01f * NxReal(step), 0.02f * NxReal(step), 0));
        Step();
    }
    // Particle 0 was at the body's origin when attached, so its place relative to the body is zero
    // and the two positions must agree.
    EXPECT_LT(Positions(*cloth)[0].distance(body->getGlobalPosition()), 1e-5f);
    EXPECT_NEAR(body->getGlobalPosition().y, 0.4f, 1e-4f);
}

TEST_F(ClothFixture, TearingSplitsTheClothWithinItsBuffers)
{
    // A strip hung by its top edge with a strong pull down on its bottom half tears; new particles
    // name their parents, and tearing stops when the buffers are full.
    const ClothGrid grid(8, 1);
    const size_t n = grid.points.size();
    // Tearing has to be allowed when cooking as well as in the cloth's flags; the flag on an
    // ordinary mesh makes createCloth refuse the description.
    NxClothMesh* mesh = CookCloth(*sdk, grid.points, grid.triangles, NX_CLOTH_MESH_TEARABLE);
    struct Case
    {
        // Vertices in the receive buffers, which also limits how many particles the cloth may
        // have. With n = 81 the cases allow 162, more than tearing uses up, and 84, just three
        // splits.
        size_t room;
        bool expectFull;
    };
    for (const Case& c : {Case{2 * n, false}, Case{n + 3, true}})
    {
        SCOPED_TRACE(c.room);
        // Buffers of exactly the room (ASan sees a write past them).
        ClothBuffers buffers(c.room, grid.triangles.size(), true);
        NxClothDesc desc = Desc(mesh);
        desc.flags |= NX_CLF_TEARABLE;
        desc.tearFactor = 1.2f;
        desc.meshData = buffers.Data();
        NxCloth* cloth = Create(desc);
        // The whole first row is fixed and not only its corners, so the pull loads all columns and
        // the cloth has to tear instead of swinging away.
        for (int x = 0; x <= 8; ++x)
            cloth->attachVertexToGlobalPosition(grid.At(x, 0), grid.points[grid.At(x, 0)]);
        for (int step = 0; step < 30; ++step)
        {
            // Added anew before each step. The indices of the far row stay good while the cloth
            // tears, because new particles are only appended after the first n.
            for (int x = 0; x <= 8; ++x)
                cloth->addForceAtVertex(NxVec3(0, -400, 0), grid.At(x, 8), NX_ACCELERATION);
            Step();
        }
        const NxU32 count = cloth->getNumberOfParticles();
        EXPECT_GT(count, n);
        // The test that matters for memory: a cloth may never have more particles than its receive
        // buffers can take.
        EXPECT_LE(count, c.room);
        // Torn apart when there was room: the bottom edge fell far below the top.
        if (c.expectFull)
            EXPECT_EQ(count, c.room);
        else
            EXPECT_LT(Positions(*cloth)[grid.At(4, 8)].y, -1.5f);
        EXPECT_EQ(buffers.vertexCount, count);
        EXPECT_EQ(buffers.parentCount, count);
        // Tearing gives corners of existing triangles to new particles; it neither adds nor
        // removes triangles, so the index count stays as cooked.
        EXPECT_EQ(buffers.indexCount, grid.triangles.size());
        // Original particles are their own parents and appended ones are not. That is how a reader
        // of the buffers tells the two apart.
        for (NxU32 i = 0; i < count; ++i)
            ASSERT_EQ(buffers.parents[i] == i, i < n) << i;
        bool newUsed = false;
        for (NxU32 i = 0; i < n; ++i)
            ASSERT_EQ(buffers.parents[i], i);
        for (NxU32 k = NxU32(n); k < count; ++k)
        {
            // A new particle comes from an older one, and took over corners of its parent.
            ASSERT_LT(buffers.parents[k], k);
            // Triangles are searched for the new index, cast to the 16 bits of the buffer. A
            // particle that no triangle uses would be a split that changed nothing.
            newUsed = newUsed || std::find(buffers.indices.begin(), buffers.indices.end(), NxU16(k)) != buffers.indices.end();
        }
        EXPECT_TRUE(newUsed);
        // Buffers with room for the untorn cloth only are refused now.
        ClothBuffers original(n, grid.triangles.size(), true);
        const size_t reported = output.count();
        cloth->setMeshData(original.Data());
        // One message and no more, and the cloth must go on with the buffers it had, which the
        // next line checks.
        EXPECT_EQ(output.count(), reported + 1);
        EXPECT_EQ(cloth->getMeshData().verticesPosBegin, buffers.positions.data());
        scene->releaseCloth(*cloth);
    }
}

TEST_F(ClothFixture, ConstrainedClothStaysWithinItsMaxDistances)
{
    // A skinned cloth in a scene of its own, constrained to its rest shape: the top row held
    // (max distance 0), the others free to move up to growing distances; biased spheres move
    // along the constrain normals. Then the targets move and the cloth follows.
    NxSceneDesc sceneDesc;
    sceneDesc.gravity = NxVec3(0, -9.81f, 0);
    // With variable steps each simulate(0.02f) is one step of just that length, so the loops below
    // count steps exactly.
    sceneDesc.timeStepMethod = NX_TIMESTEP_VARIABLE;
    NxScene* clothScene = sdk->createScene(sceneDesc);
    const ClothGrid grid(6, 1);
    NxClothMesh* mesh = CookCloth(*sdk, grid.points, grid.triangles);
    for (NxReal bias : {0.0f, 0.5f, -1.0f})
    {
        SCOPED_TRACE(bias);
        NxClothDesc desc = Desc(mesh);
        // With collisions off, only gravity and the constraints act on the cloth, so each position
        // can be put down to them.
        desc.flags |= NX_CLF_DISABLE_COLLISION;
        NxCloth* cloth = Create(desc, clothScene);
        std::vector<NxVec3> targets = grid.points;
        std::vector<NxVec3> normals(targets.size(), NxVec3(0, 0, 1));
        std::vector<NxClothConstrainCoefficients> coefficients(targets.size());
        for (int z = 0; z <= 6; ++z)
            for (int x = 0; x <= 6; ++x)
            {
                // From 0 for the held row to 0.12 m for the row z = 6.
                coefficients[grid.At(x, z)].maxDistance = 0.02f * NxReal(z);
                coefficients[grid.At(x, z)].maxDistanceBias = bias;
            }
        cloth->setConstrainCoefficients(coefficients.data());
        for (const NxVec3 offset : {NxVec3(), NxVec3(0.3f, 0, 0)})
        {
            // Adds to the targets in place: the first round leaves them at the rest shape, the
            // second moves them 0.3 m along x. The checks below compare with the moved targets.
            for (NxVec3& t : targets)
                t += offset;
            cloth->setConstrainPositions(targets.data());
            cloth->setConstrainNormals(normals.data());
            for (int step = 0; step < 60; ++step)
            {
                clothScene->simulate(0.02f);
                clothScene->flushStream();
                clothScene->fetchResults(NX_RIGID_BODY_FINISHED, true);
            }
            const std::vector<NxVec3> p = Positions(*cloth);
            for (size_t i = 0; i < p.size(); ++i)
            {
                const NxClothConstrainCoefficients& c = coefficients[i];
                // The bias shifts the allowed sphere along the normal by a share of its radius. In
                // the last row 0.5 puts the centre 0.06 m in front of the target with a radius of
                // 0.12; -1 puts it 0.12 m behind, so that the target lies on the sphere's surface.
                const NxVec3 centre = targets[i] + normals[i] * (c.maxDistance * bias);
                ASSERT_LE(p[i].distance(centre), c.maxDistance + 1e-5f) << i;
            }
            // Gravity takes the free rows down, the held row not at all.
            EXPECT_LT(p[grid.At(3, 6)].y, targets[grid.At(3, 6)].y - 0.03f);
            // Compared exactly: a max distance of 0 shrinks the sphere to the target point itself,
            // whatever the bias.
            EXPECT_EQ(p[grid.At(3, 0)], targets[grid.At(3, 0)]);
        }
        clothScene->releaseCloth(*cloth);
    }

    // Pressed back against collision spheres behind the targets: outside them, within reach.
    NxClothDesc desc = Desc(mesh);
    desc.flags |= NX_CLF_DISABLE_COLLISION;
    // The upward 9.81 cancels the scene's gravity, which leaves a pull of 20 along -z, against the
    // normals and so towards the collision spheres.
    desc.externalAcceleration = NxVec3(0, 9.81f, -20);
    NxCloth* cloth = Create(desc, clothScene);
    std::vector<NxVec3> normals(grid.points.size(), NxVec3(0, 0, 1));
    std::vector<NxClothConstrainCoefficients> coefficients(grid.points.size());
    for (NxClothConstrainCoefficients& c : coefficients)
    {
        // A sphere of radius 0.45 centred 0.5 behind the target has its surface 0.05 behind it. A
        // particle pressed back meets it well before the 0.2 of max distance, so it is the
        // collision sphere that stops it.
        c.maxDistance = 0.2f;
        c.collisionSphereRadius = 0.45f;
        c.collisionSphereDistance = 0.5f;
    }
    cloth->setConstrainCoefficients(coefficients.data());
    cloth->setConstrainPositions(grid.points.data());
    cloth->setConstrainNormals(normals.data());
    for (int step = 0; step < 60; ++step)
    {
        clothScene->simulate(0.02f);
        clothScene->flushStream();
        clothScene->fetchResults(NX_RIGID_BODY_FINISHED, true);
    }
    const std::vector<NxVec3> p = Positions(*cloth);
    for (size_t i = 0; i < p.size(); ++i)
    {
        ASSERT_GE(p[i].distance(grid.points[i] - normals[i] * 0.5f), 0.45f - 1e-3f) << i;
        ASSERT_LE(p[i].distance(grid.points[i]), 0.2f + 1e-5f) << i;
        // Shows that the particles did move back towards the spheres. Without this the two bounds
        // above would also hold for a cloth that never left its targets.
        ASSERT_LT(p[i].z, grid.points[i].z - 0.01f) << i;
    }
}

TEST_F(ClothFixture, SelfCollisionKeepsLayersApart)
{
    // Two squares of one cloth, one above the other, fall onto the ground: with self-collision
    // the upper one rests on the lower one, without it they end up in one layer.
    ClothGrid lower(6, 0.6f, NxVec3(-0.3f, 0.1f, -0.3f)), upper(6, 0.6f, NxVec3(-0.3f, 0.3f, -0.3f));
    std::vector<NxVec3> points = lower.points;
    points.insert(points.end(), upper.points.begin(), upper.points.end());
    std::vector<NxU32> triangles = lower.triangles;
    // The upper square's indices move up by the 49 points of the lower one, so the two share no
    // vertex and only self-collision can act between them.
    for (NxU32 index : upper.triangles)
        triangles.push_back(index + NxU32(lower.points.size()));
    NxClothMesh* mesh = CookCloth(*sdk, points, triangles);
    CreateGround();
    for (bool selfCollision : {true, false})
    {
        SCOPED_TRACE(selfCollision);
        NxClothDesc desc = Desc(mesh);
        // Set in both cases, so that only the flag makes the difference.
        desc.selfCollisionThickness = 0.05f;
        if (selfCollision)
            desc.flags |= NX_CLF_SELFCOLLISION;
        NxCloth* cloth = Create(desc);
        Step(100);
        const std::vector<NxVec3> p = Positions(*cloth);
        const size_t half = lower.points.size();
        NxReal closest = NX_MAX_REAL;
        // Particle half + i starts straight above particle i. The smallest distance over these
        // pairs is what is judged: with self-collision even the closest pair keeps nearly the full
        // thickness of 0.05.
        for (size_t i = 0; i < half; ++i)
            closest = std::min(closest, p[i].distance(p[half + i]));
        if (selfCollision)
            EXPECT_GT(closest, 0.045f);
        else
            EXPECT_LT(closest, 0.01f);
        scene->releaseCloth(*cloth);
    }
}

TEST_F(ClothFixture, PressureKeepsAVolumeInAClosedCloth)
{
    CubeMesh cube;
    NxClothMesh* mesh = CookCloth(*sdk, cube.points, cube.triangles);
    const NxReal rest = Volume(cube.points, cube.triangles);
    ASSERT_NEAR(rest, 1, 1e-5f);
    struct Case
    {
        NxReal pressure;
        bool flag;
        NxReal low, high;
    };
    // Pressure 1 keeps the rest volume of 1. At 2 and 0.5 the cloth's own stiffness works against
    // the change, so the ranges reach from near the target volume towards 1. Without the flag a
    // pressure of 2 must do nothing.
    const Case cases[] = {{2, true, 1.3f, 2.1f}, {1, true, 0.95f, 1.05f}, {0.5f, true, 0.45f, 0.8f}, {2, false, 0.95f, 1.05f}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.pressure);
        NxClothDesc desc = Desc(mesh);
        // Leaves out gravity and damping, so the cube floats freely and only pressure, stretching
        // and bending shape its volume.
        desc.flags = (c.flag ? NX_CLF_PRESSURE : 0) | NX_CLF_BENDING;
        desc.pressure = c.pressure;
        // Soft enough for the pressure to change the size of the cube visibly; a stiff cloth would
        // stay close to 1 at any pressure.
        desc.stretchingStiffness = 0.3f;
        NxCloth* cloth = Create(desc);
        Step(100);
        const NxReal volume = Volume(Positions(*cloth), cube.triangles);
        EXPECT_GT(volume, c.low);
        EXPECT_LT(volume, c.high);
        scene->releaseCloth(*cloth);
    }
}

TEST_F(ClothFixture, ForcesMoveTheParticlesNearTheirPoint)
{
    const ClothGrid grid(10, 1);
    NxClothMesh* mesh = CookCloth(*sdk, grid.points, grid.triangles);
    // Without gravity, and with the flags cleared below so that nothing is damped, any velocity
    // read comes from the forces alone.
    scene->setGravity(NxVec3());
    struct Case
    {
        NxForceMode mode;
        NxReal speedAtCentre; // at once, for a force of 1 (per unit mass where the mode has one)
    };
    NxClothDesc desc = Desc(mesh);
    desc.flags = 0;
    NxCloth* probe = Create(desc);
    const NxReal mass = 1.0f / 100; // an inner particle: six triangles of 1/200 m^2 each, a third each
    scene->releaseCloth(*probe);
    for (const Case& c : {Case{NX_VELOCITY_CHANGE, 1}, Case{NX_IMPULSE, 1 / mass}})
    {
        NxCloth* cloth = Create(desc);
        // Asleep, and no step follows: the force must show in the velocities at once, and adding
        // it must not wake the cloth.
        cloth->putToSleep();
        cloth->addDirectedForceAtPos(grid.points[grid.At(5, 5)], NxVec3(0, 1, 0), 0.25f, c.mode);
        EXPECT_TRUE(cloth->isSleeping());
        const std::vector<NxVec3> v = Velocities(*cloth);
        EXPECT_NEAR(v[grid.At(5, 5)].y, c.speedAtCentre, 1e-3f * c.speedAtCentre);
        // The force falls off evenly to nothing at the radius: 0.1 m from the centre 1 - 0.1 /
        // 0.25 = 0.6 of it is left. At(8, 5) is 0.3 m away, outside the radius, and gets exactly
        // nothing.
        EXPECT_NEAR(v[grid.At(6, 5)].y, c.speedAtCentre * 0.6f, 1e-3f * c.speedAtCentre);
        EXPECT_EQ(v[grid.At(8, 5)].y, 0);
        scene->releaseCloth(*cloth);
    }
    // Bad input is refused.
    NxCloth* cloth = Create(desc);
    // Four bad calls follow, with one message due for each: a radius of 0, an unknown mode, vertex
    // 500 of a cloth of 121, and an impulse that overflows.
    const size_t reported = output.count();
    cloth->addDirectedForceAtPos(NxVec3(), NxVec3(0, 1, 0), 0, NX_FORCE);
    cloth->addDirectedForceAtPos(NxVec3(), NxVec3(0, 1, 0), 1, NxForceMode(17));
    cloth->addForceAtVertex(NxVec3(0, 1, 0), 500);
    // The force itself is a finite float, but divided by a particle mass of 0.01 or less it gives
    // at least 3e40, beyond the float limit of about 3.4e38.
    cloth->addForceAtVertex(NxVec3(0, 3e38f, 0), 3, NX_IMPULSE);
    EXPECT_EQ(output.count(), reported + 4);
    // A refused call must not have changed anything, not even for part of the particles.
    for (const NxVec3& v : Velocities(*cloth))
        ASSERT_EQ(v, NxVec3());

    // Forces as strong as floats allow, far away, colliding with itself: it stays finite.
    NxClothDesc selfColliding = desc;
    selfColliding.flags = NX_CLF_SELFCOLLISION | NX_CLF_BENDING;
    selfColliding.selfCollisionThickness = 0.05f;
    NxCloth* far = Create(selfColliding);
    std::vector<NxVec3> p = Positions(*far);
    // Squares of such coordinates overflow a float, since 3e37 squared is 9e74; lengths and
    // distances worked out that way turn infinite. The small factor keeps the particles apart, so
    // that they do not all coincide.
    for (size_t i = 0; i < p.size(); ++i)
        p[i] = NxVec3(3e37f * (1 + 1e-3f * NxReal(i)), -3e37f, 0);
    far->setPositions(p.data());
    for (NxU32 i = 0; i < far->getNumberOfParticles(); ++i)
        far->addForceAtVertex(NxVec3(3e38f, 0, 0), i, NX_VELOCITY_CHANGE);
    Step(3);
    for (const NxVec3& point : Positions(*far))
        ASSERT_TRUE(point.isFinite());
}

TEST_F(ClothFixture, ClothAtRestFallsAsleepAndWakes)
{
    const ClothGrid grid(4, 1, NxVec3(-0.5f, 0.2f, -0.5f));
    NxClothMesh* mesh = CookCloth(*sdk, grid.points, grid.triangles);
    CreateGround();
    NxCloth* cloth = Create(Desc(mesh));
    Step(200);
    ASSERT_TRUE(cloth->isSleeping());
    const std::vector<NxVec3> resting = Positions(*cloth);
    Step(5);
    // Exact again: asleep, the cloth lies still even though gravity and the ground contact still
    // act on it.
    EXPECT_EQ(Positions(*cloth), resting);
    cloth->wakeUp();
    // More than gravity's pull, so the woken cloth lifts off the ground and cannot settle and fall
    // asleep again within the five steps.
    cloth->setExternalAcceleration(NxVec3(0, 30, 0));
    Step(5);
    EXPECT_FALSE(cloth->isSleeping());
    EXPECT_GT(Positions(*cloth)[0].y, resting[0].y + 0.01f);
}

// A cloth hung by a corner, pushed, torn and colliding with itself, alone in its scene (created
// on the calling thread, as cloths are).
NxCloth* CreateRunCloth(NxScene& scene, NxClothMesh& mesh)
{
    NxClothDesc desc;
    desc.clothMesh = &mesh;
    // Added to the default flags, so many parts of the solver take part in the comparison. The
    // mesh must be one cooked with NX_CLOTH_MESH_TEARABLE, or the cloth is refused.
    desc.flags |= NX_CLF_BENDING | NX_CLF_DAMPING | NX_CLF_TEARABLE | NX_CLF_SELFCOLLISION | NX_CLF_COLLISION_TWOWAY;
    desc.selfCollisionThickness = 0.02f;
    desc.tearFactor = 1.8f;
    desc.solverIterations = 8;
    NxCloth* cloth = scene.createCloth(desc);
    cloth->attachVertexToGlobalPosition(0, NxVec3());
    return cloth;
}

// Steps the cloth's scene; its final particles.
std::vector<NxVec3> RunCloth(NxCloth& cloth, int steps)
{
    // Touches only the cloth's own scene, so two runs on two threads share the SDK and the mesh
    // but no scene.
    NxScene& scene = cloth.getScene();
    for (int i = 0; i < steps; ++i)
    {
        // Tied to the step number and not to time, so each run gets the same 12 pushes in 120
        // steps, at steps 0, 10 and so on up to 110.
        if (i % 10 == 0)
            cloth.addDirectedForceAtPos(NxVec3(0.5f, 0, 0.5f), NxVec3(3, -20, 1), 0.3f, NX_ACCELERATION);
        scene.simulate(1.0f / 60);
        scene.flushStream();
        scene.fetchResults(NX_RIGID_BODY_FINISHED, true);
    }
    return Positions(cloth);
}

TEST_F(ClothFixture, ClothScenesStepOnSeveralThreadsAlikeAndRepeatably)
{
    const ClothGrid grid(16, 1);
    NxClothMesh* mesh = CookCloth(*sdk, grid.points, grid.triangles, NX_CLOTH_MESH_TEARABLE);
    NxSceneDesc desc;
    desc.gravity = NxVec3(0, -9.81f, 0);
    desc.timeStepMethod = NX_TIMESTEP_VARIABLE;
    NxCloth* cloths[4];
    // Each cloth has a scene to itself. All four are made here before any thread starts, so the
    // threads only step and read.
    for (NxCloth*& cloth : cloths)
        cloth = CreateRunCloth(*sdk->createScene(desc), *mesh);
    // One after another, then two at once on two threads.
    const std::vector<NxVec3> first = RunCloth(*cloths[0], 120);
    const std::vector<NxVec3> second = RunCloth(*cloths[1], 120);
    std::vector<NxVec3> threaded[2];
    // Each thread writes its own element of the array and the results are read only after both
    // joins, so no lock is needed.
    std::thread a([&] { threaded[0] = RunCloth(*cloths[2], 120); });
    std::thread b([&] { threaded[1] = RunCloth(*cloths[3], 120); });
    a.join();
    b.join();
    ASSERT_GT(first.size(), grid.points.size()); // it tore
    // as_const gives the threaded results the same pointer type as second, which the braced list
    // needs to have one element type.
    for (const std::vector<NxVec3>* run : {&second, &std::as_const(threaded[0]), &std::as_const(threaded[1])})
    {
        // Must stop the test when it fails, because the comparison below reads first.size()
        // elements from both runs.
        ASSERT_EQ(run->size(), first.size());
        // Compared bit by bit, which is stricter than ==: 0 and -0 would count as different.
        // Stepping on another thread may not change even the last digit.
        EXPECT_EQ(std::memcmp(run->data(), first.data(), first.size() * sizeof(NxVec3)), 0);
    }
}
}
