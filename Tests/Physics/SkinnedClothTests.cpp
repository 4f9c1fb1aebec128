// Skinned cloths in the physics manager's cloth scenes: frames as the player runs them (late
// update, then the cloth step before rendering) with the skinned mesh renderer's vertices
// handed to the cloth and written back, and the scene slots.

#include <algorithm>
#include <cstring>

#include "Runtime/Dynamics/ClothScenes.h"
#include "Runtime/Filters/Deformation/SkinnedMeshRenderer.h"
#include "Runtime/Misc/EngineServices.h"
#include "Runtime/Threads/JobScheduler.h"
#include "Tests/GfxDevice/RecordingGfxDevice.h"
#include "Tests/Physics/ClothTestSupport.h"

namespace
{
class SkinnedClothTest : public ClothTest
{
protected:
    void SetUp() override
    {
        ClothTest::SetUp();
        SetGfxDevice(&m_Device);
        m_SavedMeshService = GetEngineServices().meshes;
        InstallMeshService();
        m_Time->SetCaptureFramerate(50);
        for (int i = 0; i < 3; i++)
            m_Time->Update();
    }
    void TearDown() override
    {
        ClothTest::TearDown();
        EngineServices services = {};
        services.meshes = m_SavedMeshService;
        SetEngineServices(services);
        SetGfxDevice(nullptr);
    }

    // A character: a grid of the given cells and size 1 in its XZ plane, every vertex on one bone
    // (a child at the origin), with a skinned cloth whose row 0 is held and whose other rows may
    // leave their skinned place by up to maxDistance.
    SkinnedCloth& MakeCharacter(float maxDistance, int cells = 4)
    {
        Mesh& mesh = MakeGrid(cells, 1);
        std::vector<BoneInfluence> skin(mesh.GetVertexCount());
        for (BoneInfluence& influence : skin)
        {
            influence = BoneInfluence();
            influence.weight[0] = 1;
        }
        mesh.SetBoneWeights(skin.data(), skin.size());
        const Matrix4x4f bind = Matrix4x4f::identity;
        mesh.SetBindposes(&bind, 1);
        GameObject& character = MakeGameObject(Vector3f(0, 1, 0));
        GameObject& bone = MakeGameObject(Vector3f(0, 1, 0));
        m_Bone = bone.GetComponent<Transform>();
        m_Renderer = &Add<SkinnedMeshRenderer>(character);
        m_Renderer->SetBones({PPtr<Transform>(m_Bone)});
        m_Renderer->SetQuality(1);
        m_Renderer->SetUpdateWhenOffscreen(true);
        m_Renderer->SetMesh(&mesh);
        SkinnedCloth& cloth = Add<SkinnedCloth>(character);
        std::vector<ClothConstrainCoefficients> coefficients(cloth.GetCoefficients().size());
        for (size_t i = 0; i < coefficients.size(); i++)
            coefficients[i].maxDistance = i <= size_t(cells) ? 0.0f : maxDistance;
        cloth.SetCoefficients(coefficients.data());
        return cloth;
    }

    // One frame: the late update, the cloth step before rendering.
    void Frame(int count = 1)
    {
        for (int i = 0; i < count; i++)
        {
            m_Time->Update();
            GetLateUpdateList().Tick();
            m_Manager->BeforeRendering();
        }
    }

    // The positions in the renderer's vertex buffer, local to the character.
    std::vector<Vector3f> DrawnPositions()
    {
        const RecordingVBO& vbo = *static_cast<RecordingVBO*>(m_Renderer->GetVertexBuffer());
        std::vector<Vector3f> positions(vbo.GetVertexBytes().size() / size_t(vbo.GetStride()));
        for (size_t i = 0; i < positions.size(); i++)
            std::memcpy(&positions[i], vbo.GetVertexBytes().data() + i * size_t(vbo.GetStride()), sizeof(Vector3f));
        return positions;
    }

    RecordingGfxDevice m_Device;
    MeshService* m_SavedMeshService = nullptr;
    SkinnedMeshRenderer* m_Renderer = nullptr;
    Transform* m_Bone = nullptr;
};
}

TEST_F(SkinnedClothTest, TheClothFollowsItsBoneWithinItsMaxDistances)
{
    const float maxDistance = 0.1f;
    SkinnedCloth& cloth = MakeCharacter(maxDistance);
    ASSERT_NE(cloth.GetClothObject(), nullptr);
    EXPECT_NE(&cloth.GetClothObject()->getScene(), GetPhysicsScene()) << "skinned cloths live in cloth scenes";
    EXPECT_NE(cloth.GetClothObject()->getFlags() & Cloth::kFlagDisableCollision, 0u);
    EXPECT_EQ(m_Renderer->GetCloth(), static_cast<SkinnedClothLink*>(&cloth));
    Mesh& mesh = *m_Renderer->GetMesh();

    for (const Vector3f& offset : {Vector3f(0, 0, 0), Vector3f(0.3f, 0, 0)})
    {
        m_Bone->SetPosition(Vector3f(0, 1, 0) + offset);
        Frame(60);
        const std::vector<Vector3f> drawn = DrawnPositions();
        ASSERT_EQ(drawn.size(), size_t(mesh.GetVertexCount()));
        float sag = 0;
        for (size_t i = 0; i < drawn.size(); i++)
        {
            const Vector3f skinned = mesh.GetVertices()[i] + offset;
            const float allowed = cloth.GetCoefficients()[i].maxDistance;
            ASSERT_LE(Magnitude(drawn[i] - skinned), allowed + 1e-4f) << i;
            sag = std::max(sag, skinned.y - drawn[i].y);
        }
        EXPECT_GT(sag, 0.5f * maxDistance) << "the free rows hang below their skinned place";
    }
    EXPECT_EQ(cloth.GetFade(), 1.0f);
}

TEST_F(SkinnedClothTest, FadingScalesTheMaxDistancesAndDisablesAFadedCloth)
{
    SkinnedCloth& cloth = MakeCharacter(0.2f);
    ASSERT_NE(cloth.GetClothObject(), nullptr);
    Frame(10);
    EXPECT_EQ(cloth.GetFade(), 1.0f) << "a new cloth fades in within 0.1 s";
    cloth.SetEnabledFading(false, 2);
    Frame();
    EXPECT_NEAR(cloth.GetFade(), 1.0f - 0.02f / 2, 1e-6f);
    EXPECT_TRUE(cloth.GetEnabled());
    cloth.SetEnabledFading(false, 0);
    Frame();
    EXPECT_EQ(cloth.GetFade(), 0.0f);
    EXPECT_FALSE(cloth.GetEnabled());
    EXPECT_EQ(m_Renderer->GetCloth(), nullptr) << "a disabled cloth leaves the renderer to its skin";
    cloth.SetEnabledFading(true, 0);
    EXPECT_TRUE(cloth.GetEnabled());
    EXPECT_EQ(cloth.GetFade(), 0.0f);
    Frame();
    EXPECT_EQ(cloth.GetFade(), 1.0f);
    EXPECT_EQ(m_Renderer->GetCloth(), static_cast<SkinnedClothLink*>(&cloth));
}

TEST_F(SkinnedClothTest, ShortOrMissingBuffersStopTheWriteBack)
{
    SkinnedCloth& cloth = MakeCharacter(0.1f);
    ASSERT_NE(cloth.GetClothObject(), nullptr);
    Frame(5);
    std::vector<Vector3f> small(4, Vector3f(7, 7, 7));
    {
        PhysicsLogCapture capture;
        cloth.SetSkinnedData(reinterpret_cast<const uint8_t*>(small.data()), nullptr, nullptr, 12, int(small.size()));
        EXPECT_EQ(capture.entries().size(), 1u);
    }
    // Nothing was taken from the short buffer and nothing is written into it.
    cloth.WriteBack();
    for (const Vector3f& v : small)
        EXPECT_VECTOR_NEAR(v, Vector3f(7, 7, 7), 0);
    // A device reset forgets the buffers until the renderer hands new ones.
    std::vector<Vector3f> full(cloth.GetVertexMap().size(), Vector3f(7, 7, 7));
    cloth.SetSkinnedData(reinterpret_cast<const uint8_t*>(full.data()), nullptr, nullptr, 12, int(full.size()));
    ReloadGraphicsResources(0);
    cloth.WriteBack();
    for (const Vector3f& v : full)
        EXPECT_VECTOR_NEAR(v, Vector3f(7, 7, 7), 0);
    EXPECT_NE(cloth.GetClothObject(), nullptr);
    Frame();
    EXPECT_EQ(DrawnPositions().size(), size_t(cloth.GetVertexMap().size()));
    // The buffers the renderer handed in that frame are written again.
    cloth.SetSkinnedData(reinterpret_cast<const uint8_t*>(full.data()), nullptr, nullptr, 12, int(full.size()));
    cloth.WriteBack();
    EXPECT_FALSE(std::all_of(full.begin(), full.end(), [](const Vector3f& v) { return v == Vector3f(7, 7, 7); }));
}

TEST_F(SkinnedClothTest, NewClothsFillEmptySceneSlotsFirstAndEmptyScenesAreReleased)
{
    EXPECT_EQ(ClothSceneSlotCount(1), 1);
    EXPECT_EQ(ClothSceneSlotCount(2), 8);
    EXPECT_EQ(ClothSceneSlotCount(16), 32);
    const std::vector<NxScene*>& slots = PhysicsManager::GetClothScenes();
    ASSERT_GE(slots.size(), 2u) << "this machine has more than one processor";

    SkinnedCloth& first = MakeCharacter(0.1f);
    SkinnedCloth& second = MakeCharacter(0.1f);
    ASSERT_NE(first.GetClothObject(), nullptr);
    ASSERT_NE(second.GetClothObject(), nullptr);
    EXPECT_NE(&first.GetClothObject()->getScene(), &second.GetClothObject()->getScene());
    EXPECT_EQ(slots[0], &first.GetClothObject()->getScene());
    EXPECT_EQ(slots[1], &second.GetClothObject()->getScene());
    Frame(3);

    // A scene whose last cloth went is released at the next step before rendering.
    DestroyObjectImmediately(second.GetGameObjectPtr());
    ASSERT_NE(slots[1], nullptr);
    Frame();
    EXPECT_EQ(slots[1], nullptr);
    EXPECT_NE(slots[0], nullptr);
}

TEST_F(SkinnedClothTest, MovingAtConstantVelocityGivesDragAndNoInertia)
{
    SkinnedCloth& cloth = MakeCharacter(0.1f);
    ASSERT_NE(cloth.GetClothObject(), nullptr);
    Transform& transform = *cloth.GetGameObject().GetComponent<Transform>();
    const Vector3f velocity(2, 0, -1);
    for (int frame = 0; frame < 5; frame++)
    {
        transform.SetPosition(transform.GetPosition() + velocity * 0.02f);
        Frame();
    }
    const Vector3f drag = velocity * (-cloth.GetWorldVelocityScale() * Magnitude(velocity));
    EXPECT_VECTOR_NEAR(ToVector(cloth.GetClothObject()->getExternalAcceleration()), drag, 1e-3f);
}

TEST_F(SkinnedClothTest, ClothScenesStepAsJobsOfTheScheduler)
{
    CreateJobScheduler();
    std::vector<SkinnedCloth*> cloths = {&MakeCharacter(0.1f), &MakeCharacter(0.1f), &MakeCharacter(0.1f)};
    Frame(30);
    for (SkinnedCloth* cloth : cloths)
    {
        ASSERT_NE(cloth->GetClothObject(), nullptr);
        // Each wrote its particles back: its free rows hang within their reach.
        const std::vector<Vector3f>& positions = cloth->GetSimulatedPositions();
        const Mesh& mesh = *cloth->GetGameObject().GetComponent<SkinnedMeshRenderer>()->GetMesh();
        const size_t last = positions.size() - 1;
        EXPECT_LT(positions[last].y, mesh.GetVertices()[last].y - 0.05f);
        EXPECT_GT(positions[last].y, mesh.GetVertices()[last].y - 0.1f - 1e-4f);
    }
    DestroyJobScheduler();
}

TEST_F(SkinnedClothTest, AMeshTheClothCannotUseUnlinksTheRendererAndLeavesItsBufferUnmapped)
{
    SkinnedCloth& cloth = MakeCharacter(0.1f);
    ASSERT_NE(cloth.GetClothObject(), nullptr);
    Frame(2);
    // The renderer's new mesh has no collision data: the rebuild in the cloth pass fails once.
    Mesh& bare = MakeGrid(2, 1);
    std::vector<BoneInfluence> skin(bare.GetVertexCount());
    for (BoneInfluence& influence : skin)
        influence.weight[0] = 1;
    bare.SetBoneWeights(skin.data(), skin.size());
    const Matrix4x4f bind = Matrix4x4f::identity;
    bare.SetBindposes(&bind, 1);
    bare.GetCollisionTriangles().clear();
    bare.SetCollisionVertexCount(0);
    m_Renderer->SetMesh(&bare);
    {
        PhysicsLogCapture capture;
        Frame(3);
        EXPECT_EQ(capture.Count("Failed cooking cloth"), 1);
    }
    EXPECT_EQ(cloth.GetClothObject(), nullptr);
    EXPECT_EQ(m_Renderer->GetCloth(), nullptr);
    EXPECT_FALSE(m_Renderer->GetVertexBuffer()->IsVertexStreamMapped());
    // The renderer skins on its own again.
    UpdateAllSkinnedMeshes();
    EXPECT_EQ(DrawnPositions().size(), size_t(bare.GetVertexCount()));
}
