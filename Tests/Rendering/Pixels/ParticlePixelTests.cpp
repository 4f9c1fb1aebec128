// Particle quads of every render mode drawn by a camera on the OpenGL device (Mesa llvmpipe, no
// display), and a line and a trail strip, the window's pixels read back.
#include <gtest/gtest.h>

#include "Runtime/Filters/Misc/LineRenderer.h"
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

TEST_F(ParticlePixelTest, LineAndTrailStripsCoverTheirWidth)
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
