#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Tests/Core/CoreTestSupport.h"
#include "Tests/Fixtures/SerializedFileWriter.h"
#include "Tests/GfxDevice/RecordingGfxDevice.h"
#include "Tests/Meshes/MeshTestSupport.h"

namespace
{
const char kSource[] = "Runtime/Filters/Mesh/LodMesh";

// The mesh messages that reached each receiver, as "<receiver index> <message name>".
std::vector<std::string>& MeshMessagesHeard()
{
    static std::vector<std::string> heard;
    return heard;
}
std::vector<Object*>& Receivers()
{
    static std::vector<Object*> receivers;
    return receivers;
}

void RecordMeshMessage(Object* receiver, int messageID, const MessagePayload&)
{
    size_t index = 0;
    while (index < Receivers().size() && Receivers()[index] != receiver)
        index++;
    MeshMessagesHeard().push_back(std::to_string(index) + " " + GetMessageHandler().GetMessageName(messageID));
}

// Only components receive messages: in these tests Transform handles the four mesh messages by
// recording them (it has no handlers of its own for them).
void EnsureMeshMessageReceivers()
{
    static bool done = false;
    if (done)
        return;
    EnsureSerializedFileTestClasses();
    MessageHandler& handler = GetMessageHandler();
    if (kOnDidModifyMesh.messageID < 0)
        handler.InitializeMessageIDs();
    for (MessageIdentifier* message : {&kOnDidModifyMesh, &kOnDidModifyMeshBounds, &kOnDidModifyMeshDelete, &kOnDidModifyMeshValidity})
        handler.RegisterMessageCallback(ClassID::Transform, *message, &RecordMeshMessage, message->parameterClassID);
    handler.BuildTables();
    done = true;
}

class MeshTest : public testing::Test
{
protected:
    void SetUp() override
    {
        EnsureMeshMessageReceivers();
        SetGfxDevice(&m_Device);
        MeshMessagesHeard().clear();
        Receivers().clear();
    }
    void TearDown() override
    {
        for (Object* object : m_Objects)
            Object::DeleteObject(object);
        m_Objects.clear();
        SetGfxDevice(nullptr);
    }

    Mesh* NewMesh()
    {
        Mesh* mesh = static_cast<Mesh*>(Object::CreateByClassID(ClassID::Mesh));
        m_Objects.push_back(mesh);
        return mesh;
    }
    // A receiver of the mesh messages that joins the mesh's user list through node.
    Object* NewReceiver(Mesh& mesh, OwnedListNode<Object>& node)
    {
        Object* receiver = Object::CreateByClassID(ClassID::Transform);
        m_Objects.push_back(receiver);
        Receivers().push_back(receiver);
        node.SetOwner(receiver);
        mesh.AddObjectUser(node);
        return receiver;
    }

    // A mesh of count vertices at (i, 2i, -i), with one sub-mesh of 16-bit indices.
    Mesh* NewLineMesh(int count, const std::vector<uint16_t>& indices)
    {
        Mesh* mesh = NewMesh();
        std::vector<Vector3f> positions;
        for (int i = 0; i < count; i++)
            positions.push_back(Vector3f(float(i), float(2 * i), float(-i)));
        EXPECT_TRUE(mesh->SetVertices(positions.data(), positions.size()));
        if (!indices.empty())
        {
            EXPECT_TRUE(mesh->SetIndices(indices.data(), uint32_t(indices.size()), 0, Mesh::k16BitIndices));
        }
        return mesh;
    }

    static std::vector<uint16_t> Indices16(const Mesh& mesh)
    {
        std::vector<uint16_t> out(mesh.GetIndexBuffer().size() / 2);
        if (!out.empty())
            memcpy(out.data(), mesh.GetIndexBuffer().data(), out.size() * 2);
        return out;
    }

    RecordingGfxDevice m_Device;
    std::vector<Object*> m_Objects;
};
} // namespace

TEST_F(MeshTest, ANewMeshHasOneEmptySubMeshStartsDirtyAndOwnsAVertexBuffer)
{
    Mesh* mesh = NewMesh();
    ASSERT_EQ(mesh->GetSubMeshCount(), 1u);
    const SubMesh& sub = mesh->GetSubMesh(0);
    EXPECT_EQ(sub.firstByte + sub.indexCount + sub.isTriStrip + sub.triangleCount + sub.firstVertex + sub.vertexCount, 0u);
    EXPECT_EQ(sub.localAABB, AABB::zero);
    EXPECT_EQ(mesh->GetVertexCount(), 0u);
    EXPECT_TRUE(mesh->GetIndexBuffer().empty());
    EXPECT_TRUE(mesh->GetUse16BitIndices());
    EXPECT_TRUE(mesh->GetVerticesDirty());
    EXPECT_TRUE(mesh->GetIndicesDirty());
    EXPECT_FALSE(mesh->IsCollisionMeshDirty());
    EXPECT_EQ(mesh->GetBounds(), AABB::zero);
    EXPECT_EQ(mesh->GetMeshCompression(), 0);
    EXPECT_EQ(mesh->GetMeshUsageFlags(), 0);
    EXPECT_EQ(mesh->GetAvailableChannels(), 1u);
    EXPECT_NE(mesh->GetVBO(), nullptr);
    EXPECT_TRUE(mesh->SkipReferencesInAssetGC());
    EXPECT_EQ(mesh->GetClassID(), 43);
    EXPECT_EQ(Object::ClassNameFromID(43), "Mesh");
    EXPECT_EQ(Object::ClassIDFromName("Mesh"), 43);
}

TEST_F(MeshTest, UsersHearEveryChangeInListOrderUntilTheyLeaveAndTheDeletionLast)
{
    Mesh* mesh = NewMesh();
    OwnedListNode<Object> first, second;
    NewReceiver(*mesh, first);
    NewReceiver(*mesh, second);
    // Joining again moves a user to the back.
    mesh->AddObjectUser(first);

    const Vector3f positions[3] = {Vector3f(0, 0, 0), Vector3f(1, 0, 0), Vector3f(0, 2, 0)};
    ASSERT_TRUE(mesh->SetVertices(positions, 3)); // the first vertices compute the bounds
    mesh->SetBounds(AABB(Vector3f(1, 1, 1), Vector3f(2, 2, 2)));
    mesh->SetChannelsDirty(false, false);
    EXPECT_EQ(MeshMessagesHeard(),
              (std::vector<std::string>{"1 OnDidModifyMeshBounds", "0 OnDidModifyMeshBounds", "1 OnDidModifyMesh",
                                        "0 OnDidModifyMesh", "1 OnDidModifyMeshBounds", "0 OnDidModifyMeshBounds",
                                        "1 OnDidModifyMesh", "0 OnDidModifyMesh"}));
    EXPECT_EQ(mesh->GetBounds(), AABB(Vector3f(1, 1, 1), Vector3f(2, 2, 2)));

    second.RemoveFromList();
    MeshMessagesHeard().clear();
    Mesh* drawnMesh = mesh;
    OwnedListNode<Mesh*> intermediate(&drawnMesh);
    mesh->AddIntermediateUser(intermediate);
    m_Objects.erase(m_Objects.begin());
    Object::DeleteObject(mesh);
    EXPECT_EQ(MeshMessagesHeard(), std::vector<std::string>{"0 OnDidModifyMeshDelete"});
    EXPECT_EQ(drawnMesh, nullptr);
    EXPECT_FALSE(first.IsInList());
    EXPECT_FALSE(intermediate.IsInList());
}

TEST_F(MeshTest, SkinInfluencesArePassedOnOrCachedPerBoneCount)
{
    Mesh* mesh = NewLineMesh(2, {});
    for (int bones : {1, 2, 4})
        EXPECT_EQ(mesh->GetSkinInfluences(bones), nullptr) << bones;

    BoneInfluence skin[2];
    skin[0].weight[0] = 0.6f;
    skin[0].weight[1] = 0.2f;
    skin[0].boneIndex[0] = 5;
    skin[0].boneIndex[1] = 7;
    skin[1].weight[0] = 1.0f;
    skin[1].boneIndex[0] = 3;
    ASSERT_TRUE(mesh->SetBoneWeights(skin, 2));

    EXPECT_EQ(mesh->GetSkinInfluences(4), mesh->GetSkin().data());
    EXPECT_EQ(mesh->GetSkinInfluences(3), nullptr);
    EXPECT_EQ(mesh->GetSkinInfluences(0), nullptr);
    const int32_t* one = static_cast<const int32_t*>(mesh->GetSkinInfluences(1));
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(one[0], 5);
    EXPECT_EQ(one[1], 3);
    const BoneInfluence2* two = static_cast<const BoneInfluence2*>(mesh->GetSkinInfluences(2));
    ASSERT_NE(two, nullptr);
    EXPECT_FLOAT_EQ(two[0].weight[0], 0.75f);
    EXPECT_FLOAT_EQ(two[0].weight[1], 0.25f);
    EXPECT_EQ(two[0].boneIndex[1], 7);
    EXPECT_FLOAT_EQ(two[1].weight[0], 1.0f);

    // New weights empty the caches, which are rebuilt from them.
    skin[0].boneIndex[0] = 9;
    ASSERT_TRUE(mesh->SetBoneWeights(skin, 2));
    EXPECT_EQ(static_cast<const int32_t*>(mesh->GetSkinInfluences(1))[0], 9);
    // So does growing the vertex count, which grows the skin with copies of its last element.
    const Vector3f positions[3] = {};
    ASSERT_TRUE(mesh->SetVertices(positions, 3));
    ASSERT_EQ(mesh->GetSkin().size(), 3u);
    EXPECT_EQ(static_cast<const int32_t*>(mesh->GetSkinInfluences(1))[2], 3);
}

TEST_F(MeshTest, SubMeshRangesAndBoundsCoverTheReferencedVertices)
{
    Mesh* mesh = NewLineMesh(12, {7, 3, 9});
    const SubMesh& sub = mesh->GetSubMesh(0);
    EXPECT_EQ(sub.firstVertex, 3u);
    EXPECT_EQ(sub.vertexCount, 7u);
    EXPECT_EQ(sub.triangleCount, 1u);
    // Positions (3, 6, -3) to (9, 18, -9).
    EXPECT_EQ(sub.localAABB, AABB(Vector3f(6, 12, -6), Vector3f(3, 6, 3)));
    // The mesh's own bounds were set by the first vertices (all twelve).
    EXPECT_EQ(mesh->GetBounds(), AABB(Vector3f(5.5f, 11, -5.5f), Vector3f(5.5f, 11, 5.5f)));

    mesh->SetSubMeshCount(2);
    mesh->RecalculateSubMeshVertexRange(1);
    mesh->RecalculateSubMeshBounds(1);
    EXPECT_EQ(mesh->GetSubMesh(1).firstVertex, 0u);
    EXPECT_EQ(mesh->GetSubMesh(1).vertexCount, 0u);
    EXPECT_EQ(mesh->GetSubMesh(1).localAABB, AABB::zero);

    uint32_t minimum = 0, maximum = 0;
    GetIndexRange16(nullptr, 0, minimum, maximum);
    EXPECT_EQ(minimum, 65535u);
    GetIndexRange32(nullptr, 0, minimum, maximum);
    EXPECT_EQ(minimum, 2147483647u);
    EXPECT_EQ(maximum, 0u);
}

TEST_F(MeshTest, RecalculatingTheBoundsOfAnEmptyMeshGivesTheZeroBoxAndStillTellsTheUsers)
{
    Mesh* mesh = NewMesh();
    OwnedListNode<Object> node;
    NewReceiver(*mesh, node);
    mesh->SetBounds(AABB(Vector3f(1, 2, 3), Vector3f(1, 1, 1)));
    MeshMessagesHeard().clear();
    mesh->RecalculateBounds();
    EXPECT_EQ(mesh->GetBounds(), AABB::zero);
    EXPECT_EQ(MeshMessagesHeard(), std::vector<std::string>{"0 OnDidModifyMeshBounds"});
}

TEST_F(MeshTest, ValidateIndicesComparesEachIndexWithTheVertexCount)
{
    struct Case
    {
        std::vector<uint32_t> indices;
        bool use16Bit;
        bool valid;
    };
    const Case cases[] = {
        {{0, 3}, true, true}, {{0, 4}, true, false}, {{}, true, true}, {{3, 0xFFFFFFFFu}, false, false}, {{3, 2, 1}, false, true},
    };
    Mesh* mesh = NewMesh();
    for (const Case& c : cases)
    {
        std::vector<uint16_t> narrow(c.indices.begin(), c.indices.end());
        const void* data = c.use16Bit ? static_cast<const void*>(narrow.data()) : static_cast<const void*>(c.indices.data());
        // An empty list is still given as a pointer (null means the mesh's own buffer).
        uint32_t dummy = 0;
        if (c.indices.empty())
            data = &dummy;
        EXPECT_EQ(mesh->ValidateIndices(4, data, c.indices.size(), c.use16Bit ? Mesh::k16BitIndices : 0), c.valid);
    }
    // Null checks the mesh's own buffer at its index size.
    Mesh* line = NewLineMesh(5, {0, 4, 2});
    EXPECT_TRUE(line->ValidateIndices(5, nullptr, 0, 0));
    EXPECT_FALSE(line->ValidateIndices(4, nullptr, 0, 0));
}

TEST_F(MeshTest, GrowingTheVertexCountExtendsEveryPresentChannel)
{
    Mesh* mesh = NewLineMesh(2, {});
    const Vector3f normals[2] = {Vector3f(1, 0, 0), Vector3f(0, 1, 0)};
    const Vector4f tangents[2] = {Vector4f(1, 0, 0, -1), Vector4f(0, 0, 1, 1)};
    const Color32 colors[2] = {Color32(1, 2, 3, 4), Color32(5, 6, 7, 8)};
    const Vector2f uv1[2] = {Vector2f(3, 4), Vector2f(5, 6)};
    ASSERT_TRUE(mesh->SetNormals(normals, 2));
    ASSERT_TRUE(mesh->SetTangents(tangents, 2));
    ASSERT_TRUE(mesh->SetColors32(colors, 2));
    ASSERT_TRUE(mesh->SetUV1(uv1, 2));
    const AABB bounds = mesh->GetBounds();

    const Vector3f positions[4] = {Vector3f(9, 9, 9), Vector3f(), Vector3f(), Vector3f()};
    ASSERT_TRUE(mesh->SetVertices(positions, 4));
    EXPECT_EQ(mesh->GetNormals()[3], Vector3f(0, 1, 0));
    EXPECT_EQ(mesh->GetTangents()[2], Vector4f(0, 0, 1, 1));
    EXPECT_EQ(mesh->GetColors()[3], Color32(255, 255, 255, 255));
    EXPECT_EQ(mesh->GetUV1()[2], Vector2f(0, 0));
    EXPECT_EQ(mesh->GetUV1()[1], Vector2f(5, 6));
    EXPECT_TRUE(mesh->GetUV().empty());
    // The bounds are computed only for the first vertices of a mesh.
    EXPECT_EQ(mesh->GetBounds(), bounds);
    EXPECT_EQ(mesh->GetAvailableChannels(), uint32_t(1 | 2 | 4 | 16 | 32));
}

TEST_F(MeshTest, SetVerticesRefusesTooManyAndTooFewVerticesAndLeavesTheMeshAsItWas)
{
    Mesh* mesh = NewMesh();
    std::vector<Vector3f> many(65001, Vector3f(1, 1, 1));
    {
        SourcedLogCapture log;
        EXPECT_FALSE(mesh->SetVertices(many.data(), many.size()));
        ASSERT_EQ(log.entries().size(), 1u);
        EXPECT_EQ(log.entries()[0].message, "Mesh.vertices is too large. A mesh may not have more than 65000 vertices.");
        EXPECT_EQ(log.entries()[0].file, kSource);
        EXPECT_EQ(log.entries()[0].instanceID, mesh->GetInstanceID());
        EXPECT_EQ(mesh->GetVertexCount(), 0u);
    }
    EXPECT_TRUE(mesh->SetVertices(many.data(), 65000));
    EXPECT_EQ(mesh->GetBounds(), AABB(Vector3f(1, 1, 1), Vector3f(0, 0, 0)));

    Mesh* line = NewLineMesh(6, {0, 5, 2});
    {
        SourcedLogCapture log;
        EXPECT_FALSE(line->SetVertices(many.data(), 5));
        ASSERT_EQ(log.entries().size(), 1u);
        EXPECT_EQ(log.entries()[0].message,
                  "Mesh.vertices is too small. The supplied vertex array has less vertices than are referenced by the triangles array.");
        EXPECT_EQ(line->GetVertexCount(), 6u);
        // The same count never checks the triangles.
        EXPECT_TRUE(line->SetVertices(many.data(), 6));
        EXPECT_EQ(log.entries().size(), 1u);
    }
}

TEST_F(MeshTest, ChannelSettersRefuseAWrongCountAndEmptyTheChannelQuietly)
{
    Mesh* mesh = NewLineMesh(3, {});
    OwnedListNode<Object> node;
    NewReceiver(*mesh, node);
    const Vector3f v3[2] = {};
    const Vector4f v4[2] = {};
    const Vector2f v2[2] = {};
    const Color32 c32[2] = {};
    const ColorRGBA rgba[2] = {};
    const BoneInfluence skin[2] = {};
    struct Case
    {
        const char* channel;
        bool (*set)(Mesh&, size_t count, const void* data);
        const void* data;
    };
    const Case cases[] = {
        {"normals", [](Mesh& m, size_t n, const void* d) { return m.SetNormals(static_cast<const Vector3f*>(d), n); }, v3},
        {"tangents", [](Mesh& m, size_t n, const void* d) { return m.SetTangents(static_cast<const Vector4f*>(d), n); }, v4},
        {"uv", [](Mesh& m, size_t n, const void* d) { return m.SetUV(static_cast<const Vector2f*>(d), n); }, v2},
        {"uv1", [](Mesh& m, size_t n, const void* d) { return m.SetUV1(static_cast<const Vector2f*>(d), n); }, v2},
        {"colors", [](Mesh& m, size_t n, const void* d) { return m.SetColors32(static_cast<const Color32*>(d), n); }, c32},
        {"colors", [](Mesh& m, size_t n, const void* d) { return m.SetColors(static_cast<const ColorRGBA*>(d), n); }, rgba},
        {"boneWeights", [](Mesh& m, size_t n, const void* d) { return m.SetBoneWeights(static_cast<const BoneInfluence*>(d), n); }, skin},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.channel);
        SourcedLogCapture log;
        MeshMessagesHeard().clear();
        EXPECT_FALSE(c.set(*mesh, 2, c.data));
        ASSERT_EQ(log.entries().size(), 1u);
        EXPECT_EQ(log.entries()[0].message, std::string("Mesh.") + c.channel +
                                                " is out of bounds. The supplied array needs to be the same size as the Mesh.vertices array.");
        EXPECT_TRUE(MeshMessagesHeard().empty());
        EXPECT_TRUE(c.set(*mesh, 0, c.data));
        EXPECT_TRUE(MeshMessagesHeard().empty());
    }
    EXPECT_EQ(mesh->GetAvailableChannels(), 1u);

    const ColorRGBA red[3] = {ColorRGBA(1, 0, 0, 1), ColorRGBA(1, 0, 0, 1), ColorRGBA(2, -1, 0.5f, 1)};
    EXPECT_TRUE(mesh->SetColors(red, 3));
    EXPECT_EQ(mesh->GetColors()[2], Color32(255, 0, 128, 255));
    EXPECT_EQ(MeshMessagesHeard(), std::vector<std::string>{"0 OnDidModifyMesh"});

    const Matrix4x4f poses[3] = {Matrix4x4f::identity, Matrix4x4f::identity, Matrix4x4f::identity};
    mesh->SetBindposes(poses, 3);
    EXPECT_EQ(mesh->GetBindposes().size(), 3u);
}

TEST_F(MeshTest, SetIndicesRefusesBadInputWithANamedError)
{
    Mesh* mesh = NewLineMesh(4, {0, 1, 2});
    const uint16_t seven[7] = {0, 1, 2, 3, 0, 1, 2};
    const uint16_t outside[3] = {0, 1, 4};
    struct Case
    {
        const void* indices;
        uint32_t count;
        unsigned subMesh;
        int flags;
        const char* message;
    };
    const Case cases[] = {
        {nullptr, 3, 0, Mesh::k16BitIndices, "failed setting triangles. triangles is NULL"},
        {seven, 3, 1, Mesh::k16BitIndices, "Failed setting triangles. Submesh index is out of bounds."},
        {seven, 7, 0, Mesh::k16BitIndices, "Failed setting triangles. The number of supplied triangle indices must be a multiple of 3."},
        {outside, 3, 0, Mesh::k16BitIndices, "Failed setting triangles. Some indices are referencing out of bounds vertices."},
    };
    for (const Case& c : cases)
    {
        SourcedLogCapture log;
        EXPECT_FALSE(mesh->SetIndices(c.indices, c.count, c.subMesh, c.flags));
        ASSERT_EQ(log.entries().size(), 1u);
        EXPECT_EQ(log.entries()[0].message, c.message);
        EXPECT_EQ(Indices16(*mesh), (std::vector<uint16_t>{0, 1, 2}));
    }
    // A strip of 7 indices is accepted; only its non-degenerate triangles count.
    const uint16_t strip[7] = {0, 1, 2, 2, 3, 1, 0};
    ASSERT_TRUE(mesh->SetIndices(strip, 7, 0, Mesh::k16BitIndices | Mesh::kTriangleStrip));
    EXPECT_EQ(mesh->GetSubMesh(0).isTriStrip, 2u);
    EXPECT_EQ(mesh->GetSubMesh(0).triangleCount, 3u);
    std::vector<int32_t> triangles;
    mesh->GetTriangles(triangles);
    // Odd positions are wound the other way.
    EXPECT_EQ(triangles, (std::vector<int32_t>{0, 1, 2, 3, 2, 1, 3, 1, 0}));
}

TEST_F(MeshTest, SetIndicesOnAMiddleSubMeshShiftsTheLaterOnesAndKeepsTheirIndices)
{
    Mesh* mesh = NewLineMesh(10, {});
    mesh->SetSubMeshCount(3);
    const uint32_t a[3] = {0, 1, 2}, b[3] = {3, 4, 5}, c[3] = {6, 7, 8};
    ASSERT_TRUE(mesh->SetIndices(a, 3, 0, 0));
    ASSERT_TRUE(mesh->SetIndices(b, 3, 1, 0));
    ASSERT_TRUE(mesh->SetIndices(c, 3, 2, 0));
    EXPECT_EQ(mesh->GetSubMesh(2).firstByte, 12u);

    // 32-bit data into the 16-bit buffer.
    const uint32_t valid[6] = {9, 8, 7, 3, 4, 5};
    ASSERT_TRUE(mesh->SetIndices(valid, 6, 1, 0));
    EXPECT_EQ(mesh->GetSubMesh(1).firstByte, 6u);
    EXPECT_EQ(mesh->GetSubMesh(2).firstByte, 18u);
    EXPECT_EQ(Indices16(*mesh), (std::vector<uint16_t>{0, 1, 2, 9, 8, 7, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(mesh->GetSubMesh(1).firstVertex, 3u);
    EXPECT_EQ(mesh->GetSubMesh(1).vertexCount, 7u);

    // Shrinking the middle one moves the last one back.
    ASSERT_TRUE(mesh->SetIndices(b, 3, 1, 0));
    EXPECT_EQ(Indices16(*mesh), (std::vector<uint16_t>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(mesh->GetSubMesh(2).firstByte, 12u);

    int32_t triangle[3] = {};
    EXPECT_TRUE(mesh->GetTriangleVertexIndices(2, triangle));
    EXPECT_EQ(triangle[0], 6);
    EXPECT_FALSE(mesh->GetTriangleVertexIndices(3, triangle));

    // Cutting to one sub-mesh cuts the buffer at the start of the second; 0 leaves nothing.
    mesh->SetSubMeshCount(1);
    EXPECT_EQ(Indices16(*mesh), (std::vector<uint16_t>{0, 1, 2}));
    mesh->SetSubMeshCount(0);
    EXPECT_EQ(mesh->GetSubMeshCount(), 0u);
    EXPECT_TRUE(mesh->GetIndexBuffer().empty());
}

TEST_F(MeshTest, ThirtyTwoBitBuffersAndTheWholeMeshFlag)
{
    Mesh* mesh = NewLineMesh(4, {});
    mesh->SetUse16BitIndices(false);
    const uint16_t narrow[3] = {3, 1, 2};
    ASSERT_TRUE(mesh->SetIndices(narrow, 3, 0, Mesh::k16BitIndices | Mesh::kSubMeshSpansWholeMesh));
    ASSERT_EQ(mesh->GetIndexBuffer().size(), 12u);
    uint32_t stored[3];
    memcpy(stored, mesh->GetIndexBuffer().data(), 12);
    EXPECT_EQ(stored[0], 3u);
    EXPECT_EQ(mesh->GetSubMesh(0).firstVertex, 0u);
    EXPECT_EQ(mesh->GetSubMesh(0).vertexCount, 4u);
    EXPECT_EQ(mesh->GetSubMesh(0).localAABB, mesh->GetBounds());
}

TEST_F(MeshTest, GettingTrianglesOfAMissingSubMeshIsAnError)
{
    Mesh* mesh = NewLineMesh(3, {0, 1, 2});
    mesh->SetSubMeshCount(2);
    SourcedLogCapture log;
    std::vector<int32_t> triangles;
    mesh->GetSubMeshTriangles(triangles, 5);
    EXPECT_TRUE(triangles.empty());
    ASSERT_EQ(log.entries().size(), 1u);
    EXPECT_EQ(log.entries()[0].message, "Failed getting triangles. Submesh index is out of bounds.");
}

TEST_F(MeshTest, ClearKeepsTheBindPosesAndBoundsAndTheNextVerticesRecomputeTheBounds)
{
    Mesh* mesh = NewUnitCubeMesh();
    ASSERT_NE(mesh, nullptr);
    m_Objects.push_back(mesh);
    const Matrix4x4f pose = Matrix4x4f::identity;
    mesh->SetBindposes(&pose, 1);
    mesh->Clear();
    EXPECT_EQ(mesh->GetSubMeshCount(), 1u);
    EXPECT_EQ(mesh->GetVertexCount(), 0u);
    EXPECT_EQ(mesh->GetAvailableChannels(), 1u);
    EXPECT_TRUE(mesh->GetCollisionTriangles().empty());
    EXPECT_EQ(mesh->GetCollisionVertexCount(), 0);
    EXPECT_EQ(mesh->GetBindposes().size(), 1u);
    EXPECT_EQ(mesh->GetBounds(), AABB(Vector3f(0, 0, 0), Vector3f(0.5f, 0.5f, 0.5f)));
    const Vector3f point(2, 2, 2);
    ASSERT_TRUE(mesh->SetVertices(&point, 1));
    EXPECT_EQ(mesh->GetBounds(), AABB(point, Vector3f(0, 0, 0)));
}

TEST_F(MeshTest, TheUnitCubeHelperMakesAClosedCubeWithCollisionData)
{
    Mesh* mesh = NewUnitCubeMesh();
    ASSERT_NE(mesh, nullptr);
    m_Objects.push_back(mesh);
    EXPECT_EQ(mesh->GetVertexCount(), 24u);
    EXPECT_EQ(mesh->GetAvailableChannels(), uint32_t(1 | 2 | 8));
    EXPECT_EQ(mesh->GetSubMesh(0).triangleCount, 12u);
    EXPECT_EQ(mesh->GetBounds(), AABB(Vector3f(0, 0, 0), Vector3f(0.5f, 0.5f, 0.5f)));
    EXPECT_EQ(mesh->GetSubMesh(0).localAABB, mesh->GetBounds());
    EXPECT_EQ(mesh->GetCollisionTriangles().size(), 36u);
    EXPECT_EQ(mesh->GetCollisionVertexCount(), 24);
    std::vector<int32_t> triangles;
    mesh->GetTriangles(triangles);
    for (size_t t = 0; t < triangles.size(); t += 3)
    {
        const Vector3f& a = mesh->GetVertices()[triangles[t]];
        const Vector3f n = Cross(mesh->GetVertices()[triangles[t + 1]] - a, mesh->GetVertices()[triangles[t + 2]] - a);
        EXPECT_GT(Dot(n, mesh->GetNormals()[triangles[t]]), 0.0f) << t;
        EXPECT_FLOAT_EQ(Dot(a, mesh->GetNormals()[triangles[t]]), 0.5f) << t;
    }
}

TEST_F(MeshTest, AfterLoadEmptiesTheSkinCaches)
{
    Mesh* mesh = NewLineMesh(1, {});
    BoneInfluence skin;
    skin.weight[0] = 1;
    skin.boneIndex[0] = 2;
    ASSERT_TRUE(mesh->SetBoneWeights(&skin, 1));
    ASSERT_NE(mesh->GetSkinInfluences(1), nullptr);
    mesh->GetSkin()[0].boneIndex[0] = 6; // changed directly, as loading does
    mesh->AfterLoad(kAfterLoadFromDisk);
    EXPECT_EQ(static_cast<const int32_t*>(mesh->GetSkinInfluences(1))[0], 6);
    EXPECT_FALSE(mesh->IsCollisionMeshDirty());
}

TEST_F(MeshTest, RecalculatedNormalsWeighTrianglesByAreaAndLeaveUnusedVerticesZero)
{
    // Triangle (0, 1, 2) in the XY plane (normal +Z, area 0.5); triangle (2, 1, 3) tilted up
    // towards +X with twice that area. Vertex 4 is used by nothing.
    const Vector3f positions[] = {Vector3f(0, 0, 0), Vector3f(1, 0, 0), Vector3f(0, 1, 0), Vector3f(1, 1, 2), Vector3f(5, 5, 5)};
    Mesh* mesh = NewMesh();
    mesh->SetVertices(positions, 5);
    const uint16_t indices[] = {0, 1, 2, 2, 1, 3};
    mesh->SetIndices(indices, 6, 0, Mesh::k16BitIndices);
    OwnedListNode<Object> node(nullptr);
    NewReceiver(*mesh, node);
    MeshMessagesHeard().clear();
    mesh->RecalculateNormals();

    const Vector3f flat(0, 0, 1);
    const Vector3f tilted = Cross(positions[1] - positions[2], positions[3] - positions[2]);
    const std::vector<Vector3f> expected = {flat, NormalizeSafe(flat + tilted), NormalizeSafe(flat + tilted),
                                            NormalizeSafe(tilted), Vector3f(0, 0, 0)};
    ASSERT_EQ(mesh->GetNormals().size(), 5u);
    for (int i = 0; i < 5; i++)
        EXPECT_LT(Magnitude(mesh->GetNormals()[i] - expected[i]), 1e-6f) << i;
    // The larger face pulls the shared normals past the halfway direction.
    const Vector3f half = NormalizeSafe(flat + NormalizeSafe(tilted));
    EXPECT_LT(Dot(mesh->GetNormals()[1], NormalizeSafe(tilted)), 1.0f);
    EXPECT_GT(Dot(mesh->GetNormals()[1], NormalizeSafe(tilted)), Dot(half, NormalizeSafe(tilted)));
    EXPECT_TRUE(mesh->GetVerticesDirty());
    EXPECT_EQ(MeshMessagesHeard(), (std::vector<std::string>{"0 OnDidModifyMesh"}));
}

TEST_F(MeshTest, OptimizeTurnsTriangleListsIntoStripsAndLeavesStripsAndEmptySubMeshes)
{
    Mesh* mesh = NewLineMesh(6, {});
    mesh->SetSubMeshCount(3);
    const uint16_t list[] = {0, 1, 2, 2, 1, 3};
    const uint16_t strip[] = {3, 4, 5, 5};
    ASSERT_TRUE(mesh->SetIndices(list, 6, 0, Mesh::k16BitIndices));
    ASSERT_TRUE(mesh->SetIndices(strip, 4, 2, Mesh::k16BitIndices | Mesh::kTriangleStrip));
    mesh->SetBounds(AABB::zero);
    mesh->Optimize();

    EXPECT_EQ(Indices16(*mesh), (std::vector<uint16_t>{3, 2, 1, 0, 3, 4, 5, 5}));
    EXPECT_EQ(mesh->GetSubMesh(0).isTriStrip, 2u);
    EXPECT_EQ(mesh->GetSubMesh(0).triangleCount, 2u);
    EXPECT_EQ(mesh->GetSubMesh(1).indexCount, 0u);
    EXPECT_EQ(mesh->GetSubMesh(1).isTriStrip, 0u);
    EXPECT_EQ(mesh->GetSubMesh(2).firstByte, 8u);
    EXPECT_EQ(mesh->GetSubMesh(2).triangleCount, 1u);
    EXPECT_EQ(mesh->GetBounds().GetCenter(), Vector3f(2.5f, 5, -2.5f)) << "the bounds are recomputed first";
    // The collision triangles follow the strip: the same triangles with the same winding.
    EXPECT_EQ(std::vector<uint32_t>(mesh->GetCollisionTriangles().begin(), mesh->GetCollisionTriangles().end()),
              (std::vector<uint32_t>{3, 2, 1, 1, 2, 0, 3, 4, 5}));

    std::vector<int32_t> out = {1};
    mesh->GetTriangleStrip(out, 0);
    EXPECT_EQ(out, (std::vector<int32_t>{3, 2, 1, 0}));
    mesh->GetTriangleStrip(out, 1);
    EXPECT_TRUE(out.empty()) << "a list sub-mesh has no strip";
    SourcedLogCapture log;
    out = {1};
    mesh->GetTriangleStrip(out, 3);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(log.Count("Failed getting triangles. Submesh index is out of bounds."), 1);
}
