#include <cmath>
#include <vector>

#include "Runtime/Filters/Particles/EllipsoidParticleEmitter.h"
#include "Runtime/Filters/Particles/ParticleRenderer.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Tests/Rendering/CameraTestSupport.h"

namespace
{
class ParticleRendererTest : public CameraTestBase
{
protected:
    void SetUp() override
    {
        CameraTestBase::SetUp();
        GameObject& gameObject = NewGameObject({"EllipsoidParticleEmitter", "ParticleRenderer"});
        m_Emitter = gameObject.GetComponent<EllipsoidParticleEmitter>();
        m_Renderer = gameObject.GetComponent<ParticleRenderer>();
        m_Emitter->SetEmit(false);
        m_View.SetIdentity();
    }
    void TearDown() override
    {
        gGraphicsCaps = GraphicsCapabilities();
        CameraTestBase::TearDown();
    }
    Particle& Add(const Vector3f& position, float size, const Vector3f& velocity = Vector3f(), float rotation = 0)
    {
        m_Emitter->EmitParticle(position, velocity, size, 1, Color32(10, 20, 30, 40), rotation, 0);
        return m_Emitter->GetParticles().back();
    }
    // Builds the quads of the current mode and returns the vertices written.
    std::vector<ParticleVertex> Build(int expectedCount)
    {
        std::vector<ParticleVertex> out(size_t(m_Emitter->GetParticleCount()) * 4 + 4);
        std::memset(static_cast<void*>(out.data()), 0x5A, out.size() * sizeof(ParticleVertex));
        EXPECT_EQ(m_Renderer->BuildVertices(*m_Emitter, m_View, out.data()), expectedCount);
        return out;
    }
    static void ExpectCorners(const ParticleVertex* v, const Vector3f (&corners)[4])
    {
        for (int i = 0; i < 4; i++)
            ExpectVectorNear(v[i].position, corners[i]);
    }

    EllipsoidParticleEmitter* m_Emitter = nullptr;
    ParticleRenderer* m_Renderer = nullptr;
    Matrix4x4f m_View;
};
} // namespace

TEST_F(ParticleRendererTest, BillboardsWriteViewSpaceCornersNormalColourAndUV)
{
    Add(Vector3f(1, 2, -5), 2);
    gGraphicsCaps.usesBGRAVertexColors = true;
    std::vector<ParticleVertex> v = Build(1);
    ExpectCorners(v.data(), {{0, 3, -5}, {2, 3, -5}, {2, 1, -5}, {0, 1, -5}});
    const float uv[4][2] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
    for (int i = 0; i < 4; i++)
    {
        EXPECT_EQ(v[size_t(i)].normal, Vector3f(0, 0, 1));
        EXPECT_EQ(v[size_t(i)].color, Color32(30, 20, 10, 40)); // red and blue swapped for the device
        EXPECT_EQ(v[size_t(i)].u, uv[i][0]);
        EXPECT_EQ(v[size_t(i)].v, uv[i][1]);
    }
    // The byte layout: position, normal, colour, uv in 36 bytes.
    EXPECT_EQ(offsetof(ParticleVertex, color), 24u);
    EXPECT_EQ(offsetof(ParticleVertex, u), 28u);

    // A rotated particle turns its corners; from it on every particle uses the rotated form.
    Add(Vector3f(0, 0, -5), 2, Vector3f(), 90);
    v = Build(2);
    ExpectCorners(v.data() + 4, {{1, 1, -5}, {1, -1, -5}, {-1, -1, -5}, {-1, 1, -5}});
}

TEST_F(ParticleRendererTest, FlatUprightAndStretchedModes)
{
    // Horizontal: in the x-z plane; a rotated particle after it becomes a diamond on the axes.
    m_Renderer->SetRenderMode(kParticleHorizontalBillboard);
    Add(Vector3f(1, 2, -5), 2);
    Add(Vector3f(0, 0, -5), 2, Vector3f(), 90);
    std::vector<ParticleVertex> v = Build(2);
    ExpectCorners(v.data(), {{0, 2, -4}, {2, 2, -4}, {2, 2, -6}, {0, 2, -6}});
    ExpectCorners(v.data() + 4, {{0, 0, -4}, {-1, 0, -5}, {0, 0, -6}, {1, 0, -5}});

    // Vertical: upright, turned to the camera about y (no camera: forward is +z).
    m_Emitter->ClearParticles();
    m_Renderer->SetRenderMode(kParticleVerticalBillboard);
    Add(Vector3f(1, 2, -5), 2);
    v = Build(1);
    ExpectCorners(v.data(), {{0, 3, -5}, {2, 3, -5}, {2, 1, -5}, {0, 1, -5}});

    // Stretched backward along the velocity, width across the view ray.
    m_Emitter->ClearParticles();
    m_Renderer->SetRenderMode(kParticleStretched);
    Add(Vector3f(0, 0, -5), 1, Vector3f(0, 2, 0));
    v = Build(1);
    ExpectCorners(v.data(), {{0.5f, 0, -5}, {0.5f, -2, -5}, {-0.5f, -2, -5}, {-0.5f, 0, -5}});
    // Forward stretched: towards the velocity, width across the screen direction.
    m_Renderer->SetRenderMode(kParticleForwardStretched);
    v = Build(1);
    ExpectCorners(v.data(), {{-0.5f, 0, -5}, {-0.5f, 2, -5}, {0.5f, 2, -5}, {0.5f, 0, -5}});
    // Without velocity a stretched particle collapses to its point.
    m_Emitter->GetParticles()[0].velocity = Vector3f();
    m_Renderer->SetRenderMode(kParticleStretched);
    v = Build(1);
    ExpectCorners(v.data(), {{0, 0, -5}, {0, 0, -5}, {0, 0, -5}, {0, 0, -5}});

    // Modes outside the set write nothing.
    m_Renderer->SetRenderMode(6);
    v = Build(0);
    EXPECT_EQ(v[0].u, v[1].u);
    uint8_t untouched[sizeof(ParticleVertex)];
    std::memset(untouched, 0x5A, sizeof(untouched));
    EXPECT_EQ(std::memcmp(&v[0], untouched, sizeof(untouched)), 0);
}

TEST_F(ParticleRendererTest, SortedBillboardsSortTheEmitterBackToFrontKeepingEqualKeysInOrder)
{
    m_Renderer->SetRenderMode(kParticleSortedBillboard);
    const float depths[] = {-1, -5, -3, -5, -1};
    for (int i = 0; i < 5; i++)
        Add(Vector3f(float(i), 0, depths[i]), 1);
    Build(5);
    const float expectedX[] = {1, 3, 2, 0, 4};
    for (int i = 0; i < 5; i++)
        EXPECT_EQ(m_Emitter->GetParticles()[size_t(i)].position.x, expectedX[i]) << i;
}

TEST_F(ParticleRendererTest, SheetFramesFollowTheLifeAndTheSizeLimitFollowsTheViewport)
{
    m_Renderer->SetUVAnimationXTile(2);
    m_Renderer->SetUVAnimationYTile(2);
    ASSERT_EQ(m_Renderer->GetUVFrames().size(), 4u);
    Particle& young = Add(Vector3f(0, 0, -5), 1);
    young.energy = 1.5f; // above the start energy: frame 0, the top left tile
    Particle& old = Add(Vector3f(0, 0, -5), 1);
    old.energy = 0.25f; // frame 3, the bottom right tile
    std::vector<ParticleVertex> v = Build(2);
    EXPECT_EQ(v[0].u, 0.0f);
    EXPECT_EQ(v[0].v, 1.0f);
    EXPECT_EQ(v[4].u, 0.5f);
    EXPECT_EQ(v[4].v, 0.5f);
    EXPECT_EQ(v[6].u, 1.0f);
    EXPECT_EQ(v[6].v, 0.0f);
    m_Renderer->SetUVAnimationXTile(0);
    m_Renderer->SetUVAnimationYTile(-3);
    EXPECT_EQ(m_Renderer->GetUVAnimationXTile(), 1);
    EXPECT_TRUE(m_Renderer->GetUVFrames().empty());

    // A huge particle 10 units in front of a perspective camera is drawn at a quarter of the
    // view's width at that depth.
    Camera& camera = NewCamera("Cam");
    m_RenderManager->SetCurrentCamera(&camera);
    m_Emitter->ClearParticles();
    Add(Vector3f(0, 0, -10), 100);
    v = Build(1);
    const Rectf rect = camera.GetPixelRect();
    const float width = Magnitude(camera.ScreenToWorldPoint(Vector3f(rect.width, 0, 10)) -
                                  camera.ScreenToWorldPoint(Vector3f(0, 0, 10)));
    EXPECT_NEAR(v[1].position.x - v[0].position.x, 0.25f * width, 1e-3f);
}

TEST_F(ParticleRendererTest, BoundsPadTheParticleBoxAndFollowTheEmitter)
{
    Add(Vector3f(1, 0, 0), 1);
    Add(Vector3f(3, 0, 0), 1);
    m_Emitter->GetPrivateInfo().maxParticleSize = 2;
    AABB box;
    m_Renderer->GetWorldAABB(box);
    ExpectVectorNear(box.m_Center, Vector3f(2, 0, 0));
    ExpectVectorNear(box.m_Extent, Vector3f(1 + 2 * 0.70710677f, 2 * 0.70710677f, 2 * 0.70710677f));
    // Visible in the scene only while the emitter has particles.
    m_Renderer->UpdateSceneRegistration();
    EXPECT_TRUE(m_Renderer->GetVisible());
    m_Emitter->ClearParticles();
    m_Renderer->UpdateSceneRegistration();
    EXPECT_FALSE(m_Renderer->GetVisible());
}
