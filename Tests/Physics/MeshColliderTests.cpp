// The cooking memory stream (growth, bounded reads, round trip through the SDK) and MeshCollider:
// its layout, shared and private SDK meshes, rebuilding on scale and setting changes, mesh
// deletion and the reset from the mesh filter.

#include <cstring>

#include "Platform/PhysicsSDK/NxCooking.h"
#include "Runtime/Dynamics/CookingMemoryStream.h"
#include "Runtime/Dynamics/MeshCollider.h"
#include "Runtime/Filters/Mesh/MeshFilter.h"
#include "Runtime/Geometry/Ray.h"
#include "Runtime/Serialize/TransferFunctions/TypeTreeGenerator.h"
#include "Tests/Meshes/MeshTestSupport.h"
#include "Tests/Physics/PhysicsTestSupport.h"

TEST(CookingMemoryStream, GrowsInStepsBeforeTheDataWouldFill)
{
    // Each case lists store sizes and the capacity expected after each one. The numbers follow one
    // test: the buffer grows when length plus store is not below the capacity. From empty, 0 +
    // 4096 grows it to 4096 and the data fills it exactly; the next single byte makes 4097 and
    // takes it to 8192. The 10000 byte store gets twice its size, 20000. An empty store also grows
    // an empty stream, since 0 is not below 0, but after 4095 bytes it changes nothing.
    struct Case
    {
        std::vector<uint32_t> stores;
        std::vector<uint32_t> capacities; // after each store
    };
    const Case cases[] = {
        {{1000, 3096}, {4096, 8192}}, // 1000 + 3096 = 4096 is not below 4096: grows again
        {{10000}, {20000}},
        {{4096, 1}, {4096, 8192}},
        {{0}, {4096}},
        {{4095, 0}, {4096, 4096}},
    };
    for (const Case& c : cases)
    {
        CookingMemoryStream stream;
        EXPECT_TRUE(stream.OwnsBuffer());
        EXPECT_EQ(stream.GetCapacity(), 0u);
        std::vector<uint8_t> data(20000);
        // Multiplying by 7 and cutting to a byte gives a pattern that repeats only after 256
        // bytes, so a block copied to a slightly wrong offset shows up in the memcmp below.
        for (size_t i = 0; i < data.size(); i++)
            data[i] = uint8_t(i * 7);
        uint32_t written = 0;
        for (size_t i = 0; i < c.stores.size(); i++)
        {
            // The source advances together with the amount written, so after the last store the
            // stream must equal the start of data. That also proves that growing keeps the bytes
            // stored earlier.
            stream.storeBuffer(data.data() + written, c.stores[i]);
            written += c.stores[i];
            EXPECT_EQ(stream.GetCapacity(), c.capacities[i]) << c.stores[0] << " step " << i;
        }
        EXPECT_EQ(stream.GetLength(), written);
        EXPECT_EQ(0, std::memcmp(stream.GetBuffer(), data.data(), written));
    }
}

TEST(CookingMemoryStream, ReadsAreBoundedByTheCapacity)
{
    CookingMemoryStream stream;
    // The store calls return the stream, which allows the chain. Values are packed without
    // padding: 4 + 2 + 1 + 4 + 8 = 19 bytes. They must be read back in the same order and with the
    // same widths.
    stream.storeDword(0x11223344).storeWord(0x5566).storeByte(0x77).storeFloat(1.5f).storeDouble(-2.25);
    EXPECT_EQ(stream.GetLength(), 19u);
    EXPECT_EQ(stream.readDword(), 0x11223344u);
    EXPECT_EQ(stream.readWord(), 0x5566);
    EXPECT_EQ(stream.readByte(), 0x77);
    EXPECT_EQ(stream.readFloat(), 1.5f);
    EXPECT_EQ(stream.readDouble(), -2.25);
    // Past the length but within the capacity, reads still succeed (the bytes are not defined).
    stream.readBuffer(nullptr, 0);
    // Reading has its own position, apart from the length. The five reads consumed 19 bytes and
    // the empty read added nothing.
    EXPECT_EQ(stream.GetReadPosition(), 19u);

    // Two bytes before the end of the capacity a dword is refused and the position stays.
    const uint8_t bytes[6] = {1, 2, 3, 4, 5, 6};
    // This constructor works directly on the caller's array, so the array has to outlive the
    // stream for as long as the stream does not own its buffer.
    CookingMemoryStream reader(bytes, 6);
    EXPECT_FALSE(reader.OwnsBuffer());
    EXPECT_EQ(reader.readDword(), 0x04030201u);
    // The first dword took bytes 0 to 3, so a second would need bytes 4 to 7 of a 6 byte buffer.
    // The refused read returns 0, which a caller cannot tell from a stored 0 except by the
    // unchanged position.
    EXPECT_EQ(reader.readDword(), 0u);
    EXPECT_EQ(reader.GetReadPosition(), 4u);
    uint8_t untouched[4] = {9, 9, 9, 9};
    // A refused block read leaves the destination as it was instead of clearing it, so the nines
    // survive.
    reader.readBuffer(untouched, 4);
    EXPECT_EQ(untouched[0], 9);
    // Two bytes are still left at position 4, and a read that fits works after refused ones: 5 and
    // 6 give 0x0605, low byte first.
    EXPECT_EQ(reader.readWord(), 0x0605);

    // Writing to a stream over a caller's buffer moves it into the stream's own memory.
    reader.storeByte(0xAB);
    EXPECT_TRUE(reader.OwnsBuffer());
    EXPECT_EQ(bytes[0], 1);
    // The first store goes to offset 0, because the write position starts there whatever has been
    // read. It replaces the first byte only; the remaining ones were copied over, as the 6 at the
    // end shows.
    EXPECT_EQ(reader.GetBuffer()[0], 0xAB);
    EXPECT_EQ(reader.GetBuffer()[5], 6);
}

namespace
{
// Kept outside the fixture because a new fixture object is made for each test, while the
// registration has to happen once per process.
bool gMeshColliderMessagesRegistered = false;

class MeshColliderTest : public PhysicsTest
{
protected:
    void SetUp() override
    {
        PhysicsTest::SetUp();
        if (!gMeshColliderMessagesRegistered)
        {
            // The class registers first and the tables are built afterwards, so that they take in
            // what it registered. Scale changes on the transform reach the collider through these
            // messages.
            MeshCollider::InitializeClass();
            GetMessageHandler().BuildTables();
            gMeshColliderMessagesRegistered = true;
        }
    }

    Mesh& MakeCube()
    {
        Mesh& mesh = MakeObject<Mesh>();
        FillUnitCubeMesh(mesh);
        return mesh;
    }

    // A game object with a mesh collider on the cube.
    MeshCollider& MakeCollider(Mesh& mesh, const Vector3f& position = Vector3f(0, 0, 0),
                               const Vector3f& scale = Vector3f(1, 1, 1))
    {
        // Position and scale are in place before the collider is added, so the first shape is
        // already built for the wanted scale and no rebuild gets mixed into the counts.
        GameObject& gameObject = MakeGameObject(position, scale);
        MeshCollider& collider = Add<MeshCollider>(gameObject);
        collider.SetSharedMesh(&mesh);
        return collider;
    }

    // The count covers the whole SDK and not just one test, so callers compare it with a value
    // taken earlier instead of with a fixed number.
    static uint32_t TriangleMeshCount() { return GetPhysicsSDK()->getNbTriangleMeshes(); }
    static uint32_t ConvexMeshCount() { return GetPhysicsSDK()->getNbConvexMeshes(); }
};
}

TEST_F(MeshColliderTest, CookedStreamCreatesTheSDKMesh)
{
    const Vector3f points[3] = {Vector3f(0, 0, 0), Vector3f(0, 0, 1), Vector3f(1, 0, 0)};
    const uint32_t triangle[3] = {0, 1, 2};
    NxTriangleMeshDesc desc;
    desc.numVertices = 3;
    desc.numTriangles = 1;
    desc.pointStrideBytes = sizeof(Vector3f);
    // The stride is the size of the whole index array, 3 * 4 = 12 bytes, which is right because
    // the array holds exactly one triangle.
    desc.triangleStrideBytes = sizeof(triangle);
    desc.points = points;
    desc.triangles = triangle;
    CookingMemoryStream stream;
    ASSERT_TRUE(NxCookTriangleMesh(desc, stream));
    // Cooking only writes, so the stream can be handed straight to the creation call, which reads
    // from the start without a rewind.
    EXPECT_EQ(stream.GetReadPosition(), 0u);
    // The flag selects the kind of mesh, false for triangles and true for convex. The cast has to
    // agree with it.
    NxTriangleMesh* mesh = static_cast<NxTriangleMesh*>(CreateCollisionMeshFromCookedStream(false, stream));
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->getCount(0, NX_ARRAY_TRIANGLES), 1u);
    // No collider or Mesh owns this SDK mesh, so the test has to release it.
    GetPhysicsSDK()->releaseTriangleMesh(*mesh);

    // A triangle-mesh stream is no convex mesh.
    CookingMemoryStream again(stream.GetBuffer(), stream.GetLength());
    // The second stream reads the same bytes through its own position, which starts at 0; the
    // first one has already been read. The wrong kind is answered with null.
    EXPECT_EQ(CreateCollisionMeshFromCookedStream(true, again), nullptr);
}

TEST_F(MeshColliderTest, TypeTreeAfterTheColliderFields)
{
    MeshCollider& collider = MakeObject<MeshCollider>();
    TypeTree tree;
    TypeTreeGenerator generator(tree, 0, &collider, 0);
    collider.VirtualTransfer(generator);
    EXPECT_EQ(tree.m_Type, "MeshCollider");
    EXPECT_EQ(tree.m_Version, 2);
    // The order matters as much as the names, since fields are stored one after another: the
    // collider's own come first, then the mesh settings, and the mesh reference last.
    const char* names[] = {"m_GameObject", "m_Material", "m_IsTrigger", "m_Enabled",
                           "m_SmoothSphereCollisions", "m_Convex", "m_Mesh"};
    const char* types[] = {"PPtr<GameObject>", "PPtr<PhysicMaterial>", "bool", "bool", "bool", "bool", "PPtr<Mesh>"};
    // This has to stop the test on a mismatch, because the loop indexes both arrays by the child's
    // position.
    ASSERT_EQ(tree.m_Children.size(), std::size(names));
    size_t i = 0;
    for (const TypeTree& child : tree.m_Children)
    {
        EXPECT_EQ(child.m_Name, names[i]);
        EXPECT_EQ(child.m_Type, types[i]);
        ++i;
    }
    const TypeTree* convex = FindTypeTreeNodeByPath(tree, "m_Convex");
    ASSERT_NE(convex, nullptr);
    // The bools take one byte each, so the last of them carries the align flag and m_Mesh after it
    // starts on an aligned offset.
    EXPECT_NE(convex->m_MetaFlag & kAlignBytesFlag, 0u);
}

TEST_F(MeshColliderTest, UnscaledCollidersShareTheMeshsSDKMesh)
{
    Mesh& mesh = MakeCube();
    // Taken after the cube is made but before any collider exists. The later count of before + 1
    // therefore shows that two colliders cause a single SDK mesh between them.
    const uint32_t before = TriangleMeshCount();
    MeshCollider& first = MakeCollider(mesh);
    MeshCollider& second = MakeCollider(mesh, Vector3f(5, 0, 0));
    ASSERT_NE(first.GetShape(), nullptr);
    ASSERT_NE(second.GetShape(), nullptr);
    EXPECT_TRUE(first.UsesSharedMesh());
    EXPECT_EQ(first.GetBuiltFromMesh(), mesh.GetInstanceID());
    NxTriangleMeshShape* shape = first.GetShape()->isTriangleMesh();
    ASSERT_NE(shape, nullptr);
    EXPECT_EQ(&shape->getTriangleMesh(), mesh.GetSharedTriangleMesh());
    EXPECT_EQ(&second.GetShape()->isTriangleMesh()->getTriangleMesh(), mesh.GetSharedTriangleMesh());
    EXPECT_EQ(TriangleMeshCount(), before + 1);
    // The actor of a collider without a rigid body carries no user data; the way back from the SDK
    // to the collider is the shape's pointer.
    EXPECT_EQ(shape->getActor().userData, nullptr);
    EXPECT_EQ(shape->userData, &first);

    // The collider is hit where the cube's face is.
    RaycastHit hit;
    ASSERT_TRUE(second.Raycast(Ray(Vector3f(5.2f, 10, 0.1f), Vector3f(0, -1, 0)), 100, hit));
    // The cube reaches from -0.5 to 0.5, so a ray from height 10 meets the top face after 10 - 0.5
    // = 9.5.
    EXPECT_NEAR(hit.distance, 9.5f, 1e-5f);
    EXPECT_VECTOR_NEAR(hit.normal, Vector3f(0, 1, 0), 1e-5f);

    // Destroying one collider keeps the shared SDK mesh.
    DestroyObjectImmediately(&first);
    // The shared SDK mesh belongs to the Mesh, so a collider that goes away must not release it
    // while others still use it.
    EXPECT_EQ(TriangleMeshCount(), before + 1);
    EXPECT_NE(second.GetShape(), nullptr);
}

TEST_F(MeshColliderTest, ScaleCooksAPrivateMeshAndUnitScaleSharesAgain)
{
    Mesh& mesh = MakeCube();
    MeshCollider& collider = MakeCollider(mesh);
    ASSERT_TRUE(collider.UsesSharedMesh());
    const uint32_t shared = TriangleMeshCount();

    Transform& transform = *collider.GetGameObject().GetComponent<Transform>();
    // The transform's change message rebuilds the shape inside this call, so the checks need no
    // simulation step in between.
    transform.SetLocalScale(Vector3f(2, 2, 2));
    ASSERT_NE(collider.GetShape(), nullptr);
    EXPECT_FALSE(collider.UsesSharedMesh());
    // The shared mesh stays alive beside the private one, because the Mesh still owns it.
    EXPECT_EQ(TriangleMeshCount(), shared + 1);
    // The scale is baked into the private mesh.
    RaycastHit hit;
    ASSERT_TRUE(collider.Raycast(Ray(Vector3f(0, 10, 0), Vector3f(0, -1, 0)), 100, hit));
    // At scale 2 the top face lies at 0.5 * 2 = 1, so the distance is 10 - 1 = 9. With the shared
    // mesh it would be 9.5.
    EXPECT_NEAR(hit.distance, 9.0f, 1e-5f);

    transform.SetLocalScale(Vector3f(1, 1, 1));
    EXPECT_TRUE(collider.UsesSharedMesh());
    // Returning to unit scale releases the private mesh; otherwise each change of scale would
    // leave one behind in the SDK.
    EXPECT_EQ(TriangleMeshCount(), shared);

    // Re-creating builds the shape again over the same private mesh; destroying a scaled collider
    // releases it.
    transform.SetLocalScale(Vector3f(1, 3, 1));
    EXPECT_EQ(TriangleMeshCount(), shared + 1);
    // Only the address is kept for the comparison. ReCreate replaces the shape, so the shape has
    // to be fetched again afterwards.
    const NxTriangleMesh* priv = &collider.GetShape()->isTriangleMesh()->getTriangleMesh();
    collider.ReCreate();
    ASSERT_NE(collider.GetShape(), nullptr);
    EXPECT_EQ(&collider.GetShape()->isTriangleMesh()->getTriangleMesh(), priv);
    EXPECT_EQ(TriangleMeshCount(), shared + 1);
    DestroyObjectImmediately(&collider.GetGameObject());
    EXPECT_EQ(TriangleMeshCount(), shared);
}

TEST_F(MeshColliderTest, MirroredColliderIsStillHitFromOutside)
{
    Mesh& mesh = MakeCube();
    // A negative scale on one axis mirrors the vertices and turns the winding of the triangles
    // round. Unless the cooking makes up for it, the faces point inward and a ray from outside
    // misses them or gets a reversed normal.
    MeshCollider& collider = MakeCollider(mesh, Vector3f(0, 0, 0), Vector3f(1, -2, 1));
    ASSERT_NE(collider.GetShape(), nullptr);
    EXPECT_FALSE(collider.UsesSharedMesh());
    RaycastHit hit;
    ASSERT_TRUE(collider.Raycast(Ray(Vector3f(0.1f, 10, 0.1f), Vector3f(0, -1, 0)), 100, hit));
    EXPECT_NEAR(hit.distance, 9.0f, 1e-5f);
    EXPECT_VECTOR_NEAR(hit.normal, Vector3f(0, 1, 0), 1e-5f);
}

TEST_F(MeshColliderTest, ConvexAndSmoothSettingsRebuildALiveShapeOnly)
{
    Mesh& mesh = MakeCube();
    GameObject& gameObject = MakeGameObject();
    MeshCollider& collider = Add<MeshCollider>(gameObject);
    // With the collider disabled there is no shape, so the setters below only store their values.
    // Enabling it then builds the first shape from them.
    collider.SetEnabled(false);
    collider.SetSharedMesh(&mesh);
    collider.SetConvex(true);
    EXPECT_TRUE(collider.GetConvex());
    EXPECT_EQ(collider.GetShape(), nullptr);

    collider.SetEnabled(true);
    ASSERT_NE(collider.GetShape(), nullptr);
    EXPECT_EQ(collider.GetShape()->getType(), NX_SHAPE_CONVEX);
    // Sharing works for convex meshes too: at unit scale the shape uses the hull kept by the Mesh.
    EXPECT_EQ(&collider.GetShape()->isConvexMesh()->getConvexMesh(), mesh.GetSharedConvexMesh());

    collider.SetSmoothSphereCollisions(true);
    ASSERT_NE(collider.GetShape(), nullptr);
    NxConvexShapeDesc desc;
    collider.GetShape()->isConvexMesh()->saveToDesc(desc);
    // Comparing the whole value instead of one bit also shows that no other mesh flag is set.
    EXPECT_EQ(desc.meshFlags, NxU32(NX_MESH_SMOOTH_SPHERE_COLLISIONS));

    collider.SetConvex(false);
    ASSERT_NE(collider.GetShape(), nullptr);
    NxTriangleMeshShapeDesc triangles;
    collider.GetShape()->isTriangleMesh()->saveToDesc(triangles);
    // The smooth setting was made on the convex shape and has to survive the change to a triangle
    // mesh, because it is stored in the collider and applied on each build.
    EXPECT_EQ(triangles.meshFlags, NxU32(NX_MESH_SMOOTH_SPHERE_COLLISIONS));
}

TEST_F(MeshColliderTest, MeshesWithoutCollisionDataGiveNoShapeAndNoMessage)
{
    PhysicsLogCapture log;
    GameObject& gameObject = MakeGameObject();
    MeshCollider& collider = Add<MeshCollider>(gameObject);
    EXPECT_EQ(collider.GetShape(), nullptr);
    EXPECT_EQ(collider.GetBuiltFromMesh(), 0);

    Mesh& empty = MakeObject<Mesh>();
    collider.SetSharedMesh(&empty);
    EXPECT_EQ(collider.GetShape(), nullptr);
    // The id is recorded even though no shape came out of it. A null shape with a nonzero id
    // therefore means that the mesh was tried, while 0 means that there was none.
    EXPECT_EQ(collider.GetBuiltFromMesh(), empty.GetInstanceID());
    // The same mesh again changes nothing; a usable mesh builds the shape.
    collider.SetSharedMesh(&empty);
    Mesh& cube = MakeCube();
    collider.SetSharedMesh(&cube);
    EXPECT_NE(collider.GetShape(), nullptr);
    EXPECT_TRUE(log.entries().empty());
}

TEST_F(MeshColliderTest, DeletedMeshReleasesTheShapesBuiltFromIt)
{
    // The test deletes this mesh itself, so it does not come from MakeCube, which would hand it to
    // the fixture.
    Mesh* mesh = NewUnitCubeMesh();
    ASSERT_NE(mesh, nullptr);
    MeshCollider& plain = MakeCollider(*mesh);
    MeshCollider& scaled = MakeCollider(*mesh, Vector3f(3, 0, 0), Vector3f(2, 1, 1));
    ASSERT_NE(plain.GetShape(), nullptr);
    ASSERT_NE(scaled.GetShape(), nullptr);
    const uint32_t before = TriangleMeshCount();
    ASSERT_GE(before, 2u);

    Object::DeleteObject(mesh);
    EXPECT_EQ(plain.GetShape(), nullptr);
    EXPECT_EQ(scaled.GetShape(), nullptr);
    // Two SDK meshes go: the shared one of the deleted Mesh and the private one cooked for the
    // scaled collider. The mesh pointer must not be used from here on.
    EXPECT_EQ(TriangleMeshCount(), before - 2);
    // Nothing brings it back by itself.
    plain.GetGameObject().GetComponent<Transform>()->SetLocalScale(Vector3f(2, 2, 2));
    EXPECT_EQ(plain.GetShape(), nullptr);
}

TEST_F(MeshColliderTest, ResetTakesTheMeshFiltersMesh)
{
    Mesh& mesh = MakeCube();
    GameObject& gameObject = MakeGameObject();
    MeshFilter& filter = Add<MeshFilter>(gameObject);
    // The filter needs its mesh before the collider is added, because the reset that runs on
    // adding reads it at that moment.
    filter.SetSharedMesh(&mesh);
    MeshCollider& collider = Add<MeshCollider>(gameObject);
    EXPECT_EQ(collider.GetSharedMesh(), &mesh);
    EXPECT_NE(collider.GetShape(), nullptr);
    EXPECT_FALSE(collider.GetConvex());
    EXPECT_FALSE(collider.GetSmoothSphereCollisions());
}
