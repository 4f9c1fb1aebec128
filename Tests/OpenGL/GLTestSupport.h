#pragma once
// Fixtures shared by the OpenGL device tests: the device on a recording dispatch table, and the device on
// Mesa's llvmpipe through EGL without a display.

#include <gtest/gtest.h>

#include <memory>

#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/opengl/GLContext.h"
#include "Runtime/GfxDevice/opengl/GfxDeviceGL.h"
#include "Runtime/GfxDevice/opengl/RenderTextureGL.h"
#include "Runtime/Misc/EngineServices.h"
#include "Tests/OpenGL/RecordingGL.h"

// The device on a recording dispatch table. A derived SetUp calls this SetUp, sets its capabilities and
// scripts the driver, then calls StartDevice: the device reads both while it is made.
class GLRecordingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        gGraphicsCaps = GraphicsCapabilities();
        m_GL = std::make_unique<RecordingGL>();
    }
    // Makes the device current and forgets the calls it made starting up.
    void StartDevice()
    {
        m_Device = new GfxDeviceGL();
        SetGfxDevice(m_Device);
        m_GL->Clear();
    }
    void TearDown() override
    {
        DestroyGfxDevice();
        ResetRenderSurfaceStateGL();
        m_GL.reset();
        gGraphicsCaps = GraphicsCapabilities();
    }

    std::unique_ptr<RecordingGL> m_GL;
    GfxDeviceGL* m_Device = nullptr;
};

// The device drawing into a width x height window surface, read back pixel by pixel.
class GLPixelDeviceTest : public ::testing::Test
{
protected:
    void StartDevice(int width, int height)
    {
        gGraphicsCaps = GraphicsCapabilities();
        GfxDevice* device = CreateGfxDeviceGL();
        ASSERT_NE(device, nullptr) << "no OpenGL through EGL on this machine";
        SetGfxDevice(device);
        m_Device = static_cast<GfxDeviceGL*>(device);
        ASSERT_TRUE(GetEngineServices().glContext->CreateWindowContext(nullptr, width, height, 0));
    }
    // Viewport over the window; identity projection and view, so vertices are given in clip space.
    void SetClipSpaceTransforms(int width, int height)
    {
        m_Device->SetViewport(0, 0, width, height);
        Matrix4x4f identity;
        identity.SetIdentity();
        m_Device->SetProjectionMatrix(identity, false);
        m_Device->SetViewMatrix(identity);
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
    void TearDown() override
    {
        DestroyGfxDevice();
        gGraphicsCaps = GraphicsCapabilities();
    }

    GfxDeviceGL* m_Device = nullptr;
};

// A GLSL program text whose vertex half transforms the position and whose fragment half writes _Color.
inline constexpr char kFlatColourGLSL[] = "\n"
                                          "#ifdef VERTEX\n"
                                          "void main() {\n"
                                          "  gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex;\n"
                                          "}\n"
                                          "#endif\n"
                                          "#ifdef FRAGMENT\n"
                                          "uniform vec4 _Color;\n"
                                          "void main() {\n"
                                          "  gl_FragColor = _Color;\n"
                                          "}\n"
                                          "#endif\n";
