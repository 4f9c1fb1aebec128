// A movie shown from C# (KorvuTests.MovieScreen draws it over the window from OnGUI) on the OpenGL
// device on Mesa's llvmpipe without a display: the script plays, pauses and stops it, the player
// loop's step advances it on the movie clock, and the window's pixels read back show each frame's
// colour as the Y'CbCr conversion gives it, the picture's top at the window's top.

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "PlatformDependent/Linux/FileUtilities.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/opengl/GLContext.h"
#include "Runtime/GfxDevice/opengl/GfxDeviceGL.h"
#include "Runtime/Graphics/BuiltinTextures.h"
#include "Runtime/Graphics/ScreenManager.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/IMGUI/DrawGUITexture.h"
#include "Runtime/IMGUI/GUIClip.h"
#include "Runtime/IMGUI/GUIEventDispatcher.h"
#include "Runtime/IMGUI/TextMeshGenerator2.h"
#include "Runtime/Misc/EngineServices.h"
#include "Runtime/Misc/ResourceManager.h"
#include "Runtime/Mono/MonoUtility.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/ShaderService.h"
#include "Tests/Fixtures/BuiltinResourcesWriter.h"
#include "Tests/Mono/MonoTestSupport.h"
#include "Tests/Mono/ScriptTestWorld.h"
#include "Tests/Movies/MovieTestSupport.h"

namespace
{
using namespace MovieTest;

constexpr int kMovieScreenSize = 160;

class MovieScreenPixelTest : public MovieFixture
{
protected:
    void SetUp() override
    {
        MovieFixture::SetUp();
        m_World = std::make_unique<ScriptTestWorld>();
        m_Folder = MakeTemporaryFolder("korvu-movie-screen");
        ASSERT_FALSE(m_Folder.empty());
        gGraphicsCaps = GraphicsCapabilities();
        GfxDevice* device = CreateGfxDeviceGL();
        ASSERT_NE(device, nullptr) << "no OpenGL through EGL on this machine";
        SetGfxDevice(device);
        m_Device = static_cast<GfxDeviceGL*>(device);
        ASSERT_TRUE(GetEngineServices().glContext->CreateWindowContext(nullptr, kMovieScreenSize, kMovieScreenSize, 0));
        CreateBuiltinTextures();
        InstallShaderService();
        ScreenManager* screen = new ScreenManager();
        SetScreenManager(screen);
        screen->SetCurrentSize(kMovieScreenSize, kMovieScreenSize);

        m_Persistent = std::make_unique<StandalonePersistentManager>(2);
        const std::string resources = m_Folder + "/korvu default resources";
        ASSERT_TRUE(WriteBuiltinResources(resources));
        GetPersistentManager().SetPathRemap("library/korvu default resources", resources);
        GetBuiltinResourceManager().InitializeResources();
        CreateGUIEventDispatcher();
        CreateGUIClipState();
    }

    void TearDown() override
    {
        m_World.reset();
        // The movies' device textures go while the device is there.
        MovieFixture::TearDown();
        TextMeshGenerator2::Flush();
        DestroyGUIEventDispatcher();
        DestroyGUIClipState();
        // The GUI materials refer to this test's built-in shaders: the next test makes its own.
        for (Material* material : {GetGUIBlendMaterial(), GetGUIBlitMaterial(), GetGUITextMaterial(), GetGUITextureMaterial()})
            if (material != nullptr)
                Object::DeleteObject(material);
        for (const BuiltinResourceManager::Entry& entry : GetBuiltinResourceManager().GetEntries())
            if (Object* object = Object::FindByInstanceID(entry.instanceID))
                Object::DeleteObject(object);
        m_Persistent.reset();
        if (Texture2D* clip = InitializeGUIClipTexture())
            Object::DeleteObject(clip);
        SetScreenManager(nullptr);
        RemoveShaderService();
        CleanupBuiltinTextures();
        DestroyGfxDevice();
        gGraphicsCaps = GraphicsCapabilities();
        DeletePath(m_Folder);
    }

    // One player-loop frame: the video textures advance, then the scripts' GUI repaints over black.
    void Frame()
    {
        UpdateVideoTextures();
        const float black[4] = {0, 0, 0, 1};
        m_Device->Clear(kGfxClearAll, black, 1.0f, 0);
        GetGUIEventDispatcher()->Repaint();
    }

    // The window pixel (x, y), y from the top.
    MovieRGB WindowAt(int x, int y)
    {
        uint8_t rgba[4] = {};
        m_Device->CaptureScreenshot(x, kMovieScreenSize - 1 - y, 1, 1, rgba);
        return MovieRGB{rgba[0], rgba[1], rgba[2]};
    }

    std::unique_ptr<ScriptTestWorld> m_World;
    std::unique_ptr<StandalonePersistentManager> m_Persistent;
    std::string m_Folder;
    GfxDeviceGL* m_Device = nullptr;
};

::testing::AssertionResult ShowsColour(const MovieRGB& seen, const MovieRGB& expected, const char* what)
{
    if (std::abs(seen.r - expected.r) <= 4 && std::abs(seen.g - expected.g) <= 4 && std::abs(seen.b - expected.b) <= 4)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << what << ": seen " << seen.r << "," << seen.g << "," << seen.b << " expected "
                                         << expected.r << "," << expected.g << "," << expected.b;
}

TEST_F(MovieScreenPixelTest, AScriptPlaysAMovieOnTheWindowFrameByFramePausesItAndStopsItBackToTheStart)
{
    // Four frames at 10 per second, a 32 x 16 picture (its texture's own size, so the quad shows the
    // whole picture), the top two rows dark grey.
    OggMovieDescription description = VideoMovie(4);
    description.markTopRows = true;
    description.topRowsColour = {60, 128, 128};
    MovieTexture& movie = NewMovie(MakeOggMovie(description));
    movie.AfterLoad(kAfterLoadFromDisk);
    ASSERT_EQ(movie.GetTextureWidth(), 32);
    ASSERT_EQ(movie.GetTextureHeight(), 16);
    m_World->Add(m_World->MakeGameObject("Screen"), m_World->Script("MovieScreen"));
    ASSERT_EQ(ProbeString("MovieScreen", "Show", {GetOrCreateManagedPeer(&movie)}), "");

    // Frame k is due at (k + 1) / 10 s; the player's frames come every 0.05 s from 0.025 s on. Until
    // the first frame is due the texture is opaque black.
    const MovieRGB black{0, 0, 0};
    const MovieRGB top = ExpectedRGB(description.topRowsColour);
    Advance(0.025);
    for (int step = 0; step < 8; ++step)
    {
        Frame();
        const int frame = step / 2 - 1;
        const MovieRGB expected = frame < 0 ? black : ExpectedRGB(FrameColour(frame));
        EXPECT_TRUE(ShowsColour(WindowAt(80, 80), expected, "middle")) << "step " << step;
        EXPECT_TRUE(ShowsColour(WindowAt(5, 150), expected, "bottom left")) << "step " << step;
        EXPECT_TRUE(ShowsColour(WindowAt(154, 40), expected, "below the top rows")) << "step " << step;
        EXPECT_TRUE(ShowsColour(WindowAt(80, 10), frame < 0 ? black : top, "top rows")) << "step " << step;
        Advance(0.05);
    }

    // Paused, the window keeps showing the frame it had while the clock runs on.
    ASSERT_EQ(ProbeString("MovieScreen", "Pause"), "");
    for (int step = 0; step < 4; ++step)
    {
        Advance(0.1);
        Frame();
        EXPECT_TRUE(ShowsColour(WindowAt(80, 80), ExpectedRGB(FrameColour(2)), "paused")) << "step " << step;
    }

    // Stopped and played again, the movie starts over: the window keeps the last picture until
    // the first frame is due.
    ASSERT_EQ(ProbeString("MovieScreen", "Stop"), "");
    ASSERT_EQ(ProbeString("MovieScreen", "Show", {GetOrCreateManagedPeer(&movie)}), "");
    Advance(0.05);
    Frame();
    EXPECT_TRUE(ShowsColour(WindowAt(80, 80), ExpectedRGB(FrameColour(2)), "played again, before the first frame"));
    for (int step = 0; step < 2; ++step)
    {
        Advance(0.05);
        Frame();
    }
    EXPECT_TRUE(ShowsColour(WindowAt(80, 80), ExpectedRGB(FrameColour(0)), "played again, the first frame"));

    // Hidden, the script draws nothing more: the window is black.
    InvokeProbe("MovieScreen", "Hide");
    Frame();
    EXPECT_TRUE(ShowsColour(WindowAt(80, 80), black, "hidden"));
}
} // namespace
