// The dynamic batcher on the recording device: which mesh renderers batch, the budgets, static
// batches of combined meshes, and what is drawn one by one.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "External/tintwork/Library/ChannelBindings.h"
#include "Runtime/Camera/IntermediateRenderer.h"
#include "Runtime/Filters/Mesh/DynamicBatcher.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Misc/BuildSettings.h"
#include "Tests/GfxDevice/RecordingGfxDevice.h"
#include "Tests/Meshes/MeshTestSupport.h"
#include "Tests/Rendering/RenderingTestSupport.h"

namespace
{
// Fixture that routes the batcher's draws to a recording device, so tests read the exact device
// calls and frame statistics instead of pixels. Two channel sets stand for two passes: m_Channels
// needs position, normal and texture coordinates, m_PositionOnly just position. Adding under one
// and then the other makes the batcher see a change of pass.
class DynamicBatcherTest : public RendererTestBase
{
protected:
    void SetUp() override
    {
        RendererTestBase::SetUp();
        SetGfxDevice(&m_Device);
        // The statistics must be on for the batchedDrawCalls and batchedObjects checks to have
        // anything to read.
        m_Device.SetFrameStatisticsEnabled(true);
        // Position, normal and first texture coordinates: three channels.
        m_Channels.Bind(kShaderChannelVertex, kVertexCompVertex);
        m_Channels.Bind(kShaderChannelNormal, kVertexCompNormal);
        m_Channels.Bind(kShaderChannelTexCoord0, kVertexCompTexCoord0);
        m_PositionOnly.Bind(kShaderChannelVertex, kVertexCompVertex);
    }
    void TearDown() override
    {
        // The slot is emptied before the base class deletes the tracked objects, because one test
        // puts a tracked BuildSettings there. The device is unset last, so meshes and renderers
        // are still destroyed with the recording device in place.
        SetManagerSlot(kBuildSettingsSlot, nullptr);
        RendererTestBase::TearDown();
        SetGfxDevice(nullptr);
    }

    // A triangle list over n vertices (k, k+1, k+2), with normals and texture coordinates,
    // as a list or as one strip over the same vertices.
    Mesh* NewMeshWithVertices(int n, bool strip = false)
    {
        Mesh* mesh = Track(static_cast<Mesh*>(Object::CreateByClassID(ClassID::Mesh)));
        std::vector<Vector3f> positions(static_cast<size_t>(n));
        std::vector<Vector3f> normals(static_cast<size_t>(n), Vector3f(0, 0, 1));
        std::vector<Vector2f> uvs(static_cast<size_t>(n));
        // Vertices run along rows of seven: vertex 1 is (1, 0, 0) and vertex 8 is (1, 1, 0). A
        // mesh of 4 vertices lies on one line, which does no harm as the tests look at counts,
        // indices and coordinates, not at covered area.
        for (int v = 0; v < n; v++)
            positions[size_t(v)] = Vector3f(float(v % 7), float(v / 7), 0);
        // The list form gives 3 * (n - 2) indices, so 4 vertices give {0, 1, 2, 1, 2, 3}; the
        // strip form gives n. Indices are 16 bits wide, so n must not exceed 65536.
        std::vector<uint16_t> indices;
        if (strip)
            for (int v = 0; v < n; v++)
                indices.push_back(uint16_t(v));
        else
            for (int k = 0; k + 2 < n; k++)
                indices.insert(indices.end(), {uint16_t(k), uint16_t(k + 1), uint16_t(k + 2)});
        mesh->SetVertices(positions.data(), n);
        mesh->SetNormals(normals.data(), n);
        mesh->SetUV(uvs.data(), n);
        mesh->SetIndices(indices.data(), int(indices.size()), 0,
                         Mesh::k16BitIndices | (strip ? Mesh::kTriangleStrip : 0));
        mesh->RecalculateBounds();
        return mesh;
    }
    // Makes a new game object per call, so two renderers can share one mesh and still be separate
    // objects to the batcher. The reference belongs to the game object's component; callers don't
    // delete it.
    MeshRenderer& NewMeshRenderer(Mesh* mesh)
    {
        GameObject& gameObject = NewGameObject({"MeshFilter", "MeshRenderer"});
        gameObject.GetComponent<MeshFilter>()->SetSharedMesh(mesh);
        return *gameObject.GetComponent<MeshRenderer>();
    }
    static Matrix4x4f Translation(float x)
    {
        Matrix4x4f m;
        m.SetTranslate(Vector3f(x, 0, 0));
        return m;
    }
    // The lines of the draw calls, in order.
    std::vector<std::string> Draws() const
    {
        std::vector<std::string> draws;
        // rfind with position 0 can match only at the start, so this is a prefix test. "VBO::Draw"
        // takes in both VBO::DrawVBO and VBO::DrawCustomIndexed, while locks, uploads and matrix
        // calls are left out.
        for (const std::string& call : m_Device.GetCalls())
            if (call.rfind("VBO::Draw", 0) == 0 || call.rfind("TransientVertexBuffer::Draw", 0) == 0 ||
                call.rfind("DrawImmediate", 0) == 0)
                draws.push_back(call);
        return draws;
    }
    int CountDraws(const char* prefix) const { return m_Device.CountCalls(prefix); }

    RecordingGfxDevice m_Device;
    ChannelAssigns m_Channels;
    ChannelAssigns m_PositionOnly;
};

// Without a given size the room goes 1, 2, 4, 4, 8: the third record doubles 2 to 4, the fourth
// still fits, and the fifth doubles again. A size given to the constructor is taken as it stands.
TEST(DynamicBatcherRecords, GrowByDoublingFromOneOrFromTheGivenRoom)
{
    DynamicBatcher batcher;
    std::vector<size_t> capacities;
    for (int i = 0; i < 5; i++)
    {
        BatchRecord* record = batcher.AppendRecord();
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->renderer, nullptr);
        record->subset = i;
        capacities.push_back(batcher.GetCapacity());
    }
    EXPECT_EQ(capacities, (std::vector<size_t>{1, 2, 4, 4, 8}));
    // The records are read again from the batcher, not through the pointers returned earlier, to
    // show that their contents survive each growth.
    for (int i = 0; i < 5; i++)
        EXPECT_EQ(batcher.GetRecords()[i].subset, i);
    EXPECT_EQ(DynamicBatcher(128).GetCapacity(), 128u);
}

// Two renderers of one mesh must end either as one transient draw or as two draws of their own.
// The 300-vertex case sits exactly on the limit, 300 x 3 = 900, and still batches, so the budget
// is inclusive.
TEST_F(DynamicBatcherTest, TwoSmallMeshesBatchIntoWorldSpaceAndTheVertexBudgetSeparatesLargerOnes)
{
    struct Case
    {
        int vertices;
        int batches;
        int separateDraws;
    };
    // 100 x 3 channels = 300 fits the budget of 900; 301 x 3 = 903 does not.
    const Case cases[] = {{100, 1, 0}, {300, 1, 0}, {301, 0, 2}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.vertices);
        Mesh* mesh = NewMeshWithVertices(c.vertices);
        MeshRenderer& a = NewMeshRenderer(mesh);
        MeshRenderer& b = NewMeshRenderer(mesh);
        DynamicBatcher batcher;
        batcher.Add(a, 0, &m_Channels, Translation(0), 0);
        batcher.Add(b, 0, &m_Channels, Translation(10), 0);
        EXPECT_EQ(batcher.GetPendingCount(), 2u);
        // Calls and statistics are cleared after the adds, so that what is counted below comes
        // from Flush alone.
        m_Device.ClearCalls();
        m_Device.GetFrameStats().ResetFrame();
        batcher.Flush();
        EXPECT_EQ(batcher.GetPendingCount(), 0u);
        // A flush also forgets the pass, not just the records; the next Add starts afresh with its
        // own channels.
        EXPECT_EQ(batcher.GetPendingChannels(), nullptr);
        EXPECT_EQ(CountDraws("TransientVertexBuffer::Draw"), c.batches);
        EXPECT_EQ(CountDraws("VBO::DrawVBO"), c.separateDraws);
        EXPECT_EQ(m_Device.GetFrameStats().batchedDrawCalls, c.batches);
        // Objects count as batched only when they went into a batch: 2 for one batch, 0 when both
        // were drawn separately.
        EXPECT_EQ(m_Device.GetFrameStats().batchedObjects, 2 * c.batches);
    }
}

TEST_F(DynamicBatcherTest, ADynamicBatchHoldsTransformedVerticesAndRebasedIndicesDrawnWithTheIdentity)
{
    Mesh* mesh = NewMeshWithVertices(4);
    MeshRenderer& a = NewMeshRenderer(mesh);
    MeshRenderer& b = NewMeshRenderer(mesh);
    Matrix4x4f rotated;
    // The second mesh is scaled by 2, turned and then moved, so a missing or misordered step shows
    // in the result. Both renderers are added with transform type 2, since differing types would
    // break the run.
    rotated.SetTRS(Vector3f(5, 0, 0), Quaternionf(0, 0, 0.70710678f, 0.70710678f), Vector3f(2, 2, 2)); // 90 degrees about z
    DynamicBatcher batcher;
    batcher.Add(a, 0, &m_Channels, Translation(1), 2);
    batcher.Add(b, 0, &m_Channels, rotated, 2);
    m_Device.ClearCalls();
    batcher.Flush();

    // The mesh uploads the pass's channels on first use; 7 + 6 + 3 indices are asked for.
    const std::vector<std::string> expected = {
        "VBO::UpdateVertexData 4 11",
        "VBO::UpdateIndexData 6",
        "TransientVertexBuffer::Lock 11 8 16 0",
        "TransientVertexBuffer::Unlock 8 12",
        "SetWorldMatrix 1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1",
        "SetNormalizationMode 4 0",
        "TransientVertexBuffer::Draw 0 8 12 4",
    };
    // Lock reserves more than is used: 6 + 1 indices for the first mesh and 6 + 3 for the second
    // make 16, while Unlock reports the 12 really written. The draw then covers 8 vertices, 12
    // indices and 4 triangles. The world matrix is the identity because the vertices are already
    // in world space.
    EXPECT_EQ(m_Device.GetCalls(), expected);

    auto* transient = static_cast<RecordingTransientVertexBuffer*>(m_Device.GetTransientVertexBuffer());
    // Only the first 12 indices are compared, the number that Unlock reported, not the 16 that
    // were reserved.
    const std::vector<uint16_t> indices(transient->GetIndices().begin(), transient->GetIndices().begin() + 12);
    // The second mesh's indices are raised by 4, the number of vertices before it, so {0, 1, 2}
    // becomes {4, 5, 6}.
    EXPECT_EQ(indices, (std::vector<uint16_t>{0, 1, 2, 1, 2, 3, 4, 5, 6, 5, 6, 7}));
    // Stride 32: position, normal, texture coordinates. Vertex 1 of each mesh is (1, 0, 0).
    const uint8_t* bytes = transient->GetVertexBytes().data();
    // Six floats take in the position and the normal, the first 24 bytes of the 32-byte vertex.
    float first[6], second[6];
    memcpy(first, bytes + 1 * 32, sizeof(first));
    // Vertex 1 of the second mesh is vertex 4 + 1 = 5 of the batch.
    memcpy(second, bytes + 5 * 32, sizeof(second));
    EXPECT_FLOAT_EQ(first[0], 2.0f);
    EXPECT_FLOAT_EQ(first[1], 0.0f);
    // (1, 0, 0) scales to (2, 0, 0), turns to (0, 2, 0) and moves to (5, 2, 0). The normal (0, 0,
    // 1) is unaffected by the turn and becomes (0, 0, 2), as it isn't brought back to unit length.
    EXPECT_NEAR(second[0], 5.0f, 1e-5f);
    EXPECT_NEAR(second[1], 2.0f, 1e-5f);
    EXPECT_NEAR(second[5], 2.0f, 1e-5f) << "normals go through the 3x3 part, scale included";
}

// Two neighbours batch only if they agree in transform type and in being list or strip, and if the
// mesh has every channel the pass asks for. All meshes have 10 vertices, far below the vertex
// budget, so a refusal here can't come from size.
TEST_F(DynamicBatcherTest, RunsBreakOnTransformTypeStripsMissingChannelsAndTangentRefusal)
{
    Mesh* list = NewMeshWithVertices(10);
    Mesh* strip = NewMeshWithVertices(10, true);
    Mesh* noNormals = NewMeshWithVertices(10);
    // Dropping the normals leaves a mesh that can't supply a channel of m_Channels. The pair using
    // it is otherwise equal, so the missing channel alone keeps it from batching.
    noNormals->SetNormals(nullptr, 0);
    struct Case
    {
        const char* name;
        Mesh* first;
        int firstType;
        Mesh* second;
        int secondType;
        int batches;
    };
    const Case cases[] = {
        {"same", list, 0, list, 0, 1},
        {"uniform scale next to none", list, 2, list, 0, 0},
        {"mirrored next to plain", list, 8, list, 0, 0},
        {"strip next to list", strip, 0, list, 0, 0},
        {"two strips", strip, 0, strip, 0, 1},
        {"a channel missing", noNormals, 0, noNormals, 0, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        MeshRenderer& a = NewMeshRenderer(c.first);
        MeshRenderer& b = NewMeshRenderer(c.second);
        DynamicBatcher batcher;
        batcher.Add(a, 0, &m_Channels, Translation(0), c.firstType);
        batcher.Add(b, 0, &m_Channels, Translation(3), c.secondType);
        m_Device.ClearCalls();
        batcher.Flush();
        EXPECT_EQ(CountDraws("TransientVertexBuffer::Draw"), c.batches);
        // One batch replaces both separate draws, giving 2 - 2 = 0; without a batch both remain.
        EXPECT_EQ(CountDraws("VBO::DrawVBO"), 2 - 2 * c.batches);
    }

    // Devices that refuse to batch tangents draw such passes one by one.
    ChannelAssigns withTangents = m_Channels;
    withTangents.Bind(kShaderChannelTangent, kVertexCompAttrib0);
    std::vector<Vector4f> tangents(10, Vector4f(1, 0, 0, 1));
    // The mesh needs tangents of its own here. Without them the missing channel would stop the
    // batch in both rounds, and the device setting would not be what is tested.
    list->SetTangents(tangents.data(), 10);
    for (bool refuse : {false, true})
    {
        gGraphicsCaps.d3d.tangentsPreventBatching = refuse;
        DynamicBatcher batcher;
        batcher.Add(NewMeshRenderer(list), 0, &withTangents, Translation(0), 0);
        batcher.Add(NewMeshRenderer(list), 0, &withTangents, Translation(3), 0);
        m_Device.ClearCalls();
        batcher.Flush();
        EXPECT_EQ(CountDraws("TransientVertexBuffer::Draw"), refuse ? 0 : 1);
    }
    // The capabilities are global, so the flag is put back for the tests that run after this one.
    gGraphicsCaps.d3d.tangentsPreventBatching = false;
}

// The index budget, not the vertex budget, cuts this run: 37 + 819 x 39 = 31978 for 820 cubes,
// while one more would make 32017. The first batch holds 820 x 24 = 19680 vertices and 820 x 36 =
// 29520 indices; the remaining 180 cubes give 4320 and 6480.
TEST_F(DynamicBatcherTest, AThousandCubesMakeTwoBatchesUnderTheIndexBudget)
{
    Mesh* cube = Track(NewUnitCubeMesh());
    DynamicBatcher batcher;
    for (int i = 0; i < 1000; i++)
        batcher.Add(NewMeshRenderer(cube), 0, &m_Channels, Translation(float(i)), 0);
    m_Device.ClearCalls();
    m_Device.GetFrameStats().ResetFrame();
    batcher.Flush();
    // 37 indices for the first cube and 39 for each further one: 820 cubes stay within 32000.
    const std::vector<std::string> expected = {"TransientVertexBuffer::Draw 0 19680 29520 9840",
                                               "TransientVertexBuffer::Draw 0 4320 6480 2160"};
    EXPECT_EQ(Draws(), expected);
    const DeviceFrameStatistics& stats = m_Device.GetFrameStats();
    EXPECT_EQ(stats.drawCalls, 2);
    EXPECT_EQ(stats.batchedDrawCalls, 2);
    EXPECT_EQ(stats.batchedObjects, 1000);
    EXPECT_EQ(stats.batchedTriangles, 12000);
    EXPECT_EQ(stats.batchedVertices, 24000);
}

// Turning dynamic batching off stops the copying of small meshes into the transient buffer, but
// not the gathering of sub-meshes that already share one combined mesh.
TEST_F(DynamicBatcherTest, DynamicBatchingOffDrawsOneByOneButStaticBatchesStillGather)
{
    BuildSettings* settings = Track(static_cast<BuildSettings*>(Object::CreateByClassID(ClassID::BuildSettings)));
    settings->enableDynamicBatching = false;
    SetManagerSlot(kBuildSettingsSlot, settings);

    Mesh* cube = Track(NewUnitCubeMesh());
    DynamicBatcher batcher;
    batcher.Add(NewMeshRenderer(cube), 0, &m_Channels, Translation(0), 0);
    batcher.Add(NewMeshRenderer(cube), 0, &m_Channels, Translation(2), 0);
    m_Device.ClearCalls();
    batcher.Flush();
    // Each cube draws 36 indices from byte 0, as 12 triangles over vertices 0 to 23.
    EXPECT_EQ(Draws(), (std::vector<std::string>{"VBO::DrawVBO 0 36 0 12 0 24", "VBO::DrawVBO 0 36 0 12 0 24"}));

    // Two combined meshes: three renderers draw sub-meshes of the first, one of the second.
    auto combined = [&]() {
        Mesh* mesh = Track(NewUnitCubeMesh());
        // The count is raised before sub-meshes 1 and 2 are filled. Their indices follow the
        // cube's 36, so with two bytes each sub-mesh 1 starts at byte 72.
        mesh->SetSubMeshCount(3);
        const uint16_t plusY[6] = {8, 9, 10, 8, 10, 11};
        const uint16_t plusZ[6] = {16, 17, 18, 16, 18, 19};
        mesh->SetIndices(plusY, 6, 1, Mesh::k16BitIndices);
        mesh->SetIndices(plusZ, 6, 2, Mesh::k16BitIndices);
        return mesh;
    };
    Mesh* first = combined();
    Mesh* second = combined();
    batcher.Add(NewMeshRenderer(cube), 0, &m_PositionOnly, Translation(0), 0);
    for (int subset : {0, 1, 2})
    {
        MeshRenderer& renderer = NewMeshRenderer(first);
        // The renderer's index 0 is mapped to the sub-mesh it draws, and Add receives that same
        // sub-mesh number. All these renderers use the identity, so one world matrix serves the
        // whole static batch.
        renderer.SetSubsetIndex(0, subset);
        batcher.Add(renderer, subset, &m_Channels, Matrix4x4f::identity, 0);
    }
    EXPECT_EQ(batcher.GetPendingCount(), 3u) << "the change of pass flushed the first record";
    MeshRenderer& other = NewMeshRenderer(second);
    other.SetSubsetIndex(0, 1);
    batcher.Add(other, 1, &m_Channels, Matrix4x4f::identity, 0);
    m_Device.ClearCalls();
    // The change of pass above already drew the position-only cube, so the statistics are reset to
    // cover the last flush alone.
    m_Device.GetFrameStats().ResetFrame();
    batcher.Flush();
    // 36 + 6 + 6 indices over vertices 0 to 23; the fourth draws its own sub-mesh (byte 72 on).
    EXPECT_EQ(Draws(), (std::vector<std::string>{"VBO::DrawCustomIndexed 48 0 16 0 24 32", "VBO::DrawVBO 72 6 0 2 8 4"}));
    EXPECT_EQ(m_Device.GetFrameStats().batchedDrawCalls, 1);
    EXPECT_EQ(m_Device.GetFrameStats().batchedObjects, 3);
    // 12 + 2 + 2 triangles from the three gathered sub-meshes. The fourth renderer uses another
    // mesh, is left alone in its run and does not count as batched.
    EXPECT_EQ(m_Device.GetFrameStats().batchedTriangles, 16);
}

// Only real mesh renderers wait in the batcher. Others are drawn inside Add, so they can come out
// before a mesh renderer that was added earlier; code that needs a strict order must flush first.
TEST_F(DynamicBatcherTest, OtherRenderersDrawAtOnceAndASinglePendingRecordDrawsThroughItsRenderer)
{
    Mesh* cube = Track(NewUnitCubeMesh());
    DynamicBatcher batcher;
    batcher.Add(NewMeshRenderer(cube), 0, &m_Channels, Translation(0), 0);
    IntermediateRenderer other(Matrix4x4f::identity, cube, 0, 0, true, true, 0);
    m_Device.ClearCalls();
    batcher.Add(other, 0, &m_Channels, Translation(7), 0);
    EXPECT_EQ(Draws().size(), 1u) << "the other renderer draws at once, before the pending one";
    EXPECT_EQ(batcher.GetPendingCount(), 1u);
    // The position is 7 although the renderer was built with the identity: the matrix handed to
    // Add is the one used.
    EXPECT_EQ(m_Device.GetWorldMatrix().GetPosition(), Vector3f(7, 0, 0));

    m_Device.ClearCalls();
    batcher.Flush();
    EXPECT_EQ(Draws(), (std::vector<std::string>{"VBO::DrawVBO 0 36 0 12 0 24"}));
    EXPECT_EQ(m_Device.GetWorldMatrix().GetPosition(), Vector3f(0, 0, 0));
    // A single record has nothing to be merged with, so the transient buffer isn't touched at all.
    EXPECT_EQ(m_Device.CountCalls("TransientVertexBuffer"), 0);

    // A test renderer that reports the mesh kind is no mesh renderer: it is drawn at once too.
    GameObject& gameObject = NewGameObject({"TestRenderer"});
    TestRenderer& test = *gameObject.GetComponent<TestRenderer>();
    batcher.Add(test, 3, &m_Channels, Matrix4x4f::identity, 0);
    // The subset passed to Add reaches the renderer unchanged.
    EXPECT_EQ(test.draws, std::vector<int>{3});
    EXPECT_EQ(batcher.GetPendingCount(), 0u);
}
}
