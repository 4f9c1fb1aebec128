// The player's road to the OpenGL device: no switch on a host without Direct3D falls back to
// OpenGL, the screen manager's window context draws, and a screenshot of a cleared frame holds
// the clear colour at every pixel. Runs without a display (EGL pbuffers) and, when one is there,
// in a real SDL window.
#include <gtest/gtest.h>
#include <png.h>

#include <cstring>
#include <string>
#include <vector>

#include "Platform/GLContext/GLContextPlatform.h"
#include "Platform/Windows/Window.h"
#include "PlatformDependent/Linux/FileUtilities.h"
#include "PlatformDependent/WinPlayer/PlayerCommandLine.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/opengl/GLContext.h"
#include "Runtime/Misc/CaptureScreenshot.h"
#include "Runtime/Misc/EngineServices.h"
#include "Tests/Core/CoreTestSupport.h"

namespace
{
PlayerLogSetting LogToStdout()
{
    return kPlayerLogOff;
}

LRESULT Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcW(window, message, wParam, lParam);
}

std::vector<uint8_t> DecodeRGB(const std::string& bytes, int& width, int& height)
{
    png_image png;
    std::memset(&png, 0, sizeof(png));
    png.version = PNG_IMAGE_VERSION;
    std::vector<uint8_t> rgb;
    if (!png_image_begin_read_from_memory(&png, bytes.data(), bytes.size()))
        return rgb;
    width = int(png.width);
    height = int(png.height);
    png.format = PNG_FORMAT_RGB;
    rgb.resize(PNG_IMAGE_SIZE(png));
    if (!png_image_finish_read(&png, nullptr, rgb.data(), 0, nullptr))
        rgb.clear();
    png_image_free(&png);
    return rgb;
}

class GLPlayerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ResetWindowLayer();
        gGraphicsCaps = GraphicsCapabilities();
        static const char* argv[] = {"/games/Player"};
        ResetPlayerCommandLineOptions();
        ParsePlayerCommandLine(1, argv);
        SetPlayerLogSettingQuery(&LogToStdout);
    }
    void TearDown() override
    {
        ShutdownGfxDevice();
        ResetWindowLayer();
        ResetEngineServices();
        gGraphicsCaps = GraphicsCapabilities();
    }

    // Device creation, the screen manager's context for the window, a cleared frame and its
    // screenshot.
    void RunClearAndScreenshot(HWND window, int width, int height)
    {
        StdoutCapture capture;
        ASSERT_TRUE(InitializeGfxDevice());
        const std::string log = capture.Finish();
        EXPECT_EQ(log.rfind("d3d: no D3D9 installed\nD3D9 initialization failed, using OpenGL\nOpenGL:\n", 0), 0u) << log;
        ASSERT_EQ(GetGfxDevice().GetRenderer(), kGfxDeviceOpenGL);

        const EngineServices& services = GetEngineServices();
        services.glContext->MakeMainContextCurrent();
        ASSERT_TRUE(services.glContext->CreateWindowContext(window, width, height, 0));
        services.rendering->SetWindowRect(0, 0, float(width), float(height));
        GfxDevice& device = GetGfxDevice();
        device.SetViewport(0, 0, width, height);
        const float color[4] = {0.25f, 0.5f, 0.75f, 1.0f};
        device.Clear(kGfxClearAll, color, 1.0f, 0);

        const std::string path = MakeAbsolutePath(MakeTemporaryFolder("gl_player") + "/gl-shot.png");
        RequestScreenshot(path);
        CaptureScreenshotIfRequested();
        device.PresentFrame();
        std::string bytes;
        ASSERT_TRUE(ReadStringFromFile(bytes, path));
        int w = 0, h = 0;
        std::vector<uint8_t> rgb = DecodeRGB(bytes, w, h);
        ASSERT_EQ(w, width);
        ASSERT_EQ(h, height);
        ASSERT_EQ(rgb.size(), size_t(width) * height * 3);
        for (size_t i = 0; i < rgb.size(); i += 3)
            ASSERT_TRUE(rgb[i] == 64 && rgb[i + 1] == 128 && rgb[i + 2] == 191) << "pixel " << i / 3;
    }
};
}

TEST_F(GLPlayerTest, HeadlessPlayerFallsBackToOpenGLAndScreenshotsTheClearedFrame)
{
    SelectWindowProvider(kWindowProviderNull);
    RunClearAndScreenshot(nullptr, 80, 60);
    EXPECT_EQ(GetGLContexts().size(), 2u);
}

TEST_F(GLPlayerTest, WindowedPlayerDrawsIntoItsSDLWindow)
{
    if (!HasDisplay() || !SelectWindowProvider(kWindowProviderSDL))
        GTEST_SKIP() << "no display";
    WNDCLASSEXW windowClass = {0, Procedure, 0, GetModuleHandleW(nullptr), L"KorvuGLTestClass"};
    ASSERT_NE(RegisterClassExW(&windowClass), 0);
    // The device comes first, so the window is made with its GL attributes set.
    StdoutCapture capture;
    ASSERT_TRUE(InitializeGfxDevice());
    capture.Finish();
    HWND window = CreateWindowExW(0, L"KorvuGLTestClass", L"GL", WS_CAPTION | WS_SYSMENU | WS_VISIBLE, 0, 0, 96, 72, nullptr, nullptr,
                                  GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(window, nullptr);
    ASSERT_NE(GetNativeWindow(window), nullptr);
    ShutdownGfxDevice();
    // Again from the start, as the player does, with the window in place.
    ResetPlayerCommandLineOptions();
    static const char* argv[] = {"/games/Player"};
    ParsePlayerCommandLine(1, argv);
    RECT client;
    GetClientRect(window, &client);
    RunClearAndScreenshot(window, client.right - client.left, client.bottom - client.top);
    ASSERT_NE(GetGLContextPlatform(), nullptr);
    EXPECT_STREQ(GetGLContextPlatform()->GetName(), "SDL");

    // A resolution switch re-makes the window's context; what the old one uploaded stays.
    GfxDevice& device = GetGfxDevice();
    std::vector<uint8_t> white(16 * 4, 255);
    TextureID texture = device.CreateTextureID();
    device.UploadTexture2D(texture, kTexDim2D, white.data(), 4, 4, kTexFormatRGBA32, 1, true, 0, 0);
    GraphicsContextHandle* before = GetCurrentGraphicsContext();
    GetEngineServices().glContext->MakeMainContextCurrent();
    ASSERT_TRUE(GetEngineServices().glContext->CreateWindowContext(window, 64, 48, 0));
    EXPECT_NE(GetCurrentGraphicsContext(), before);
    EXPECT_TRUE(device.IsTextureValid(texture));
}
