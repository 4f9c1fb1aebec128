#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "External/tintwork/Library/ChannelBindings.h"
#include "Runtime/Filters/Deformation/SkinnedMeshRenderer.h"
#include "Runtime/Misc/QualitySettings.h"
#include "Runtime/Threads/JobScheduler.h"
#include "Tests/Fixtures/TransferFixtures.h"
#include "Tests/GfxDevice/RecordingGfxDevice.h"
#include "Tests/Meshes/MeshTestSupport.h"
#include "Tests/Rendering/RenderingTestSupport.h"

namespace
{
// A bar of width 0.5 and height 2 standing on the origin in the XY plane, facing +Z: rows of two
// vertices every 0.5 units. The lower half follows bone 0 at the origin, the upper half bone 1 at
// (0, 1, 0); the middle row is shared half and half.
Mesh* NewBarMesh()
{
    Mesh* mesh = static_cast<Mesh*>(Object::CreateByClassID(ClassID::Mesh));
    std::vector<Vector3f> positions, normals;
    std::vector<Vector2f> uvs;
    std::vector<BoneInfluence> skin;
    std::vector<uint16_t> indices;
    for (int row = 0; row < 5; row++)
        for (int side = 0; side < 2; side++)
        {
            const float y = 0.5f * float(row);
            positions.push_back(Vector3f(side == 0 ? -0.25f : 0.25f, y, 0));
            normals.push_back(Vector3f(0, 0, 1));
            uvs.push_back(Vector2f(float(side), y / 2));
            BoneInfluence influence;
            // The bone with the larger weight first: one bone per vertex takes the first.
            const bool upper = row > 2;
            influence.boneIndex[0] = upper ? 1 : 0;
            influence.boneIndex[1] = upper ? 0 : 1;
            influence.weight[0] = row == 2 ? 0.5f : 1.0f;
            influence.weight[1] = 1.0f - influence.weight[0];
            skin.push_back(influence);
        }
    for (uint16_t row = 0; row < 4; row++)
    {
        const uint16_t a = uint16_t(row * 2);
        indices.insert(indices.end(), {a, uint16_t(a + 1), uint16_t(a + 3), a, uint16_t(a + 3), uint16_t(a + 2)});
    }
    mesh->SetVertices(positions.data(), positions.size());
    mesh->SetNormals(normals.data(), normals.size());
    mesh->SetUV(uvs.data(), uvs.size());
    mesh->SetBoneWeights(skin.data(), skin.size());
    Matrix4x4f bind[2];
    bind[0].SetIdentity();
    bind[1].SetTranslate(Vector3f(0, -1, 0));
    mesh->SetBindposes(bind, 2);
    mesh->SetIndices(indices.data(), uint32_t(indices.size()), 0, Mesh::k16BitIndices);
    mesh->RecalculateBounds();
    return mesh;
}

class SkinnedMeshRendererTest : public RendererTestBase
{
protected:
    void SetUp() override
    {
        SetGfxDevice(&m_Device);
        RendererTestBase::SetUp();
    }
    void TearDown() override
    {
        RendererTestBase::TearDown();
        SetManagerSlot(kQualitySettingsSlot, nullptr);
        SetGfxDevice(nullptr);
    }

    // The renderer's game object with two bone children: the root bone at the origin and the
    // upper bone at (0, 1, 0), turned by bend degrees about Z.
    SkinnedMeshRenderer& NewBar(float bend = 0, Mesh* mesh = nullptr)
    {
        if (mesh == nullptr)
            mesh = Track(NewBarMesh());
        GameObject& gameObject = NewGameObject({"SkinnedMeshRenderer"});
        GameObject& root = NewGameObject({});
        GameObject& upper = NewGameObject({});
        m_Upper = upper.GetComponent<Transform>();
        m_Upper->SetParent(root.GetComponent<Transform>(), false);
        m_Upper->SetLocalPosition(Vector3f(0, 1, 0));
        m_Upper->SetLocalRotation(EulerToQuaternion(Vector3f(0, 0, bend * float(M_PI) / 180.0f)));
        SkinnedMeshRenderer& renderer = *gameObject.GetComponent<SkinnedMeshRenderer>();
        renderer.SetBones({PPtr<Transform>(root.GetComponent<Transform>()), PPtr<Transform>(m_Upper)});
        m_Root = root.GetComponent<Transform>();
        renderer.SetMesh(mesh);
        return renderer;
    }
    RecordingVBO& Buffer(SkinnedMeshRenderer& renderer) { return *static_cast<RecordingVBO*>(renderer.GetVertexBuffer()); }
    Vector3f Position(SkinnedMeshRenderer& renderer, int vertex)
    {
        RecordingVBO& vbo = Buffer(renderer);
        Vector3f p;
        memcpy(&p, vbo.GetVertexBytes().data() + size_t(vertex) * size_t(vbo.GetStride()), 12);
        return p;
    }
    static ChannelAssigns PositionsAndNormals()
    {
        ChannelAssigns channels;
        channels.Bind(kShaderChannelVertex, kVertexCompVertex);
        channels.Bind(kShaderChannelNormal, kVertexCompNormal);
        return channels;
    }

    RecordingGfxDevice m_Device;
    Transform* m_Upper = nullptr;
    Transform* m_Root = nullptr;
};
} // namespace

TEST_F(SkinnedMeshRendererTest, DeformsIntoItsOwnBufferAndBoundsTheResultInLocalSpace)
{
    SkinnedMeshRenderer& renderer = NewBar(90);
    // Assigning the mesh computed the dirty bounds at once (positions and texture coordinates).
    EXPECT_FALSE(renderer.IsLocalAABBDirty());
    EXPECT_EQ(renderer.GetChannels(), uint32_t(kVertexChannelMaskPosition | kVertexChannelMaskTexCoord0));
    renderer.GetGameObject().GetComponent<Transform>()->SetLocalScale(Vector3f(2, 2, 2));

    renderer.SetQuality(4);
    renderer.SkinNow(kVertexChannelMaskNormal, 0);
    // The top corners turn about the upper bone: (0.25, 2) goes to (-1, 1.25).
    ExpectVectorNear(Position(renderer, 9), Vector3f(-1, 1.25f, 0));
    ExpectVectorNear(Position(renderer, 8), Vector3f(-1, 0.75f, 0));
    ExpectVectorNear(Position(renderer, 1), Vector3f(0.25f, 0, 0));
    // Half and half: the average of the two bones' results (0.25, 1) and (0, 1.25).
    ExpectVectorNear(Position(renderer, 5), Vector3f(0.125f, 1.125f, 0));
    // Normals follow, unit length, and the texture coordinates are copied.
    RecordingVBO& vbo = Buffer(renderer);
    ASSERT_EQ(vbo.GetStride(), 32);
    Vector3f normal;
    Vector2f uv;
    memcpy(&normal, vbo.GetVertexBytes().data() + 9 * 32 + 12, 12);
    memcpy(&uv, vbo.GetVertexBytes().data() + 9 * 32 + 24, 8);
    ExpectVectorNear(normal, Vector3f(0, 0, 1), 1e-3f);
    EXPECT_EQ(uv, Vector2f(1, 1));

    // The dirty bounds were computed when the mesh was set, before the scale; they stay fixed.
    const AABB first = renderer.GetStoredLocalAABB();
    ExpectVectorNear(first.GetCenter() - first.GetExtent(), Vector3f(-1, 0, 0));
    renderer.SetUpdateWhenOffscreen(true);
    renderer.SkinNow(0, 0);
    // Deformed in unscaled space, then taken into the scaled local space.
    const AABB box = renderer.GetStoredLocalAABB();
    ExpectVectorNear(box.GetCenter() - box.GetExtent(), Vector3f(-0.5f, 0, 0));
    ExpectVectorNear(box.GetCenter() + box.GetExtent(), Vector3f(0.125f, 0.625f, 0));
    AABB world;
    renderer.GetWorldAABB(world);
    ExpectVectorNear(world.GetCenter() - world.GetExtent(), Vector3f(-1, 0, 0));

    // The draw matrix carries no scale.
    VisibleRecord record = {};
    renderer.UpdateTransformInfo(record, VisibleRecord::kMatrixOutOfDate | VisibleRecord::kBoundsOutOfDate);
    EXPECT_EQ(record.worldMatrix.Get(0, 0), 1.0f);
    EXPECT_EQ(record.transformType, 0);
    EXPECT_EQ(record.bounds, box);
}

TEST_F(SkinnedMeshRendererTest, QualityPicksTheBonesPerVertexAndOddValuesStillWriteEveryVertex)
{
    QualitySettings* quality = static_cast<QualitySettings*>(Object::CreateByClassID(ClassID::QualitySettings));
    Track(quality);
    SetManagerSlot(kQualitySettingsSlot, quality);
    quality->GetLevel(quality->GetCurrentIndex()).blendWeights = 2;
    SkinnedMeshRenderer& renderer = NewBar(90);
    EXPECT_EQ(renderer.GetBonesPerVertex(), 2);
    struct Case
    {
        int quality, bones;
    };
    for (const Case& c : {Case{4, 4}, Case{1, 1}, Case{3, 2}, Case{7, 4}, Case{-2, 1}})
    {
        renderer.SetQuality(c.quality);
        EXPECT_EQ(renderer.GetBonesPerVertex(), c.bones) << c.quality;
        RecordingVBO& vbo = Buffer(renderer);
        // Mark the buffer, deform, and check that every vertex was written.
        VertexBufferData mapped;
        ASSERT_TRUE(vbo.MapVertexStream(mapped));
        memset(mapped.channels[kVertexChannelPosition], 0xFF, size_t(vbo.GetStride()) * 10);
        vbo.UnmapVertexStream();
        renderer.SkinNow(0, 0);
        for (int v = 0; v < 10; v++)
            EXPECT_FALSE(std::isnan(Position(renderer, v).x)) << c.quality << " vertex " << v;
        // With one bone per vertex the shared row follows bone 0 only.
        EXPECT_NEAR(Position(renderer, 5).y, c.bones == 1 ? 1.0f : 1.125f, 1e-5f) << c.quality;
    }
}

TEST_F(SkinnedMeshRendererTest, WhatIsNotDeformedLeavesZeroBoundsAndSaysWhy)
{
    // Two bind poses for three bones.
    SkinnedMeshRenderer& mismatched = NewBar(0);
    std::vector<PPtr<Transform>> bones(mismatched.GetBones().begin(), mismatched.GetBones().end());
    bones.push_back(bones[0]);
    mismatched.SetBones(bones);
    mismatched.SetLocalAABB(AABB(Vector3f(1, 1, 1), Vector3f(1, 1, 1)));
    {
        SourcedLogCapture log;
        mismatched.SkinNow(0, 0);
        mismatched.SkinNow(0, 0);
        EXPECT_EQ(log.Count("Number of bind poses doesn't match number of bones in skinned mesh."), 2);
        EXPECT_EQ(log.entries()[0].instanceID, mismatched.GetInstanceID());
        EXPECT_EQ(log.entries()[0].file, "Runtime/Filters/Deformation/SkinnedMeshFilter");
    }
    EXPECT_EQ(mismatched.GetStoredLocalAABB(), AABB::zero);

    // No bone resolves: nothing deformed, no message; one bone is enough.
    SkinnedMeshRenderer& boneless = NewBar(90);
    boneless.SetBones({PPtr<Transform>(), PPtr<Transform>()});
    boneless.SetUpdateWhenOffscreen(true);
    {
        SourcedLogCapture log;
        boneless.SkinNow(0, 0);
        EXPECT_TRUE(log.entries().empty());
    }
    EXPECT_EQ(boneless.GetStoredLocalAABB(), AABB::zero);
    boneless.SetBones({PPtr<Transform>(), PPtr<Transform>(m_Upper)});
    boneless.SkinNow(0, 0);
    EXPECT_NE(boneless.GetStoredLocalAABB(), AABB::zero);

    // Bone indices past the bones (from a damaged file) are refused before any is read.
    Mesh* bad = Track(NewBarMesh());
    std::vector<BoneInfluence> skin(bad->GetSkin().begin(), bad->GetSkin().end());
    skin[3].boneIndex[1] = 9;
    bad->SetBoneWeights(skin.data(), skin.size());
    SkinnedMeshRenderer& damaged = NewBar(0, bad);
    damaged.SetQuality(2);
    {
        SourcedLogCapture log;
        damaged.SkinNow(0, 0);
        EXPECT_EQ(log.Count("reach past its 2 bones"), 1);
    }

    // A mesh without skin draws nothing and says so on every draw.
    Mesh* plain = Track(NewUnitCubeMesh());
    SkinnedMeshRenderer& unskinned = NewBar(0, plain);
    EXPECT_EQ(unskinned.GetStoredLocalAABB(), AABB::zero);
    m_Device.ClearCalls();
    SourcedLogCapture log;
    unskinned.Render(0, PositionsAndNormals());
    unskinned.Render(0, PositionsAndNormals());
    EXPECT_EQ(log.Count("SkinnedMeshRenderer requires a mesh with skinning information."), 2);
    EXPECT_EQ(log.entries()[0].instanceID, 0);
    EXPECT_TRUE(m_Device.GetCalls().empty());
}

TEST_F(SkinnedMeshRendererTest, OnlyVisibleRenderersAreDeformedEachFrame)
{
    SkinnedMeshRenderer& renderer = NewBar(90);
    // The bounds were computed when the mesh was set: nothing keeps it in the list now.
    EXPECT_FALSE(renderer.IsInSkinList());
    SendMessageToObject(renderer, kOnBecameVisible, MessagePayload());
    EXPECT_TRUE(renderer.IsInSkinList());
    SendMessageToObject(renderer, kOnBecameInvisible, MessagePayload());
    EXPECT_FALSE(renderer.IsInSkinList());

    // The first draw after becoming visible deforms first, with the pass's channels.
    m_Upper->SetLocalRotation(Quaternionf::identity);
    SendMessageToObject(renderer, kOnBecameVisible, MessagePayload());
    m_Device.ClearCalls();
    renderer.Render(0, PositionsAndNormals());
    ExpectVectorNear(Position(renderer, 9), Vector3f(0.25f, 2, 0));
    EXPECT_TRUE(renderer.GetChannels() & kVertexChannelMaskNormal);
    ASSERT_FALSE(m_Device.GetCalls().empty());
    EXPECT_NE(m_Device.GetCalls().back().find("VBO::DrawVBO"), std::string::npos);

    // The per-frame pass deforms the list's renderers as jobs.
    CreateJobScheduler();
    m_Upper->SetLocalRotation(EulerToQuaternion(Vector3f(0, 0, float(M_PI) / 2)));
    UpdateAllSkinnedMeshes();
    DestroyJobScheduler();
    ExpectVectorNear(Position(renderer, 9), Vector3f(-1, 1.25f, 0));

    // A pass that needs tangents on a mesh without them: asked for, missing, and the draw says so.
    ChannelAssigns tangents = PositionsAndNormals();
    tangents.Bind(kShaderChannelTangent, kVertexCompTexCoord0 + 2);
    renderer.Render(0, tangents);
    EXPECT_TRUE(renderer.GetChannels() & kVertexChannelMaskTangent);
    EXPECT_EQ(renderer.GetMissingChannels(), uint32_t(kVertexChannelMaskTangent));
}

TEST_F(SkinnedMeshRendererTest, StoredLayoutAndOldMeshFieldName)
{
    SkinnedMeshRenderer& renderer = NewBar(0);
    TypeTree tree = GenerateFixtureTypeTree(renderer, "SkinnedMeshRenderer");
    std::vector<std::string> fields;
    for (const TypeTree& child : tree.m_Children)
        fields.push_back(child.m_Name + ":" + child.m_Type + ":" + std::to_string(child.m_MetaFlag & ~uint32_t(kAlignBytesFlag)));
    ASSERT_GE(fields.size(), 6u);
    const std::vector<std::string> tail(fields.end() - 6, fields.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"m_Quality:int:2048", "m_UpdateWhenOffscreen:bool:2048", "m_Mesh:PPtr<Mesh>:0",
                                              "m_Bones:vector:1", "m_AABB:AABB:1", "m_DirtyAABB:bool:1"}));
    EXPECT_EQ(tree.m_Version, 2);

    // Files that name the mesh "m_LodMesh" load it into m_Mesh.
    std::vector<uint8_t> bytes = WriteFixtureBytes(renderer);
    for (TypeTree& child : tree.m_Children)
        if (child.m_Name == "m_Mesh")
            child.m_Name = "m_LodMesh";
    SkinnedMeshRenderer& read = *Track(static_cast<SkinnedMeshRenderer*>(Object::CreateByClassID(ClassID::SkinnedMeshRenderer)));
    ReadFixtureBytesChecked(read, "SkinnedMeshRenderer", tree, bytes);
    ASSERT_NE(renderer.GetMesh(), nullptr);
    EXPECT_EQ(read.GetMesh(), renderer.GetMesh());
    EXPECT_EQ(read.GetBones().size(), 2u);
}
