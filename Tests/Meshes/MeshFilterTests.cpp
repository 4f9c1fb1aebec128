/*
 * Checks how a mesh filter stores its mesh reference and passes it to the renderer on the same
 * game object. The serialization tests write a filter, or a struct with an older layout, to bytes
 * and read them into a new filter using the matching type tree. The hand-over tests follow the
 * reference through SetSharedMesh, component creation and AfterLoad. The last test covers bounds
 * when there is a filter but no renderer.
 */
#include <vector>

#include "Runtime/Serialize/TypeTree.h"
#include "Tests/Fixtures/TransferFixtures.h"
#include "Tests/Meshes/MeshTestSupport.h"
#include "Tests/Rendering/RenderingTestSupport.h"

namespace
{
class MeshFilterTest : public RendererTestBase
{
protected:
    // Tracking hands the mesh to the base fixture, so tests use it without deleting it.
    Mesh* NewMesh() { return Track(NewUnitCubeMesh()); }
};

TEST_F(MeshFilterTest, SerializedLayoutIsTheComponentThenTheMesh)
{
    GameObject& gameObject = NewGameObject({"MeshFilter"});
    MeshFilter& filter = *gameObject.GetComponent<MeshFilter>();
    // Only the instance ID takes part in the round trip; the reference is never followed to a
    // mesh.
    filter.SetSharedMesh(InstanceID(-1234));
    TypeTree tree = GenerateFixtureTypeTree(filter, "MeshFilter");
    ASSERT_EQ(tree.m_Children.size(), 2u);
    const TypeTree& mesh = tree.m_Children.back();
    EXPECT_EQ(mesh.m_Name, "m_Mesh");
    EXPECT_EQ(mesh.m_Type, "PPtr<Mesh>");
    EXPECT_EQ(mesh.m_MetaFlag & 0xFFFF, 2050u);

    std::vector<uint8_t> bytes = WriteFixtureBytes(filter);
    MeshFilter& read = *Track(static_cast<MeshFilter*>(Object::CreateByClassID(ClassID::MeshFilter)));
    ReadFixtureBytesChecked(read, "MeshFilter", tree, bytes);
    EXPECT_EQ(read.GetSharedMeshInstanceID(), -1234);
}

// The layout old data used: the mesh stored as a level-of-detail mesh.
struct OldMeshFilter
{
    // Writes nothing but the reference, yet names its own type, so the generated tree shows the
    // old pointer type and not PPtr<Mesh>.
    struct LodMeshReference
    {
        InstanceID id = 0;
        static const char* GetTypeString() { return "PPtr<LodMesh>"; }
        template<class TransferFunction>
        void Transfer(TransferFunction& transfer) { transfer.TransferPPtr(id); }
    };
    PPtr<GameObject> gameObject;
    LodMeshReference mesh;

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        // The order and the names of these fields define the old layout, because both the tree and
        // the bytes are generated from this function.
        transfer.Transfer(gameObject, "m_GameObject");
        transfer.Transfer(mesh, "m_LodMesh");
    }
};

TEST_F(MeshFilterTest, OldLevelOfDetailMeshFieldReadsAsTheMesh)
{
    OldMeshFilter old;
    old.mesh.id = -2468;
    TypeTree tree = GenerateFixtureTypeTree(old, "MeshFilter");
    std::vector<uint8_t> bytes = WriteFixtureBytes(old);
    MeshFilter& read = *Track(static_cast<MeshFilter*>(Object::CreateByClassID(ClassID::MeshFilter)));
    // The tree describes the old struct while the object is a current filter, so the value can
    // arrive only if the reader accepts the old field name and pointer type.
    ReadFixtureBytesChecked(read, "MeshFilter", tree, bytes);
    EXPECT_EQ(read.GetSharedMeshInstanceID(), -2468);
}

TEST_F(MeshFilterTest, RendererReceivesTheMeshWhetherItComesBeforeOrAfterTheFilter)
{
    Mesh* mesh = NewMesh();

    // Renderer added after the filter has its mesh: handed over when the component is added.
    GameObject& filterFirst = NewGameObject({"MeshFilter"});
    filterFirst.GetComponent<MeshFilter>()->SetSharedMesh(mesh);
    CreateAndAttachComponent(filterFirst, ClassID::MeshRenderer);
    MeshRenderer& late = *filterFirst.GetComponent<MeshRenderer>();
    // The renderer holds the mesh both as an instance ID and as a cached pointer; the two must
    // agree after the hand-over.
    EXPECT_EQ(late.GetMesh(), mesh->GetInstanceID());
    EXPECT_EQ(late.GetCachedMesh(), mesh);

    // Renderer already there: handed over when the mesh is set.
    GameObject& rendererFirst = NewGameObject({"MeshRenderer", "MeshFilter"});
    MeshRenderer& early = *rendererFirst.GetComponent<MeshRenderer>();
    MeshFilter& filter = *rendererFirst.GetComponent<MeshFilter>();
    EXPECT_EQ(early.GetMesh(), 0);
    filter.SetSharedMesh(mesh);
    EXPECT_EQ(early.GetCachedMesh(), mesh);

    // Loading the filter hands its mesh over again.
    early.SetMesh(0);
    filter.AfterLoad(kAfterLoadFromDisk);
    EXPECT_EQ(early.GetCachedMesh(), mesh);

    // No mesh: the renderer has nothing to draw and zero bounds.
    filter.SetSharedMesh(static_cast<Mesh*>(nullptr));
    EXPECT_EQ(early.GetMesh(), 0);
    EXPECT_EQ(early.GetMeshUsedForRendering(), nullptr);
    AABB bounds;
    early.GetLocalAABB(bounds);
    EXPECT_EQ(bounds, AABB::zero);
}

TEST_F(MeshFilterTest, MeshBoundsStandInForAMissingRenderer)
{
    Mesh* mesh = NewMesh();
    GameObject& gameObject = NewGameObject({"MeshFilter"});
    gameObject.GetComponent<MeshFilter>()->SetSharedMesh(mesh);
    gameObject.GetComponent<Transform>()->SetLocalScale(Vector3f(2, 4, 6));
    AABB world, local;
    EXPECT_TRUE(GetRendererOrMeshBounds(gameObject, world));
    // The unit cube reaches 0.5 from its centre, so scales of 2, 4 and 6 give world extents of 1,
    // 2 and 3. The collider bounds below stay local and ignore the scale.
    ExpectVectorNear(world.m_Extent, Vector3f(1, 2, 3));
    EXPECT_TRUE(GetColliderSourceBounds(gameObject, local));
    ExpectVectorNear(local.m_Extent, Vector3f(0.5f, 0.5f, 0.5f));
}
}
