#pragma once
// Fixtures shared by the OpenGL ES 2.0 device tests: the device on a recording dispatch table, and
// the device on Mesa's llvmpipe through EGL, drawing into a window of the Null window provider
// (an off-screen surface of the window's size), read back pixel by pixel.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "Platform/Windows/Window.h"
#include "PlatformDependent/WinPlayer/PlayerCommandLine.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/opengles/GLESEntryPoints.h"
#include "Runtime/GfxDevice/opengles20/ContextGLES20.h"
#include "Runtime/GfxDevice/opengles20/GfxDeviceGLES20.h"
#include "Runtime/GfxDevice/opengles20/RenderTextureGLES20.h"
#include "Runtime/Misc/EngineServices.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Tests/Core/CoreTestSupport.h"
#include "Tests/OpenGLES/RecordingGLES.h"

// What the body printed to the player log (the log goes to the standard output).
inline std::string CaptureGLESLog(const std::function<void()>& body)
{
    SetPlayerLogSettingQuery([] { return kPlayerLogOff; });
    StdoutCapture capture;
    body();
    return capture.Finish();
}

// The capabilities of a typical OpenGL ES 2.0 context, for devices on a recording table.
inline void SetTypicalGLES20Caps()
{
    gGraphicsCaps = GraphicsCapabilities();
    gGraphicsCaps.hasGLES20Shaders = true;
    gGraphicsCaps.maxVertexAttribs = 16;
    gGraphicsCaps.maxTexCoords = 8;
    gGraphicsCaps.maxTexUnits = 8;
    gGraphicsCaps.maxTexImageUnits = 8;
    gGraphicsCaps.maxLights = 4;
    gGraphicsCaps.maxTextureSize = 2048;
    gGraphicsCaps.hasRenderToTexture = true;
    gGraphicsCaps.hasRenderToCubemap = true;
    gGraphicsCaps.npotRT = 1;
    gGraphicsCaps.hasCubeMaps = true;
    gGraphicsCaps.supportsRenderTextureFormat[kRTFormatARGB32] = true;
    gGraphicsCaps.supportsRenderTextureFormat[kRTFormatDepth] = true;
}

// The device on a recording table. A derived SetUp calls this SetUp, adjusts the capabilities and
// the scripted driver, then calls StartDevice.
class GLES20RecordingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetTypicalGLES20Caps();
        m_GL = std::make_unique<RecordingGLES>();
    }
    // Makes the device current and forgets the calls it made starting up.
    void StartDevice()
    {
        m_Device = new GfxDeviceGLES20();
        SetGfxDevice(m_Device);
        m_GL->Clear();
    }
    void TearDown() override
    {
        DestroyGfxDevice();
        ResetRenderSurfaceStateGLES20();
        ClearFixedFunctionProgramsGLES20();
        m_GL.reset();
        gGraphicsCaps = GraphicsCapabilities();
    }

    std::unique_ptr<RecordingGLES> m_GL;
    GfxDeviceGLES20* m_Device = nullptr;
};

// The real entry points, loaded once per process.
inline bool LoadGLES20EntryPointsOnce()
{
    static const bool loaded = [] {
        bool ok = false;
        CaptureGLESLog([&] { ok = LoadGLES20EntryPoints(); });
        return ok;
    }();
    return loaded;
}

// The device drawing into a width x height window, read back pixel by pixel.
class GLES20PixelDeviceTest : public ::testing::Test
{
protected:
    void StartDevice(int width, int height)
    {
        ASSERT_TRUE(LoadGLES20EntryPointsOnce()) << "no OpenGL ES 2.0 libraries on this machine";
        gGraphicsCaps = GraphicsCapabilities();
        GfxDevice* device = nullptr;
        CaptureGLESLog([&] { device = CreateGfxDeviceGLES20(); });
        ASSERT_NE(device, nullptr) << "no OpenGL ES 2.0 through EGL on this machine";
        SetGfxDevice(device);
        m_Device = static_cast<GfxDeviceGLES20*>(device);
        ASSERT_NO_FATAL_FAILURE(MakeWindow(width, height));
        m_Device->SetViewport(0, 0, width, height);
    }
    // A window of the Null provider whose client area is the surface the device draws into.
    void MakeWindow(int width, int height)
    {
        if (m_Window == nullptr)
        {
            WNDCLASSEXW windowClass = {0, DefWindowProcW, 0, GetModuleHandleW(nullptr), L"KorvuGLES20TestClass"};
            RegisterClassExW(&windowClass);
        }
        else
            DestroyWindow(m_Window);
        m_Window = CreateWindowExW(0, L"KorvuGLES20TestClass", L"GLES20", WS_POPUP, 0, 0, width, height, nullptr, nullptr,
                                   GetModuleHandleW(nullptr), nullptr);
        ASSERT_NE(m_Window, nullptr);
        ASSERT_TRUE(GetEngineServices().glContext->RecreateSurface(m_Window));
    }
    // Viewport over the window; identity projection and view, so vertices are given in clip space.
    void SetClipSpaceTransforms(int width, int height)
    {
        m_Device->SetViewport(0, 0, width, height);
        m_Device->SetProjectionMatrix(Matrix4x4f::identity, false);
        m_Device->SetViewMatrix(Matrix4x4f::identity);
    }
    // No depth test or write, no culling, no lighting: every quad drawn shows as drawn.
    void SetPlainRasterState()
    {
        DepthStateDesc depth;
        depth.depthFunc = kFuncDisabled;
        depth.depthWrite = false;
        m_Device->SetDepthState(m_Device->CreateDepthState(depth));
        RasterStateDesc raster;
        raster.cullMode = kCullOff;
        m_Device->SetRasterState(m_Device->CreateRasterState(raster));
        m_Device->SetFixedFunctionLighting(false, false, 0);
    }
    // The pixel as 0xRRGGBBAA.
    uint32_t At(int x, int y)
    {
        uint8_t rgba[4] = {};
        m_Device->CaptureScreenshot(x, y, 1, 1, rgba);
        return uint32_t(rgba[0]) << 24 | uint32_t(rgba[1]) << 16 | uint32_t(rgba[2]) << 8 | rgba[3];
    }
    void TearDown() override
    {
        DestroyGfxDevice();
        if (m_Window != nullptr)
            DestroyWindow(m_Window);
        ResetWindowLayer();
        gGraphicsCaps = GraphicsCapabilities();
    }

    GfxDeviceGLES20* m_Device = nullptr;
    HWND m_Window = nullptr;
};

inline void ExpectRGBNear(uint32_t rgba, int r, int g, int b, int tolerance)
{
    EXPECT_NEAR(int(rgba >> 24), r, tolerance) << std::hex << rgba;
    EXPECT_NEAR(int(rgba >> 16 & 0xFF), g, tolerance) << std::hex << rgba;
    EXPECT_NEAR(int(rgba >> 8 & 0xFF), b, tolerance) << std::hex << rgba;
}
