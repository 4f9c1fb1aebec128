// One-frame renderers of Graphics.DrawMesh and the immediate draw of Graphics.DrawMeshNow, on the
// recording device.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "External/tintwork/Library/ChannelBindings.h"
#include "Runtime/Camera/IntermediateRenderer.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/MaterialPropertyBlock.h"
#include "Runtime/Shaders/Shader.h"
#include "Tests/GfxDevice/RecordingGfxDevice.h"
#include "Tests/Meshes/MeshTestSupport.h"
#include "Tests/Rendering/RenderingTestSupport.h"

namespace
{
// Fixture for meshes drawn without a game object. Queued renderers land in m_Scene or in a
// camera's queue and live until released, so tests can inspect them between queueing and drawing.
// The single position channel keeps the recorded draws simple.
class ImmediateMeshDrawingTest : public RendererTestBase
{
protected:
    void SetUp() override
    {
        RendererTestBase::SetUp();
        SetGfxDevice(&m_Device);
        m_Channels.Bind(kShaderChannelVertex, kVertexCompVertex);
    }
    void TearDown() override
    {
        // Queued renderers refer to meshes that the base class deletes, so they are released
        // first. The device goes last, since destroying meshes may still need it.
        m_Scene->ReleaseOneFrameRenderers();
        RendererTestBase::TearDown();
        SetGfxDevice(nullptr);
    }
    // The unit cube with a second sub-mesh holding its first two triangles again.
    Mesh* NewTwoSubMeshCube()
    {
        Mesh* mesh = Track(NewUnitCubeMesh());
        mesh->SetSubMeshCount(2);
        // These six indices follow the cube's 36, so sub-mesh 1 starts at byte 72 and uses
        // vertices 0 to 3.
        const uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
        mesh->SetIndices(indices, 6, 1, Mesh::k16BitIndices);
        return mesh;
    }
    static Matrix4x4f Translation(const Vector3f& t)
    {
        Matrix4x4f m;
        m.SetTranslate(t);
        return m;
    }

    RecordingGfxDevice m_Device;
    ChannelAssigns m_Channels;
};

// Layers outside 0 to 31 and sub-meshes the mesh doesn't have both fall back to 0 rather than to
// the nearest valid value. In the last case 31 is the highest layer kept, and 2 is the first index
// past a mesh with two sub-meshes.
TEST_F(ImmediateMeshDrawingTest, ARendererTakesItsSettingsWithLayerAndSubMeshOutOfRangeAsZero)
{
    Mesh* mesh = NewTwoSubMeshCube();
    struct Case
    {
        int layer, subMesh, expectedLayer, expectedSubMesh;
    };
    const Case cases[] = {{5, 1, 5, 1}, {40, 7, 0, 0}, {-3, -1, 0, 0}, {31, 2, 31, 0}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.layer);
        IntermediateRenderer renderer(Translation(Vector3f(0, 3, 0)), mesh, 0, c.layer, false, true, c.subMesh);
        EXPECT_EQ(renderer.GetLayer(), c.expectedLayer);
        // The shift is done on an unsigned 1, since layer 31 sets the top bit of the mask.
        EXPECT_EQ(renderer.GetLayerMask(), 1u << c.expectedLayer);
        EXPECT_EQ(renderer.GetSceneNode().layer, c.expectedLayer);
        EXPECT_EQ(renderer.GetSubMeshIndex(), c.expectedSubMesh);
        EXPECT_FALSE(renderer.GetCastShadows());
        EXPECT_TRUE(renderer.GetReceiveShadows());
    }
    // Without a mesh the index is kept.
    IntermediateRenderer meshless(Matrix4x4f::identity, nullptr, 0, 0, true, true, 9);
    EXPECT_EQ(meshless.GetSubMeshIndex(), 9);

    // The permanent record: matrix, type 1, bounds local; the node's world bounds moved.
    IntermediateRenderer renderer(Translation(Vector3f(0, 3, 0)), mesh, 0, 0, true, true, 0);
    const VisibleRecord& record = renderer.GetVisibleRecord();
    // Node and record point at each other inside the renderer, so neither address may change while
    // the renderer is in use.
    EXPECT_EQ(renderer.GetSceneNode().visibleRecord, &record);
    EXPECT_EQ(record.node, &renderer.GetSceneNode());
    EXPECT_EQ(record.transformType, 1);
    EXPECT_EQ(record.invScale, 1.0f);
    EXPECT_EQ(record.worldMatrix.GetPosition(), Vector3f(0, 3, 0));
    // The record keeps the mesh's own bounds, centred on the origin, while the node's box is moved
    // by the matrix to (0, 3, 0). The extent of 0.5 stays, as a translation doesn't change size.
    EXPECT_EQ(record.bounds, mesh->GetBounds());
    ExpectVectorNear(renderer.GetSceneNode().worldAABB.m_Center, Vector3f(0, 3, 0));
    ExpectVectorNear(renderer.GetSceneNode().worldAABB.m_Extent, Vector3f(0.5f, 0.5f, 0.5f));
    EXPECT_EQ(renderer.GetMaterialCount(), 1);
    // No subset mapping exists here, so the index asked for comes back as it is.
    EXPECT_EQ(renderer.GetSubsetIndex(4), 4);
}

TEST_F(ImmediateMeshDrawingTest, RendererDrawsItsStoredSubMeshWhateverTheSubsetAsked)
{
    Mesh* mesh = NewTwoSubMeshCube();
    IntermediateRenderer renderer(Matrix4x4f::identity, mesh, 0, 0, true, true, 1);
    m_Device.ClearCalls();
    // Subset 0 is asked for but sub-mesh 1 was stored at construction, and the stored one wins.
    renderer.Render(0, m_Channels);
    // Sub-mesh 1: its six indices start after the cube's 36.
    EXPECT_EQ(m_Device.LastCall(), "VBO::DrawVBO 72 6 0 2 0 4");
}

TEST_F(ImmediateMeshDrawingTest, AMeshGoneBeforeRenderingDrawsNothingAndKeepsNoPointer)
{
    Mesh* mesh = NewTwoSubMeshCube();
    DrawMeshQueued(Translation(Vector3f(1, 0, 0)), mesh, 0, 0, nullptr, 0, nullptr, true, true);
    ASSERT_EQ(m_Scene->GetIntermediateRenderers().size(), 1u);
    IntermediateRenderer& renderer = *m_Scene->GetIntermediateRenderers()[0];
    // A copy, not a reference: a reference would follow the node and the comparison after the edit
    // would always hold.
    const AABB worldBefore = renderer.GetSceneNode().worldAABB;

    // Later edits of the mesh leave the bounds it was culled with.
    Vector3f far[24];
    for (Vector3f& p : far)
        p = Vector3f(50, 50, 50);
    // 24 points match the cube's vertex count. Moving them to (50, 50, 50) changes the mesh's
    // bounds for certain, so an equal box below proves that the node isn't updated.
    mesh->SetVertices(far, 24);
    mesh->RecalculateBounds();
    EXPECT_EQ(renderer.GetSceneNode().worldAABB, worldBefore);

    // The mesh leaves the tracked list before it is deleted here; otherwise the tear-down would
    // delete it a second time.
    m_Objects.erase(std::find(m_Objects.begin(), m_Objects.end(), mesh));
    Object::DeleteObject(mesh);
    // The mesh clears the pointers of its queued renderers when it dies. From then on the renderer
    // reports zero bounds and Render makes no device call.
    EXPECT_EQ(renderer.GetMesh(), nullptr);
    AABB local;
    renderer.GetLocalAABB(local);
    EXPECT_EQ(local, AABB::zero);
    m_Device.ClearCalls();
    renderer.Render(0, m_Channels);
    EXPECT_TRUE(m_Device.GetCalls().empty());
    // Releasing must also work after the mesh is gone, when the renderer has no mesh left to sign
    // off from.
    m_Scene->ReleaseOneFrameRenderers();
    EXPECT_EQ(m_Scene->GetIntermediateRenderers().size(), 0u);
}

// A given queue takes the renderer; with null it goes to the scene. This is the path of DrawMesh
// with or without a chosen camera.
TEST_F(ImmediateMeshDrawingTest, QueuesGoToTheCameraOrTheSceneAndReleaseFromAnIndex)
{
    Mesh* mesh = NewTwoSubMeshCube();
    IntermediateRenderers cameraQueue;
    DrawMeshQueued(Matrix4x4f::identity, mesh, 0, 0, &cameraQueue, 0, nullptr, true, true);
    DrawMeshQueued(Matrix4x4f::identity, mesh, 0, 0, &cameraQueue, 0, nullptr, true, true);
    DrawMeshQueued(Matrix4x4f::identity, mesh, 0, 0, nullptr, 0, nullptr, true, true);
    EXPECT_EQ(cameraQueue.size(), 2u);
    EXPECT_EQ(m_Scene->GetIntermediateRenderers().size(), 1u);
    size_t users = 0;
    // Each entry is the address of a renderer's mesh pointer, which is how the mesh can null it on
    // deletion. Two renderers in the camera queue and one in the scene make 3.
    for (Mesh** user : mesh->GetIntermediateUsers())
        users += *user == mesh;
    EXPECT_EQ(users, 3u);

    // A shadow pass keeps what was queued before it; a shorter queue is extended with nulls.
    cameraQueue.Release(1);
    EXPECT_EQ(cameraQueue.size(), 1u);
    // Releasing from 3 in a queue of one destroys nothing: entry 0 stays, and entries 1 and 2 are
    // added as null. Code that walks a queue must therefore expect null entries.
    cameraQueue.Release(3);
    ASSERT_EQ(cameraQueue.size(), 3u);
    EXPECT_NE(cameraQueue[0], nullptr);
    EXPECT_EQ(cameraQueue[2], nullptr);
    cameraQueue.Release(0);
    m_Scene->ReleaseOneFrameRenderers();
    // Released renderers take themselves off the mesh's list; an entry left behind would be a
    // pointer into freed memory when the mesh is deleted.
    EXPECT_TRUE(mesh->GetIntermediateUsers().IsEmpty());

    // Without a scene nothing would release it: it is not queued at all.
    SetManagerSlot(kSceneSlot, nullptr);
    DrawMeshQueued(Matrix4x4f::identity, mesh, 0, 0, nullptr, 0, nullptr, true, true);
    EXPECT_TRUE(mesh->GetIntermediateUsers().IsEmpty());
    // The slot gets its scene back, so that whatever runs after this test finds it as before.
    SetManagerSlot(kSceneSlot, m_Scene);
}

TEST_F(ImmediateMeshDrawingTest, AQueuedRendererAppliesItsOwnCopyOfThePropertyBlock)
{
    // Materials without a shader use the default shader, made on first use: deleted last.
    Track(GetDefaultShader());
    Material* material = Track(Material::Create(kAfterLoadInstantiate));
    Mesh* mesh = NewTwoSubMeshCube();
    const FastPropertyName name("_Tint");
    MaterialPropertyBlock* block = MaterialPropertyBlock::Create();
    block->AddFloat(name, 0.25f);
    DrawMeshQueued(Matrix4x4f::identity, mesh, material->GetInstanceID(), 0, nullptr, 0, block, true, true);
    DrawMeshQueued(Matrix4x4f::identity, mesh, material->GetInstanceID(), 0, nullptr, 0, nullptr, true, true);
    // The script changes and drops its block before the frame draws.
    block->Clear();
    block->AddFloat(name, 0.75f);
    // The script's reference is dropped while the renderer is still queued. Had the queue kept the
    // same block, the value read below would be 0.75 rather than 0.25.
    block->Release();

    ASSERT_EQ(m_Scene->GetIntermediateRenderers().size(), 2u);
    m_Device.ClearCalls();
    // Applying writes the copied values into the material itself and invalidates the device's
    // material state once. The second renderer was queued without a block, so it returns false.
    EXPECT_TRUE(m_Scene->GetIntermediateRenderers()[0]->ApplyCustomProperties(0));
    EXPECT_EQ(material->GetFloat(name), 0.25f);
    EXPECT_EQ(m_Device.CountCalls("InvalidateMaterialState"), 1);
    EXPECT_FALSE(m_Scene->GetIntermediateRenderers()[1]->ApplyCustomProperties(0));
}

// An immediate draw sets its own matrices and must leave the caller's as they were. View and world
// get distinct translations first, so that a matrix left behind can't pass for a restored one.
TEST_F(ImmediateMeshDrawingTest, DrawMeshNowDrawsUnderTheCameraAndRestoresTheMatrices)
{
    Mesh* mesh = NewTwoSubMeshCube();
    const Matrix4x4f view = Translation(Vector3f(0, 0, -10));
    const Matrix4x4f world = Translation(Vector3f(7, 0, 0));
    m_Device.SetViewMatrix(view);
    m_Device.SetWorldMatrix(world);
    const Matrix4x4f camera = Translation(Vector3f(0, -2, 0));

    struct Case
    {
        int subMesh;
        std::vector<std::string> draws;
    };
    // -1 draws all sub-meshes in turn, and 5 is brought down to the last one, 1. This differs from
    // the queued renderer, where an index out of range becomes 0.
    const Case cases[] = {{-1, {"VBO::DrawVBO 0 36 0 12 0 24", "VBO::DrawVBO 72 6 0 2 0 4"}},
                          {1, {"VBO::DrawVBO 72 6 0 2 0 4"}},
                          {5, {"VBO::DrawVBO 72 6 0 2 0 4"}}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.subMesh);
        m_Device.ClearCalls();
        DrawMeshNow(m_Channels, *mesh, Vector3f(1, 2, 3), Quaternionf::identity, c.subMesh, &camera);
        std::vector<std::string> draws;
        for (const std::string& call : m_Device.GetCalls())
            if (call.rfind("VBO::DrawVBO", 0) == 0)
                draws.push_back(call);
        EXPECT_EQ(draws, c.draws);
        EXPECT_TRUE(CompareMatrices(m_Device.GetViewMatrix(), view, 1e-6f));
        EXPECT_TRUE(CompareMatrices(m_Device.GetWorldMatrix(), world, 1e-6f));
    }

    // The matrix form without a camera: the matrix with the normalisation of transform type 2;
    // the view goes back before the world.
    m_Device.ClearCalls();
    Matrix4x4f scaled;
    scaled.SetScale(Vector3f(1, 2, 1));
    DrawMeshNow(m_Channels, *mesh, scaled, 0, nullptr);
    const std::vector<std::string>& calls = m_Device.GetCalls();
    // The checks below index from both ends, so a short log has to stop the test here. Five calls
    // are the least expected: world matrix, normalisation, a draw, and the two restored matrices.
    ASSERT_GE(calls.size(), 5u);
    // Matrices are logged column by column, so the y scale of 2 is the sixth number; in the last
    // call the x translation of 7 is the thirteenth.
    EXPECT_EQ(calls[0].rfind("SetWorldMatrix 1 0 0 0 0 2", 0), 0u) << calls[0];
    EXPECT_EQ(calls[1], "SetNormalizationMode 2 0");
    EXPECT_EQ(calls[calls.size() - 2].rfind("SetViewMatrix", 0), 0u);
    EXPECT_EQ(calls.back().rfind("SetWorldMatrix 1 0 0 0 0 1 0 0 0 0 1 0 7 0 0 1", 0), 0u) << calls.back();
}
} // namespace
