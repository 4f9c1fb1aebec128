/*
 * Follows a mesh renderer from receiving its mesh to drawing it. A filter hands the mesh over, the
 * renderer registers as one of its users, and changes to the mesh then refresh the renderer's
 * bounds or scaled copy. GetMeshUsedForRendering decides between the shared mesh, a scaled copy
 * and nothing, depending on the transform and on static batching. The property block and draw
 * tests install a recording device and compare its logged calls.
 */
#include <algorithm>
#include <string>
#include <cmath>
#include <vector>

#include "External/tintwork/Library/ChannelBindings.h"
#include "Runtime/Shaders/MaterialPropertyBlock.h"
#include "Tests/GfxDevice/RecordingGfxDevice.h"
#include "Tests/Meshes/MeshTestSupport.h"
#include "Tests/Rendering/RenderingTestSupport.h"

namespace
{
// Builds a game object with filter and renderer for each test. The base fixture looks after
// tracked objects, so a test that deletes one itself must first take it off that list.
class MeshRendererTest : public RendererTestBase
{
protected:
    // Objects go before the recording device that their vertex buffers report to.
    void TearDown() override
    {
        RendererTestBase::TearDown();
        SetGfxDevice(nullptr);
    }
    Mesh* NewMesh() { return Track(NewUnitCubeMesh()); }
    MeshRenderer& NewMeshRenderer(Mesh* mesh)
    {
        GameObject& gameObject = NewGameObject({"MeshFilter", "MeshRenderer"});
        // The renderer already exists when the mesh is set, so this call hands the mesh over at
        // once. A null mesh gives a renderer with nothing to draw.
        gameObject.GetComponent<MeshFilter>()->SetSharedMesh(mesh);
        return *gameObject.GetComponent<MeshRenderer>();
    }
    static bool IsUser(Mesh& mesh, Object* object)
    {
        // Compares addresses only, so it tells whether this very object is registered, not how
        // often.
        for (Object* user : mesh.GetObjectUsers())
            if (user == object)
                return true;
        return false;
    }

    // Tests that look at device calls install it themselves; TearDown clears the global pointer in
    // either case.
    RecordingGfxDevice m_Device;
};

TEST_F(MeshRendererTest, RendererIsAUserOfExactlyItsCurrentMesh)
{
    Mesh* a = NewMesh();
    Mesh* b = NewMesh();
    MeshRenderer& renderer = NewMeshRenderer(a);
    EXPECT_TRUE(IsUser(*a, &renderer));
    // Switching through the filter has to remove the renderer from the old mesh's users as well as
    // add it to the new one's, or messages from the old mesh would still arrive.
    renderer.GetGameObject().GetComponent<MeshFilter>()->SetSharedMesh(b);
    EXPECT_FALSE(IsUser(*a, &renderer));
    EXPECT_TRUE(IsUser(*b, &renderer));

    // A mesh message reaches it: the bounds of a registered renderer are refreshed.
    Renderer::UpdateQueuedRenderers();
    b->SetBounds(AABB(Vector3f(0, 7, 0), Vector3f(1, 1, 1)));
    ExpectVectorNear(renderer.GetSceneNode().worldAABB.m_Center, Vector3f(0, 7, 0));

    // A deleted mesh is forgotten and nothing is drawn.
    m_Objects.erase(std::find(m_Objects.begin(), m_Objects.end(), b));
    Object::DeleteObject(b);
    EXPECT_EQ(renderer.GetCachedMesh(), nullptr);
    EXPECT_EQ(renderer.GetMeshUsedForRendering(), nullptr);

    // A destroyed renderer leaves its mesh's list.
    renderer.SetMesh(a->GetInstanceID());
    DestroyObjectImmediately(&renderer);
    EXPECT_TRUE(a->GetObjectUsers().IsEmpty());
}

TEST_F(MeshRendererTest, SettingAMeshWhileRegisteredRefreshesTheSceneBounds)
{
    Mesh* mesh = NewMesh();
    MeshRenderer& renderer = NewMeshRenderer(nullptr);
    Renderer::UpdateQueuedRenderers();
    EXPECT_EQ(renderer.GetSceneNode().worldAABB, AABB::zero);
    // No queue update follows, so the scene bounds must be refreshed by the hand-over itself.
    renderer.GetGameObject().GetComponent<MeshFilter>()->SetSharedMesh(mesh);
    ExpectVectorNear(renderer.GetSceneNode().worldAABB.m_Extent, Vector3f(0.5f, 0.5f, 0.5f));
}

TEST_F(MeshRendererTest, StaticallyBatchedBoundsAreTheUnionOfTheDrawnSubMeshes)
{
    Mesh* mesh = NewMesh();
    // Sub-mesh 0: the +x face; sub-mesh 1: the +y face.
    const uint16_t plusX[6] = {0, 1, 2, 0, 2, 3};
    const uint16_t plusY[6] = {8, 9, 10, 8, 10, 11};
    mesh->SetSubMeshCount(2);
    ASSERT_TRUE(mesh->SetIndices(plusX, 6, 0, Mesh::k16BitIndices));
    ASSERT_TRUE(mesh->SetIndices(plusY, 6, 1, Mesh::k16BitIndices));
    MeshRenderer& renderer = NewMeshRenderer(mesh);
    EXPECT_EQ(renderer.GetStaticBatchIndex(), 0);

    AABB bounds;
    // Slot 0 now draws sub-mesh 1. Choosing a subset also marks the renderer as batched, and its
    // batch index becomes the mesh's instance ID.
    renderer.SetSubsetIndex(0, 1);
    renderer.GetLocalAABB(bounds);
    ExpectVectorNear(bounds.m_Center, mesh->GetSubMesh(1).localAABB.m_Center);
    EXPECT_EQ(renderer.GetStaticBatchIndex(), int(mesh->GetInstanceID()));

    // With a second slot the renderer draws two sub-meshes, so its bounds must cover both.
    renderer.SetMaterialCount(2);
    renderer.SetSubsetIndex(0, 0);
    renderer.GetLocalAABB(bounds);
    // +x face spans x = 0.5, y and z in [-0.5, 0.5]; +y face y = 0.5: the union is x, y in
    // [-0.5, 0.5] up to 0.5 and z in [-0.5, 0.5].
    MinMaxAABB expected;
    expected.EncapsulateAABB(mesh->GetSubMesh(0).localAABB);
    expected.EncapsulateAABB(mesh->GetSubMesh(1).localAABB);
    ExpectVectorNear(bounds.m_Center, expected.GetCenter());
    ExpectVectorNear(bounds.m_Extent, expected.GetExtent());
    // One flat face has no thickness along x, so this fails if the bounds cover only the first
    // sub-mesh.
    EXPECT_NE(bounds.m_Extent, mesh->GetSubMesh(0).localAABB.m_Extent);
}

TEST_F(MeshRendererTest, ScaledCopyLivesWhileTheScaleIsNonUniformAndIsRemadeOnlyOnChange)
{
    Mesh* mesh = NewMesh();
    MeshRenderer& renderer = NewMeshRenderer(mesh);
    Transform& transform = *renderer.GetGameObject().GetComponent<Transform>();
    EXPECT_EQ(renderer.GetMeshUsedForRendering(), mesh);

    // Only y is stretched, which makes the scale non-uniform and calls for a separate copy.
    transform.SetLocalScale(Vector3f(1, 2, 1));
    Mesh* copy = renderer.GetMeshUsedForRendering();
    ASSERT_NE(copy, mesh);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetHideFlags(), 13);
    // Positions scaled; normals through the inverse transpose, renormalised; the rest as it was.
    ASSERT_EQ(copy->GetVertexCount(), 24u);
    for (unsigned i = 0; i < 24; i++)
    {
        const Vector3f p = mesh->GetVertices()[i];
        ExpectVectorNear(copy->GetVertices()[i], Vector3f(p.x, 2 * p.y, p.z));
        // Cube normals lie along the axes: (0, 1, 0) shrinks to (0, 0.5, 0) and returns to unit
        // length, so they all match the source.
        ExpectVectorNear(copy->GetNormals()[i], mesh->GetNormals()[i]);
    }
    EXPECT_EQ(copy->GetIndexBuffer().size(), mesh->GetIndexBuffer().size());
    EXPECT_EQ(copy->GetUV().size(), 24u);
    // The copy keeps the source's bounds although its vertices are scaled.
    EXPECT_EQ(copy->GetBounds(), mesh->GetBounds());

    // A sentinel in the copy shows whether it was made again.
    const Vector3f sentinel(99, 99, 99);
    struct Step
    {
        const char* name;
        void (*change)(Transform&, Mesh&);
        bool remade;
    };
    // The steps run in order on the same renderer. The second relies on the scale still being (1,
    // 2, 1), so that setting an equal value causes no remake.
    const Step steps[] = {
        {"moved", [](Transform& t, Mesh&) { t.SetLocalPosition(Vector3f(3, 0, 0)); }, false},
        {"same scale again", [](Transform& t, Mesh&) { t.SetLocalScale(Vector3f(1, 2, 1)); }, false},
        {"mesh changed", [](Transform&, Mesh& m) { m.SetChannelsDirty(true, false); }, true},
        {"other scale", [](Transform& t, Mesh&) { t.SetLocalScale(Vector3f(1, 3, 1)); }, true},
    };
    for (const Step& step : steps)
    {
        SCOPED_TRACE(step.name);
        copy->GetVertices()[0] = sentinel;
        step.change(transform, *mesh);
        // The same copy is refilled in place, so its address says nothing about a remake; only the
        // overwritten sentinel does.
        EXPECT_EQ(renderer.GetMeshUsedForRendering(), copy);
        EXPECT_EQ(copy->GetVertices()[0] == sentinel, !step.remade);
    }
    ExpectVectorNear(copy->GetVertices()[0], Vector3f(mesh->GetVertices()[0].x, 3 * mesh->GetVertices()[0].y,
                                                      mesh->GetVertices()[0].z));

    // A skewing scale renormalises the normals: a (1, 1, 0) normal under scale (1, 2, 1) leans
    // towards x.
    Vector3f normals[24];
    for (Vector3f& n : normals)
        n = Vector3f(1, 1, 0);
    mesh->SetNormals(normals, 24);
    transform.SetLocalScale(Vector3f(1, 2, 1));
    renderer.GetMeshUsedForRendering();
    // The inverse transpose divides y by 2, turning (1, 1, 0) into (1, 0.5, 0), which has the
    // direction of (2, 1, 0) with length the square root of 5. All vertices share this normal, so
    // one is enough.
    ExpectVectorNear(copy->GetNormals()[5], Vector3f(2, 1, 0) / std::sqrt(5.0f));

    // Uniform again: the copy goes at the next draw.
    transform.SetLocalScale(Vector3f(2, 2, 2));
    // Changing the scale does not release the copy; the next request for the mesh to draw does.
    EXPECT_EQ(renderer.GetScaledMeshCopy(), copy);
    EXPECT_EQ(renderer.GetMeshUsedForRendering(), mesh);
    EXPECT_EQ(renderer.GetScaledMeshCopy(), nullptr);
}

TEST_F(MeshRendererTest, WhenBatchedTheMeshIsDrawnUnscaled)
{
    Mesh* mesh = NewMesh();
    MeshRenderer& renderer = NewMeshRenderer(mesh);
    // Setting a subset makes the renderer batched, and that overrides the non-uniform scale below:
    // no copy is made.
    renderer.SetSubsetIndex(0, 0);
    renderer.GetGameObject().GetComponent<Transform>()->SetLocalScale(Vector3f(1, 2, 1));
    EXPECT_EQ(renderer.GetMeshUsedForRendering(), mesh);
    EXPECT_EQ(renderer.GetScaledMeshCopy(), nullptr);
}

TEST_F(MeshRendererTest, MeshFilterMeshGivesTheFilterItsOwnCopyOnce)
{
    Mesh* mesh = NewMesh();
    MeshRenderer& renderer = NewMeshRenderer(mesh);
    MeshFilter& filter = *renderer.GetGameObject().GetComponent<MeshFilter>();
    // The test tracks the instance, since it is a new object apart from the shared mesh.
    Mesh* instance = Track(filter.GetInstantiatedMesh());
    ASSERT_NE(instance, nullptr);
    EXPECT_NE(instance, mesh);
    EXPECT_STREQ(instance->GetName(), "Cube Instance");
    EXPECT_EQ(instance->GetOwner(), filter.GetInstanceID());
    EXPECT_EQ(instance->GetVertexCount(), 24u);
    EXPECT_EQ(instance->GetIndexBuffer().size(), mesh->GetIndexBuffer().size());
    // The filter now refers to its instance and has passed it to the renderer, so both leave the
    // shared mesh.
    EXPECT_EQ(filter.GetSharedMeshInstanceID(), instance->GetInstanceID());
    EXPECT_EQ(renderer.GetCachedMesh(), instance);
    // The second call finds a mesh this filter already owns and returns it instead of copying the
    // copy.
    EXPECT_EQ(filter.GetInstantiatedMesh(), instance);

    // A filter without a mesh gets an empty one named like the filter.
    MeshRenderer& empty = NewMeshRenderer(nullptr);
    MeshFilter& emptyFilter = *empty.GetGameObject().GetComponent<MeshFilter>();
    Mesh* made = Track(emptyFilter.GetInstantiatedMesh());
    ASSERT_NE(made, nullptr);
    EXPECT_STREQ(made->GetName(), "Test");
    EXPECT_EQ(made->GetVertexCount(), 0u);
    EXPECT_EQ(empty.GetCachedMesh(), made);
}
}

namespace
{
TEST_F(MeshRendererTest, APropertyBlockIsAppliedOnlyToAMaterialThatResolves)
{
    SetGfxDevice(&m_Device);
    // Materials without a shader use the default shader, made on first use: deleted last.
    Track(GetDefaultShader());
    Material* material = Track(Material::Create(kAfterLoadInstantiate));
    MeshRenderer& renderer = NewMeshRenderer(nullptr);
    renderer.SetMaterialAt(PPtr<Material>(material), 0);
    // The material resolves, but there is no property block yet, so nothing is applied.
    EXPECT_FALSE(renderer.ApplyCustomProperties(0));

    const FastPropertyName name("_Tint");
    renderer.GetOrCreatePropertyBlock().AddFloat(name, 0.25f);
    // The block is created once; later calls return the same object and keep the values added to
    // it.
    EXPECT_EQ(&renderer.GetOrCreatePropertyBlock(), renderer.GetPropertyBlock());
    // Slot 1 has no material. The call must fail without touching the device state.
    EXPECT_FALSE(renderer.ApplyCustomProperties(1));
    EXPECT_EQ(m_Device.CountCalls("InvalidateMaterialState"), 0);
    EXPECT_TRUE(renderer.ApplyCustomProperties(0));
    // Applying writes the value into the material itself, after which the device is told once that
    // its material state is out of date.
    EXPECT_EQ(material->GetFloat(name), 0.25f);
    EXPECT_EQ(m_Device.CountCalls("InvalidateMaterialState"), 1);

    // A material reference that no longer resolves.
    renderer.SetMaterialAt(PPtr<Material>(InstanceID(-123456)), 0);
    EXPECT_FALSE(renderer.ApplyCustomProperties(0));
}

TEST_F(MeshRendererTest, RenderDrawsTheSubSetsSubMeshUntilTheMeshIsGone)
{
    SetGfxDevice(&m_Device);
    Mesh* mesh = NewMesh();
    mesh->SetSubMeshCount(2);
    const uint16_t plusY[6] = {8, 9, 10, 8, 10, 11};
    // Sub-mesh 0 keeps the cube's 36 indices, so these 6 follow them and bring the total to 42.
    mesh->SetIndices(plusY, 6, 1, Mesh::k16BitIndices);
    MeshRenderer& renderer = NewMeshRenderer(mesh);
    ChannelAssigns channels;
    channels.Bind(kShaderChannelVertex, kVertexCompVertex);
    channels.Bind(kShaderChannelNormal, kVertexCompNormal);
    // Drops the calls made during setup, so the list below belongs to this one draw.
    m_Device.ClearCalls();
    renderer.Render(1, channels);
    // The first draw uploads 24 vertices with positions and normals, then all 42 indices. Sub-mesh
    // 1 starts at byte 72 (36 indices of 2 bytes) and draws 6 indices as 2 triangles over the 4
    // vertices from 8 on.
    EXPECT_EQ(m_Device.GetCalls(), (std::vector<std::string>{"VBO::UpdateVertexData 24 3", "VBO::UpdateIndexData 42",
                                                             "VBO::DrawVBO 72 6 0 2 8 4"}));

    // The filter hands over no mesh: nothing is drawn.
    renderer.GetGameObject().GetComponent<MeshFilter>()->SetSharedMesh(InstanceID(0));
    EXPECT_EQ(renderer.GetMesh(), 0);
    m_Device.ClearCalls();
    // The material slot is valid, but without a mesh the renderer returns before any upload or
    // draw.
    renderer.Render(0, channels);
    EXPECT_TRUE(m_Device.GetCalls().empty());
}
} // namespace
