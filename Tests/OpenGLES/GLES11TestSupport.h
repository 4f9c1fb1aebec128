#pragma once
// Fixtures of the OpenGL ES 1.1 device tests: the device on the recording dispatch table (with the
// OES framebuffer entries answering as a driver would), and the device on Mesa's llvmpipe through
// EGL, drawing into a window of the Null provider and read back pixel by pixel.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Platform/Windows/Window.h"
#include "PlatformDependent/WinPlayer/PlayerCommandLine.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/opengles/ContextGLES.h"
#include "Runtime/GfxDevice/opengles/GLESEntryPoints.h"
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"
#include "Runtime/GfxDevice/opengles/RenderTextureGLES.h"
#include "Runtime/GfxDevice/opengles/VBOGLES.h"
#include "Runtime/Misc/EngineServices.h"
#include "Tests/OpenGLES/GLESTestSupport.h"

// The recording table answers the OES name and status queries like a driver: fresh names, the
// scripted framebuffer status, and the scripted integers for attachment queries.
struct GLES11RecordingHooks
{
    static inline GLESEntryPointTable stubs;
    static inline GLuint nextName = 1000;

    static void Install()
    {
        stubs = gGLES;
        gGLES.glGenFramebuffersOES = [](GLsizei n, GLuint* names) {
            stubs.glGenFramebuffersOES(n, names);
            for (GLsizei i = 0; i < n; ++i)
                names[i] = nextName++;
        };
        gGLES.glGenRenderbuffersOES = [](GLsizei n, GLuint* names) {
            stubs.glGenRenderbuffersOES(n, names);
            for (GLsizei i = 0; i < n; ++i)
                names[i] = nextName++;
        };
        gGLES.glCheckFramebufferStatusOES = [](GLenum target) -> GLenum {
            stubs.glCheckFramebufferStatusOES(target);
            return ScriptedFramebufferStatus() == GL_FRAMEBUFFER_COMPLETE ? GLenum(GL_FRAMEBUFFER_COMPLETE_OES) : GLenum(GL_FRAMEBUFFER_UNSUPPORTED_OES);
        };
        gGLES.glGetFramebufferAttachmentParameterivOES = [](GLenum target, GLenum attachment, GLenum name, GLint* out) {
            stubs.glGetFramebufferAttachmentParameterivOES(target, attachment, name, out);
            *out = ScriptedInteger(name);
        };
        gGLES.glGetRenderbufferParameterivOES = [](GLenum target, GLenum name, GLint* out) {
            stubs.glGetRenderbufferParameterivOES(target, name, out);
            *out = ScriptedInteger(name);
        };
    }

    static inline ScriptedGLESDriver* driver = nullptr;
    static GLenum ScriptedFramebufferStatus() { return driver != nullptr ? driver->framebufferStatus : GLenum(GL_FRAMEBUFFER_COMPLETE); }
    static GLint ScriptedInteger(GLenum name)
    {
        if (driver == nullptr)
            return 0;
        auto it = driver->integers.find(name);
        return it != driver->integers.end() ? it->second : 0;
    }
};

// The capabilities of a typical OpenGL ES 1.1 context, for devices on a recording table.
inline void SetTypicalGLES11Caps()
{
    gGraphicsCaps = GraphicsCapabilities();
    gGraphicsCaps.maxTexUnits = 4;
    gGraphicsCaps.maxTexCoords = 2;
    gGraphicsCaps.maxLights = 8;
    gGraphicsCaps.maxTextureSize = 2048;
    gGraphicsCaps.hasMultitexture = true;
    gGraphicsCaps.hasRenderToTexture = true;
    gGraphicsCaps.npotRT = 2;
    gGraphicsCaps.supportsRenderTextureFormat[kRTFormatARGB32] = true;
    gGraphicsCaps.supportsRenderTextureFormat[kRTFormatRGB565] = true;
}

// The device on a recording table. A derived SetUp calls this SetUp, adjusts the capabilities and
// the scripted driver, then calls StartDevice.
class GLES11RecordingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetTypicalGLES11Caps();
        m_GL = std::make_unique<RecordingGLES>();
        GLES11RecordingHooks::driver = &m_GL->Driver();
        GLES11RecordingHooks::Install();
    }
    // Makes the device current and forgets the calls it made starting up.
    void StartDevice()
    {
        m_Device = new GfxDeviceGLES();
        SetGfxDevice(m_Device);
        m_GL->Clear();
    }
    void TearDown() override
    {
        DestroyGfxDevice();
        GLES11RecordingHooks::driver = nullptr;
        m_GL.reset();
        gGraphicsCaps = GraphicsCapabilities();
    }
    // The calls recorded since the last Clear, as names.
    std::vector<std::string> Names() const { return m_GL->Names(); }

    std::unique_ptr<RecordingGLES> m_GL;
    GfxDeviceGLES* m_Device = nullptr;
};

// The real entry points, loaded once per process.
inline bool LoadGLES11EntryPointsOnce()
{
    static const bool loaded = [] {
        bool ok = false;
        CaptureGLESLog([&] { ok = LoadGLES11EntryPoints(); });
        return ok;
    }();
    return loaded;
}

// The device drawing into a width x height window, read back pixel by pixel.
class GLES11PixelDeviceTest : public ::testing::Test
{
protected:
    void StartDevice(int width, int height)
    {
        ASSERT_TRUE(LoadGLES11EntryPointsOnce()) << "no OpenGL ES 1.1 libraries on this machine";
        gGraphicsCaps = GraphicsCapabilities();
        GfxDevice* device = nullptr;
        m_StartLog = CaptureGLESLog([&] { device = CreateGfxDeviceGLES(); });
        ASSERT_NE(device, nullptr) << "no OpenGL ES 1.1 through EGL on this machine: " << m_StartLog;
        SetGfxDevice(device);
        m_Device = static_cast<GfxDeviceGLES*>(device);
        ASSERT_NO_FATAL_FAILURE(MakeWindow(width, height));
        SetClipSpaceTransforms(width, height);
    }
    // A window of the Null provider whose client area is the surface the device draws into.
    void MakeWindow(int width, int height)
    {
        if (m_Window == nullptr)
        {
            WNDCLASSEXW windowClass = {0, DefWindowProcW, 0, GetModuleHandleW(nullptr), L"KorvuGLES11TestClass"};
            RegisterClassExW(&windowClass);
        }
        else
            DestroyWindow(m_Window);
        m_Window = CreateWindowExW(0, L"KorvuGLES11TestClass", L"GLES11", WS_POPUP, 0, 0, width, height, nullptr, nullptr,
                                   GetModuleHandleW(nullptr), nullptr);
        ASSERT_NE(m_Window, nullptr);
        ASSERT_TRUE(GetEngineServices().glContext->RecreateSurface(m_Window));
    }
    // Viewport over the window; identity projection and view, so vertices are given in clip space;
    // no blending, depth test, culling or lighting.
    void SetClipSpaceTransforms(int width, int height)
    {
        m_Device->SetViewport(0, 0, width, height);
        m_Device->SetProjectionMatrix(Matrix4x4f::identity, false);
        m_Device->SetViewMatrix(Matrix4x4f::identity);
        m_Device->SetBlendState(m_Device->CreateBlendState(BlendStateDesc()), 0.0f);
        DepthStateDesc depth;
        depth.depthFunc = kFuncDisabled;
        depth.depthWrite = false;
        m_Device->SetDepthState(m_Device->CreateDepthState(depth));
        RasterStateDesc raster;
        raster.cullMode = kCullOff;
        m_Device->SetRasterState(m_Device->CreateRasterState(raster));
        m_Device->SetFixedFunctionLighting(false, false, 0);
    }
    void ClearTo(float r, float g, float b, float a)
    {
        const float color[4] = {r, g, b, a};
        m_Device->Clear(kGfxClearAll, color, 1.0f, 0);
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
        if (IsGfxDevicePresent())
            DestroyGfxDevice();
        if (m_Window != nullptr)
            DestroyWindow(m_Window);
        ResetWindowLayer();
        gGraphicsCaps = GraphicsCapabilities();
    }

    GfxDeviceGLES* m_Device = nullptr;
    HWND m_Window = nullptr;
    std::string m_StartLog;
};
