// Cameras rendering a scene on the OpenGL device (Mesa llvmpipe, no display), the window's pixels
// read back: clears and viewports, projection coverage, camera order, queue order, the six-sided
// skybox, linear fog and a grab pass. The drawn objects are test renderers that draw a quad in their pass.
#include <string>

#include "Runtime/Graphics/RenderBufferManager.h"
#include "Tests/Rendering/Pixels/CameraPixelTestSupport.h"

TEST_F(CameraPixelTest, ClearFlagsAndViewportsClearOnlyTheirRectangle)
{
    SolidCamera("Red", ColorRGBA(1, 0, 0, 1), 0);
    Camera& left = SolidCamera("Left", ColorRGBA(0, 1, 0, 1), 1);
    left.SetNormalizedViewportRect(Rectf(0, 0, 0.5f, 1));
    // Depth-only and no-clear cameras leave the colours alone.
    NewCamera("DepthOnly").SetClearFlags(kCameraClearDepth);
    Camera& none = NewCamera("None");
    none.SetClearFlags(kCameraClearDontClear);
    none.SetDepth(3);
    RenderFrame();
    EXPECT_EQ(At(0, 0), kGreen);
    EXPECT_EQ(At(31, 47), kGreen);
    EXPECT_EQ(At(32, 0), kRed);
    EXPECT_EQ(At(63, 47), kRed);

    // A camera clearing to the skybox without a skybox material clears its colour.
    Camera& sky = NewCamera("Sky");
    sky.SetDepth(4);
    sky.SetBackgroundColor(ColorRGBA(0, 0, 1, 1));
    sky.SetNormalizedViewportRect(Rectf(0.5f, 0.5f, 0.5f, 0.5f));
    RenderFrame();
    EXPECT_EQ(At(48, 36), kBlue);
    EXPECT_EQ(At(48, 12), kRed);
    EXPECT_EQ(At(16, 36), kGreen);
}

TEST_F(CameraPixelTest, ProjectionsCoverWhatTheirSettingsSay)
{
    Camera& camera = SolidCamera("Cam", ColorRGBA(0, 0, 0, 1));
    camera.SetFieldOfView(90.0f);
    // Half size 1 at distance 2 under a 90-degree view: half the height and 24 of 64 columns.
    NewQuad("Quad", Vector3f(0, 0, 2), 1.0f, FlatMaterial("1, 0, 0, 1"));
    RenderFrame();
    int box[4];
    int count = Coverage(kRed, box);
    EXPECT_EQ(box[0], 20);
    EXPECT_EQ(box[1], 12);
    EXPECT_EQ(box[2], 24);
    EXPECT_EQ(box[3], 24);
    EXPECT_EQ(count, 24 * 24);

    // Orthographic size 4 shows 8 units of height: the quad covers a quarter of it, at any distance.
    camera.SetOrthographic(true);
    camera.SetOrthographicSize(4.0f);
    RenderFrame();
    count = Coverage(kRed, box);
    EXPECT_EQ(box[2], 12);
    EXPECT_EQ(box[3], 12);
    EXPECT_EQ(count, 12 * 12);
    EXPECT_EQ(At(0, 0), kBlack);
}

TEST_F(CameraPixelTest, CamerasDrawInDepthOrder)
{
    Camera& scene = SolidCamera("Scene", ColorRGBA(0, 0, 0, 1), 0);
    Camera& wipe = SolidCamera("Wipe", ColorRGBA(0, 0, 1, 1), 1);
    wipe.SetCullingMask(0);
    NewQuad("Quad", Vector3f(0, 0, 5), 1.0f, FlatMaterial("1, 0, 0, 1"));
    RenderFrame();
    EXPECT_EQ(At(32, 24), kBlue);
    EXPECT_EQ(At(0, 0), kBlue);

    // The later camera clears depth only: the earlier camera's background stays, the quad is drawn.
    wipe.SetClearFlags(kCameraClearDepth);
    RenderFrame();
    EXPECT_EQ(At(32, 24), kRed);
    EXPECT_EQ(At(0, 0), kBlack);

    // Raising the first camera above the second puts its solid clear last.
    scene.SetDepth(2);
    wipe.SetClearFlags(kCameraClearSolidColor);
    RenderFrame();
    EXPECT_EQ(At(32, 24), kRed);
    EXPECT_EQ(At(0, 0), kBlack);
}

TEST_F(CameraPixelTest, TransparentQueueDrawsAfterTheOpaqueOne)
{
    SolidCamera("Cam", ColorRGBA(0, 0, 0, 1));
    // The glass is nearer and writes no depth: drawn first, the opaque quad would cover it.
    NewQuad("Glass", Vector3f(0, 0, 4), 1.0f,
            FlatMaterial("0, 0, 1, 0.5", 3000, "ZWrite Off Blend SrcAlpha OneMinusSrcAlpha"));
    NewQuad("Wall", Vector3f(0, 0, 5), 2.0f, FlatMaterial("1, 0, 0, 1", 2000));
    RenderFrame();
    const Pixel centre = At(32, 24);
    EXPECT_NEAR(centre.r, 128, 1);
    EXPECT_EQ(centre.g, 0);
    EXPECT_NEAR(centre.b, 128, 1);
}

TEST_F(CameraPixelTest, SixSidedSkyboxShowsTheFaceTheCameraLooksAt)
{
    // One flat colour per face pass, in the face order +Z, -Z, +X, -X, +Y, -Y.
    const char* faces[6] = {"1, 0, 0, 1", "0, 1, 0, 1", "0, 0, 1, 1", "1, 1, 0, 1", "0, 1, 1, 1", "1, 0, 1, 1"};
    std::string passes;
    for (const char* face : faces)
        passes += std::string("Pass { Color (") + face + ") Cull Off ZWrite Off } ";
    m_Settings->SetSkyboxMaterial(&NewMaterial(passes));
    Camera& camera = NewCamera("Cam");
    camera.SetFar(50.0f);
    RenderFrame();
    EXPECT_EQ(At(32, 24), kRed);

    // A quarter turn about y: the camera looks along +x.
    Transform& transform = *camera.GetGameObject().GetComponent<Transform>();
    transform.SetRotation(FromToRotation(Vector3f(0, 0, 1), Vector3f(1, 0, 0)));
    RenderFrame();
    EXPECT_EQ(At(32, 24), kBlue);
    // Looking straight down: -Y.
    transform.SetRotation(FromToRotation(Vector3f(0, 0, 1), Vector3f(0, -1, 0)));
    RenderFrame();
    EXPECT_EQ(At(32, 24), (Pixel{255, 0, 255}));
}

TEST_F(CameraPixelTest, LinearFogHalfWayMixesHalfTheFogColour)
{
    SolidCamera("Cam", ColorRGBA(0, 0, 0, 1));
    m_Settings->SetFogMode(kRenderFogLinear);
    m_Settings->SetLinearFogStart(0.0f);
    m_Settings->SetLinearFogEnd(20.0f);
    m_Settings->SetFogColor(ColorRGBA(1, 1, 1, 1));
    m_Settings->SetUseFog(true);
    NewQuad("Near", Vector3f(0, 0, 10), 20.0f, FlatMaterial("0, 0, 0, 1"));
    RenderFrame();
    const Pixel centre = At(32, 24);
    EXPECT_NEAR(centre.r, 128, 2);
    EXPECT_NEAR(centre.g, 128, 2);
    EXPECT_NEAR(centre.b, 128, 2);
    // Fog off: the quad's own black.
    m_Settings->SetUseFog(false);
    RenderFrame();
    EXPECT_EQ(At(32, 24), kBlack);
}

TEST_F(CameraPixelTest, AGrabPassReadsWhatTheCameraDrewBeforeIt)
{
    EnsureClassRegistry(); // the grabbed textures are objects of the temporary pool
    CreateRenderBufferManager();
    SolidCamera("Cam", ColorRGBA(0, 0, 0, 1));
    NewQuad("Wall", Vector3f(0, 0, 5), 2.0f, FlatMaterial("1, 0, 0, 1", 2000));
    // The lens draws the grabbed screen plus blue: magenta only where it grabbed the red wall.
    NewQuad("Lens", Vector3f(0, 0, 4), 1.0f,
            NewMaterial("GrabPass { } Pass { Cull Off ZWrite Off SetTexture [_GrabTexture] { constantColor (0, 0, 1, 1) "
                        "combine texture + constant } }",
                        3000));
    RenderFrame();
    EXPECT_EQ(At(32, 24), (Pixel{255, 0, 255}));
    // Outside the lens the wall stays red; the grab went back to the pool with the camera's render.
    EXPECT_EQ(At(32 + 14, 24), kRed);
    DestroyRenderBufferManager();
}
