// An interactive cloth drawn by its ClothRenderer through a camera on the OpenGL device (Mesa
// llvmpipe, no display), the window's pixels read back: where the particles are, in the mesh's
// vertex colours or white without them, and paused while no camera sees it.
#include <gtest/gtest.h>

#include "Platform/PhysicsSDK/NxPhysics.h"
#include "Runtime/Dynamics/ClothRenderer.h"
#include "Runtime/Dynamics/InteractiveCloth.h"
#include "Runtime/Dynamics/PhysicsManager.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Tests/Rendering/Pixels/CameraPixelTestSupport.h"

namespace
{
// A square of (cells + 1)^2 vertices in the mesh's XY plane, facing +Z, side `size`, centred on
// the origin; every vertex is a particle.
void FillUprightClothGrid(Mesh& mesh, int cells, float size, const Color32* colour)
{
    const int side = cells + 1;
    std::vector<Vector3f> positions, normals;
    std::vector<Color32> colours;
    std::vector<uint32_t> indices;
    for (int r = 0; r < side; r++)
        for (int c = 0; c < side; c++)
        {
            positions.push_back(Vector3f((float(c) / float(cells) - 0.5f) * size, (float(r) / float(cells) - 0.5f) * size, 0));
            normals.push_back(Vector3f(0, 0, 1));
            if (colour != nullptr)
                colours.push_back(*colour);
        }
    for (int r = 0; r < cells; r++)
        for (int c = 0; c < cells; c++)
        {
            const uint32_t a = uint32_t(r * side + c), b = a + 1, d = a + uint32_t(side), e = d + 1;
            indices.insert(indices.end(), {a, b, d, b, e, d});
        }
    mesh.SetVertices(positions.data(), positions.size());
    mesh.SetNormals(normals.data(), normals.size());
    if (colour != nullptr)
        mesh.SetColors32(colours.data(), colours.size());
    mesh.SetIndices(indices.data(), uint32_t(indices.size()), 0, Mesh::kRebuildCollisionTriangles);
    mesh.RecalculateBounds();
}

class ClothPixelTest : public CameraPixelTest
{
protected:
    void SetUp() override
    {
        CameraPixelTest::SetUp();
        static bool physics = false;
        if (!physics)
        {
            Behaviour::InitializeClass();
            PhysicsManager::InitializeClass();
            physics = true;
        }
        ASSERT_NE(GetPhysicsScene(), nullptr);
        m_Physics = static_cast<PhysicsManager*>(Object::CreateByClassID(ClassID::PhysicsManager));
        SetManagerSlot(kPhysicsManagerSlot, m_Physics);
        m_Physics->Reset();
        m_Physics->AfterLoad(kAfterLoadDefault);
    }
    void TearDown() override
    {
        CameraPixelTest::TearDown();
        SetManagerSlot(kPhysicsManagerSlot, nullptr);
        Object::DeleteObject(m_Physics);
    }

    // A cloth of side 2 across the camera's view 5 units ahead, drawn with the mesh's vertex colours.
    InteractiveCloth& NewCloth(const Color32* colour, bool pauseWhenNotVisible = true)
    {
        Mesh& mesh = *Track(static_cast<Mesh*>(Object::CreateByClassID(ClassID::Mesh)));
        FillUprightClothGrid(mesh, 8, 2, colour);
        GameObject& gameObject = NewGameObject({"ClothRenderer"});
        gameObject.GetComponent<Transform>()->SetPosition(Vector3f(0, 0, 5));
        ClothRenderer& renderer = *gameObject.GetComponent<ClothRenderer>();
        renderer.SetPauseWhenNotVisible(pauseWhenNotVisible);
        renderer.SetMaterialCount(1);
        renderer.SetMaterialAt(&NewMaterial("Pass { BindChannels { Bind \"Vertex\", vertex Bind \"Color\", color } Cull Off }"), 0);
        InteractiveCloth& cloth = *gameObject.GetComponent<InteractiveCloth>();
        cloth.SetThickness(0.01f);
        cloth.SetMesh(PPtr<Mesh>(&mesh));
        return cloth;
    }

    void FixedSteps(int count)
    {
        for (int i = 0; i < count; i++)
        {
            GetFixedUpdateList().Tick();
            m_Physics->FixedUpdate();
        }
    }

    // A frame as the player starts it: the last frame's unseen renderers become invisible first.
    void PlayerFrame()
    {
        m_Scene->EndFrameVisibility(Frame());
        RenderFrame();
    }

    // Destroys a game object of the test before its end.
    void Discard(GameObject& gameObject)
    {
        m_GameObjects.erase(std::find(m_GameObjects.begin(), m_GameObjects.end(), &gameObject));
        DestroyObjectImmediately(&gameObject);
    }

    PhysicsManager* m_Physics = nullptr;
};
} // namespace

TEST_F(ClothPixelTest, TheClothDrawsWhereItsParticlesAreInItsVertexColoursOrWhite)
{
    const Color32 red(255, 0, 0, 255);
    struct Case
    {
        const Color32* colour;
        Pixel drawn;
    };
    for (const Case& c : {Case{nullptr, Pixel{255, 255, 255}}, Case{&red, kRed}})
    {
        SolidCamera("Cam", ColorRGBA(0, 0, 0, 1));
        InteractiveCloth& cloth = NewCloth(c.colour);
        ASSERT_NE(cloth.GetClothObject(), nullptr);
        RenderFrame();
        int start[4];
        const int area = Coverage(c.drawn, start);
        ASSERT_GT(area, 0) << "the cloth is drawn in " << c.drawn;
        // A square of side 2 at distance 5 fills 2 / (2 * 5 * tan(30 deg)) of the height, in the
        // middle of the window.
        EXPECT_NEAR(start[3], kHeight * 2 / (10 * std::tan(float(M_PI) / 6)), 1);
        EXPECT_NEAR(start[2], start[3], 1);
        EXPECT_NEAR(start[0] + start[2] / 2, kWidth / 2, 1);
        EXPECT_NEAR(start[1] + start[3] / 2, kHeight / 2, 1);
        EXPECT_EQ(area, start[2] * start[3]) << "a flat square covers its whole box";

        // Falling for 0.4 s (0.78 units, 6.5 pixels): the next frame draws it lower.
        FixedSteps(20);
        RenderFrame();
        int fallen[4];
        ASSERT_GT(Coverage(c.drawn, fallen), 0);
        EXPECT_NEAR(fallen[1], start[1] - 6.5f, 1.5f);
        EXPECT_NEAR(fallen[3], start[3], 1);
        Discard(cloth.GetGameObject());
    }
}

TEST_F(ClothPixelTest, AClothNoCameraSeesIsPausedUntilItIsSeenAgain)
{
    for (bool pause : {true, false})
    {
        Camera& camera = SolidCamera("Cam", ColorRGBA(0, 0, 0, 1));
        Transform& eye = *camera.GetGameObject().GetComponent<Transform>();
        InteractiveCloth& cloth = NewCloth(nullptr, pause);
        ASSERT_NE(cloth.GetClothObject(), nullptr);
        PlayerFrame();
        EXPECT_FALSE(cloth.IsSleptByPause());
        // Looking the other way: a frame unseen is found so at the start of the next.
        eye.SetRotation(EulerToQuaternion(Vector3f(0, float(M_PI), 0)));
        PlayerFrame();
        EXPECT_FALSE(cloth.IsSleptByPause());
        PlayerFrame();
        EXPECT_EQ(cloth.IsSleptByPause(), pause);
        EXPECT_EQ(cloth.GetClothObject()->isSleeping(), pause);
        const float y = cloth.GetSimulatedPositions()[0].y;
        FixedSteps(5);
        EXPECT_EQ(cloth.GetSimulatedPositions()[0].y == y, pause) << "a paused cloth stands still";
        // Seen again: it wakes and falls.
        eye.SetRotation(Quaternionf::identity);
        PlayerFrame();
        EXPECT_FALSE(cloth.IsSleptByPause());
        FixedSteps(5);
        EXPECT_LT(cloth.GetSimulatedPositions()[0].y, y);
        Discard(camera.GetGameObject());
        Discard(cloth.GetGameObject());
    }
}
