// Particle quads of every render mode drawn by a camera on the OpenGL device (Mesa llvmpipe, no
// display), and a line and a trail strip, the window's pixels read back.
#include <gtest/gtest.h>

#include "Runtime/BaseClasses/GameTime.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/Filters/Misc/LineRenderer.h"
#include "Runtime/Filters/Misc/TrailRenderer.h"
#include "Runtime/Filters/Particles/EllipsoidParticleEmitter.h"
#include "Runtime/Filters/Particles/ParticleRenderer.h"
#include "Tests/Rendering/Pixels/CameraPixelTestSupport.h"

namespace
{
class ParticlePixelTest : public CameraPixelTest
{
protected:
    ParticleRenderer& NewSystem(Material& material)
    {
        GameObject& gameObject = NewGameObject({"EllipsoidParticleEmitter", "ParticleRenderer"});
        m_Emitter = gameObject.GetComponent<EllipsoidParticleEmitter>();
        m_Emitter->SetEmit(false);
        ParticleRenderer& renderer = *gameObject.GetComponent<ParticleRenderer>();
        renderer.SetMaterialCount(1);
        renderer.SetMaterialAt(&material, 0);
        renderer.m_MaxParticleSize = 10;
        return renderer;
    }
    EllipsoidParticleEmitter* m_Emitter = nullptr;
};
} // namespace

TEST_F(ParticlePixelTest, EveryRenderModeDrawsItsQuadAndOthersDrawNothing)
{
    SolidCamera("Cam", ColorRGBA(0, 0, 0, 1));
    ParticleRenderer& renderer = NewSystem(FlatMaterial("1,0,0,1"));
    // Below the view axis, so that the flat quad of mode 4 is seen from above.
    m_Emitter->EmitParticle(Vector3f(0, -1, 5), Vector3f(0, 1, 0), 2, 10, Color32(255, 255, 255, 255), 0, 0);
    const Pixel red{255, 0, 0};
    struct Case
    {
        int mode;
        bool draws;
    };
    int areas[6] = {};
    for (const Case c : {Case{0, true}, Case{1, true}, Case{2, true}, Case{3, true}, Case{4, true}, Case{5, true},
                         Case{6, false}, Case{-1, false}})
    {
        renderer.SetRenderMode(c.mode);
        m_Emitter->UpdateParticleSystem(0);
        RenderFrame();
        int box[4];
        const int count = Coverage(red, box);
        EXPECT_EQ(count > 0, c.draws) << "mode " << c.mode;
        if (c.mode >= 0 && c.mode < 6)
            areas[c.mode] = count;
    }
    // The billboards of modes 0, 2 and 5 face the camera and cover the same square.
    EXPECT_EQ(areas[0], areas[2]);
    EXPECT_EQ(areas[0], areas[5]);
    // The flat quad of mode 4 is foreshortened.
    EXPECT_LT(areas[4], areas[0]);
}

TEST_F(ParticlePixelTest, ALineStripCoversItsWidthAndOnePointDrawsNothing)
{
    SolidCamera("Cam", ColorRGBA(0, 0, 0, 1));
    GameObject& lineObject = NewGameObject({"LineRenderer"});
    LineRenderer& line = *lineObject.GetComponent<LineRenderer>();
    Material& green = FlatMaterial("0,1,0,1");
    line.Reset();
    line.SetMaterialCount(1);
    line.SetMaterialAt(&green, 0);
    line.SetVertexCount(3);
    line.SetPosition(0, Vector3f(-2, 0, 5));
    line.SetPosition(1, Vector3f(0, 0, 5));
    line.SetPosition(2, Vector3f(2, 0, 5));
    line.SetWidth(0.5f, 0.5f);
    RenderFrame();
    int box[4];
    EXPECT_GT(Coverage(Pixel{0, 255, 0}, box), 0);
    // A wide horizontal band: much wider than high.
    EXPECT_GT(box[2], 3 * box[3]);
    line.SetVertexCount(1);
    RenderFrame();
    EXPECT_EQ(Coverage(Pixel{0, 255, 0}, box), 0);
}

// A trail behind an object moved across the view covers the band it swept, as wide as its width, and
// loses its oldest part, then all of it, as its points outlive the trail's time.
TEST_F(ParticlePixelTest, ATrailCoversTheBandItsObjectSweptAndExpires)
{
    static bool handlers = false;
    if (!handlers)
    {
        TrailRenderer::InitializeClass(); // moving the transform marks the trail as moved
        GetMessageHandler().BuildTables();
        handlers = true;
    }
    ManualGameTime time;
    SetGameTimeSource(&time);
    Camera& camera = SolidCamera("Cam", ColorRGBA(0, 0, 0, 1));
    GameObject& gameObject = NewGameObject({"TrailRenderer"});
    TrailRenderer& trail = *gameObject.GetComponent<TrailRenderer>();
    trail.Reset();
    trail.SetMaterialCount(1);
    trail.SetMaterialAt(&FlatMaterial("0,1,0,1"), 0);
    trail.SetStartWidth(0.5f);
    trail.SetEndWidth(0.5f);
    trail.SetTime(1.0f);
    Transform& transform = *gameObject.GetComponent<Transform>();
    const Pixel green{0, 255, 0};
    int box[4];
    // The drawn band against the projected ends of the sweep and the projected width.
    auto expectBand = [&](float fromX, float toX) {
        const Vector3f left = camera.WorldToScreenPoint(Vector3f(fromX, -0.25f, 5));
        const Vector3f right = camera.WorldToScreenPoint(Vector3f(toX, 0.25f, 5));
        EXPECT_NEAR(box[0], left.x, 1.0f);
        EXPECT_NEAR(box[0] + box[2], right.x, 1.0f);
        EXPECT_NEAR(box[1], left.y, 1.0f);
        EXPECT_NEAR(box[1] + box[3], right.y, 1.0f);
    };

    // From x -2 to 2 at depth 5, a point every tenth of a second.
    for (int i = 0; i <= 8; i++)
    {
        time.SetTime(0.1 * i);
        transform.SetPosition(Vector3f(-2 + 0.5f * float(i), 0, 5));
        RenderFrame();
    }
    ASSERT_EQ(trail.GetPoints().size(), 9u);
    const int swept = Coverage(green, box);
    EXPECT_GT(swept, 0);
    expectBand(-2, 2);

    // The object rests: points from before 0.45 s have outlived the one second.
    time.SetTime(1.45);
    RenderFrame();
    EXPECT_EQ(trail.GetPoints().size(), 4u);
    EXPECT_LT(Coverage(green, box), swept);
    expectBand(0.5f, 2);
    // Below three points nothing is drawn.
    time.SetTime(1.75);
    RenderFrame();
    EXPECT_EQ(trail.GetPoints().size(), 1u);
    EXPECT_EQ(Coverage(green, box), 0);
    time.SetTime(1.85);
    RenderFrame();
    EXPECT_TRUE(trail.GetPoints().empty());
    EXPECT_EQ(Coverage(green, box), 0);
    SetGameTimeSource(nullptr);
}
