// Cooking into a stream, mesh creation from it (also from malformed streams), mesh sharing and
// release, and mesh shapes.

#include "Platform/PhysicsSDK/NxInternal.h"
#include "Tests/PhysicsSDK/PhysicsSDKTestSupport.h"

namespace
{
// EXPECT_TRUE records a failed cook without stopping, since ASSERT cannot be used in a function
// that returns a value. A caller then goes on with whatever bytes were written. The stream comes
// back by value with its read position untouched, ready for a mesh to be created from it.
TestMemoryStream CookTriangles(const NxTriangleMeshDesc& desc)
{
    TestMemoryStream stream;
    EXPECT_TRUE(NxCookTriangleMesh(desc, stream));
    return stream;
}

TestMemoryStream CookConvex(const NxConvexMeshDesc& desc)
{
    TestMemoryStream stream;
    EXPECT_TRUE(NxCookConvexMesh(desc, stream));
    return stream;
}

// The header of a cooked stream alone, followed by a valid end: the checksum of the header and of
// zeros in place of the missing arrays, which is what a reader that takes refused reads for zeros
// computes.
std::vector<NxU8> HeaderWithForgedEnd(std::vector<NxU8> bytes)
{
    // Five 32-bit words, 20 bytes. The caller must pass at least that many, because memcpy checks
    // nothing; copying also avoids reading words through a byte pointer.
    NxU32 header[5];
    std::memcpy(header, bytes.data(), sizeof(header));
    const bool convex = header[0] == NxCookedFormat::kConvexMeshMagic;
    // Size of the arrays the header promises, in bytes. A triangle mesh header whose last two
    // words are 8 and 12 gives 96 + 144 = 240. The words are widened to size_t before multiplying
    // so that the product is not taken in 32 bits.
    const size_t missing = convex ? size_t(header[2]) * 12 + size_t(header[3]) * 16 + size_t(header[4]) * 12
                                  : size_t(header[3]) * 12 + size_t(header[4]) * 12;
    // The vector came in by value, so cutting it here leaves the caller's bytes intact.
    bytes.resize(sizeof(header));
    NxCookedFormat::Checksum checksum;
    checksum.add(bytes.data(), bytes.size());
    const std::vector<NxU8> zeros(missing);
    checksum.add(zeros.data(), zeros.size());
    // The end is the checksum followed by the end magic, 8 bytes, so the forged stream is 28 bytes
    // long. A reader that checks just these two words would accept it and build a mesh of zeros.
    const NxU32 end[2] = {checksum.value(), NxCookedFormat::kEndMagic};
    bytes.insert(bytes.end(), reinterpret_cast<const NxU8*>(end), reinterpret_cast<const NxU8*>(end) + sizeof(end));
    return bytes;
}
}

TEST_F(PhysicsSDKFixture, CookedTriangleMeshKeepsPointsAndTriangles)
{
    const CubeMesh cube;
    TestMemoryStream stream = CookTriangles(cube.TriangleDesc());
    NxTriangleMesh* mesh = sdk->createTriangleMesh(stream);
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(sdk->getNbTriangleMeshes(), 1u);
    EXPECT_EQ(mesh->getCount(0, NX_ARRAY_VERTICES), 8u);
    EXPECT_EQ(mesh->getCount(0, NX_ARRAY_TRIANGLES), 12u);
    NxTriangleMeshDesc saved;
    ASSERT_TRUE(mesh->saveToDesc(saved));
    // Comparing raw memory demands the same order and the same bits, so cooking may neither
    // reorder nor weld nor round the input here. An index takes 4 bytes and a point 12.
    EXPECT_EQ(0, std::memcmp(saved.triangles, cube.triangles.data(), cube.triangles.size() * 4));
    EXPECT_EQ(0, std::memcmp(saved.points, cube.points.data(), cube.points.size() * 12));
    EXPECT_EQ(mesh->getLocalBounds().max, NxVec3(0.5f, 0.5f, 0.5f));

    // Identical input cooks to identical bytes.
    EXPECT_EQ(CookTriangles(cube.TriangleDesc()).bytes, stream.bytes);
}

TEST_F(PhysicsSDKFixture, CookingTriangleMeshVariants)
{
    // 16-bit indices, flipped winding and a strided point array.
    struct Point
    {
        NxVec3 p;
        // Widens a point from 12 to 16 bytes. A cooker that ignored pointStrideBytes would look
        // for the third point at byte 24 instead of 32, which the check of vertex 2 below would
        // catch.
        NxU32 padding;
    };
    const Point points[3] = {{NxVec3(0, 0, 0), 0}, {NxVec3(0, 0, 1), 0}, {NxVec3(1, 0, 0), 0}};
    const NxU16 indices[3] = {0, 1, 2};
    NxTriangleMeshDesc desc;
    desc.numVertices = 3;
    desc.numTriangles = 1;
    desc.pointStrideBytes = sizeof(Point);
    // Three 16-bit indices take 6 bytes. The cooked mesh hands them back as 32-bit ones, hence the
    // NxU32 pointer used for reading.
    desc.triangleStrideBytes = 6;
    desc.points = points;
    desc.triangles = indices;
    desc.flags = NX_MF_16_BIT_INDICES | NX_MF_FLIPNORMALS;
    TestMemoryStream stream = CookTriangles(desc);
    NxTriangleMesh* mesh = sdk->createTriangleMesh(stream);
    ASSERT_NE(mesh, nullptr);
    const NxU32* triangles = static_cast<const NxU32*>(mesh->getBase(0, NX_ARRAY_TRIANGLES));
    // Flipping the normals swaps the last two corners, so 0, 1, 2 is stored as 0, 2, 1.
    EXPECT_EQ(triangles[0], 0u);
    EXPECT_EQ(triangles[1], 2u);
    EXPECT_EQ(triangles[2], 1u);
    EXPECT_EQ(static_cast<const NxVec3*>(mesh->getBase(0, NX_ARRAY_VERTICES))[2], NxVec3(1, 0, 0));

    // Refused: an index out of range, a non-finite point, no triangles.
    TestMemoryStream refused;
    // With three vertices the highest usable index is 2, so 3 is the first one out of range.
    const NxU16 outOfRange[3] = {0, 1, 3};
    desc.triangles = outOfRange;
    EXPECT_FALSE(NxCookTriangleMesh(desc, refused));
    // The previous damage is undone before the next is made, so that a refusal has a single cause.
    desc.triangles = indices;
    const Point nanPoints[3] = {{NxVec3(0, 0, 0), 0}, {NxVec3(NAN, 0, 1), 0}, {NxVec3(1, 0, 0), 0}};
    desc.points = nanPoints;
    EXPECT_FALSE(NxCookTriangleMesh(desc, refused));
    desc.points = points;
    desc.numTriangles = 0;
    EXPECT_FALSE(NxCookTriangleMesh(desc, refused));
    // The three refusals share one stream, so this shows that none of them wrote even a header
    // before giving up.
    EXPECT_TRUE(refused.bytes.empty());
}

TEST_F(PhysicsSDKFixture, CookedConvexMeshIsTheHull)
{
    CubeMesh cube;
    // An inner point does not belong to the hull.
    cube.points.push_back(NxVec3(0.1f, 0.1f, 0.1f));
    TestMemoryStream stream = CookConvex(cube.ConvexDesc());
    NxConvexMesh* mesh = sdk->createConvexMesh(stream);
    ASSERT_NE(mesh, nullptr);
    // Nine points go in and the eight corners remain. The coplanar triangles of a side are merged
    // into one polygon, which gives 6 polygons, while the triangle count stays at two per side,
    // 12.
    EXPECT_EQ(mesh->getCount(0, NX_ARRAY_HULL_VERTICES), 8u);
    EXPECT_EQ(mesh->getCount(0, NX_ARRAY_HULL_POLYGONS), 6u);
    EXPECT_EQ(mesh->getCount(0, NX_ARRAY_TRIANGLES), 12u);
    EXPECT_EQ(CookConvex(cube.ConvexDesc()).bytes, stream.bytes);

    // Flat or too few points: refused.
    NxConvexMeshDesc flat = cube.ConvexDesc();
    // The four points lie in the plane y = 0 and enclose no volume. The case after it takes the
    // first three of them, too few for a solid.
    const NxVec3 square[4] = {NxVec3(0, 0, 0), NxVec3(1, 0, 0), NxVec3(1, 0, 1), NxVec3(0, 0, 1)};
    flat.points = square;
    flat.numVertices = 4;
    TestMemoryStream refused;
    EXPECT_FALSE(NxCookConvexMesh(flat, refused));
    flat.numVertices = 3;
    EXPECT_FALSE(NxCookConvexMesh(flat, refused));
    EXPECT_TRUE(refused.bytes.empty());
}

TEST_F(PhysicsSDKFixture, MalformedStreamsCreateNoMesh)
{
    const CubeMesh cube;
    const std::vector<NxU8> triangles = CookTriangles(cube.TriangleDesc()).bytes;
    const std::vector<NxU8> convex = CookConvex(cube.ConvexDesc()).bytes;
    // The damage below writes byte 30 and cuts at byte 40, so a shorter stream would be indexed
    // past its end or grown instead of cut.
    ASSERT_GT(triangles.size(), 40u);

    struct Case
    {
        const char* name;
        // Takes the bytes by value, so a case works on its own copy and damage does not add up
        // from one case to the next.
        std::function<std::vector<NxU8>(std::vector<NxU8>)> damage;
    };
    // The offsets follow from the 20-byte header. Cutting at 40 leaves 20 bytes of the arrays, and
    // byte 30 lies 10 bytes into them. Byte 15 is the top byte of the fourth header word on a
    // little-endian machine, so 0x7f makes that count more than two billion.
    const Case cases[] = {
        {"empty", [](std::vector<NxU8>) { return std::vector<NxU8>(); }},
        {"header only", [](std::vector<NxU8> b) { b.resize(20); return b; }},
        {"cut in the points", [](std::vector<NxU8> b) { b.resize(40); return b; }},
        {"last byte missing", [](std::vector<NxU8> b) { b.pop_back(); return b; }},
        {"payload byte changed", [](std::vector<NxU8> b) { b[30] ^= 0x40; return b; }},
        {"huge count", [](std::vector<NxU8> b) { b[15] = 0x7f; return b; }},
        {"wrong magic", [](std::vector<NxU8> b) { b[0] ^= 1; return b; }},
        {"garbage", [](std::vector<NxU8> b) { for (NxU8& x : b) x = NxU8(x * 31 + 7); return b; }},
        {"arrays missing, end forged", HeaderWithForgedEnd},
    };
    for (const Case& c : cases)
    {
        TestMemoryStream damaged;
        damaged.bytes = c.damage(triangles);
        EXPECT_EQ(sdk->createTriangleMesh(damaged), nullptr) << c.name;
        damaged.bytes = c.damage(convex);
        // The attempt before may have moved the read position, and the convex mesh must be read
        // from the first byte.
        damaged.readPosition = 0;
        EXPECT_EQ(sdk->createConvexMesh(damaged), nullptr) << c.name;
    }
    // One report for each refused creation: 9 cases with two kinds of mesh make 18. It has to be
    // checked before the next refusal adds another.
    EXPECT_EQ(output.count(), 2 * std::size(cases));

    // A stream of the other kind.
    TestMemoryStream other;
    other.bytes = convex;
    EXPECT_EQ(sdk->createTriangleMesh(other), nullptr);
    EXPECT_EQ(sdk->getNbTriangleMeshes() + sdk->getNbConvexMeshes(), 0u);
}

TEST_F(PhysicsSDKFixture, MeshesAreSharedAndKeptWhileUsed)
{
    const CubeMesh cube;
    TestMemoryStream stream = CookTriangles(cube.TriangleDesc());
    NxTriangleMesh* mesh = sdk->createTriangleMesh(stream);
    ASSERT_NE(mesh, nullptr);
    NxTriangleMeshShapeDesc desc;
    desc.meshData = mesh;
    desc.meshFlags = NX_MESH_SMOOTH_SPHERE_COLLISIONS;
    NxActor* first = CreateStatic(desc);
    NxActor* second = CreateStatic(desc, NxVec3(5, 0, 0));
    ASSERT_TRUE(first && second);
    // The count goes up by one per shape, not per actor or scene; here two actors with one shape
    // each make 2.
    EXPECT_EQ(mesh->getReferenceCount(), 2u);
    NxTriangleMeshShape* shape = first->getShapes()[0]->isTriangleMesh();
    ASSERT_NE(shape, nullptr);
    EXPECT_EQ(&shape->getTriangleMesh(), mesh);
    NxTriangleMeshShapeDesc saved;
    shape->saveToDesc(saved);
    EXPECT_EQ(saved.meshFlags, NxU32(NX_MESH_SMOOTH_SPHERE_COLLISIONS));
    EXPECT_EQ(saved.meshData, mesh);

    // Refused while shapes still point at the mesh: it stays in the SDK's list and the call
    // reports an invalid operation. Comparing the whole list of codes shows that nothing else was
    // reported up to here.
    sdk->releaseTriangleMesh(*mesh);
    EXPECT_EQ(sdk->getNbTriangleMeshes(), 1u);
    EXPECT_EQ(output.codes, std::vector<NxErrorCode>{NXE_INVALID_OPERATION});
    scene->releaseActor(*first);
    scene->releaseActor(*second);
    // Releasing the actors gives back their references, and with the count at 0 the same release
    // call now removes the mesh.
    EXPECT_EQ(mesh->getReferenceCount(), 0u);
    sdk->releaseTriangleMesh(*mesh);
    EXPECT_EQ(sdk->getNbTriangleMeshes(), 0u);

    TestMemoryStream convexStream = CookConvex(cube.ConvexDesc());
    NxConvexMesh* convex = sdk->createConvexMesh(convexStream);
    NxConvexShapeDesc convexDesc;
    convexDesc.meshData = convex;
    NxShape* convexShape = CreateStaticShape(convexDesc);
    ASSERT_NE(convexShape->isConvexMesh(), nullptr);
    EXPECT_EQ(&convexShape->isConvexMesh()->getConvexMesh(), convex);
    EXPECT_EQ(convex->getReferenceCount(), 1u);
    // Releasing the SDK with meshes in use releases everything.
}
