// The OpenGL ES 2.0 device on Mesa through EGL: the context, its capabilities and surfaces.
#include <gtest/gtest.h>

#include "Runtime/GfxDevice/opengles/ContextGLES.h"
#include "Tests/OpenGLES/GLESPixelSupport.h"

namespace
{
// Starts real devices through EGL and checks context creation, live capabilities, clearing and a
// change of window size. The first test needs no fixture: it drives the init, recreate and destroy
// functions of both GLES versions through one table and patches the global gGLES entry points to
// make starts fail. The others use the inherited pixel fixture, where StartDevice has to come
// before m_Device or At is used.
class GLES20ContextTest : public GLES20PixelDeviceTest
{
};

// Stands in for eglChooseConfig. It reports failure both ways, by a zero count and by EGL_FALSE,
// so a caller that looks at either one stops here.
EGLBoolean RefuseConfig(EGLDisplay, const EGLint*, EGLConfig*, EGLint, EGLint* count)
{
    *count = 0;
    return EGL_FALSE;
}

// Stands in for eglCreateContext. The configuration choice stays real, so the start gets one stage
// further than with RefuseConfig before it fails.
EGLContext RefuseContext(EGLDisplay, EGLConfig, EGLContext, const EGLint*)
{
    return EGL_NO_CONTEXT;
}
}

// Both devices share the EGL steps; each keeps its own version through teardown and failed starts.
TEST(GLESContext, ASurfaceAskedForWithoutAContextNamesTheDevice)
{
    ASSERT_TRUE(LoadGLES20EntryPointsOnce()) << "no OpenGL ES 2.0 libraries on this machine";
    struct Device
    {
        const char* label;
        bool (*init)();
        bool (*recreate)(void*);
        void (*destroy)();
    };
    const Device devices[] = {{"OpenGL ES 1.1", &InitContextGLES, &RecreateContextGLES, &DestroyContextGLES},
                              {"OpenGL ES 2.0", &InitContextGLES20, &RecreateContextGLES20, &DestroyContextGLES20}};
    for (const Device& device : devices)
    {
        SCOPED_TRACE(device.label);
        // The label is part of the expected text, so a device that picked up the other one's
        // version would fail even though both refuse the surface.
        const std::string expected = std::string(device.label) + ": no context to make a surface for\n";
        const auto recreate = [&] { EXPECT_FALSE(device.recreate(nullptr)); };
        EXPECT_EQ(CaptureGLESLog(recreate), expected) << "before the first context";

        bool made = false;
        CaptureGLESLog([&] { made = device.init(); });
        ASSERT_TRUE(made) << "no " << device.label << " through EGL on this machine";
        device.destroy();
        EXPECT_EQ(CaptureGLESLog(recreate), expected) << "after a destroy";

        // The whole table is copied and put back right after the failed init, before anything is
        // checked. No assertion can then leave the test with a patched entry, and the recreate
        // call runs on the real functions.
        const GLESEntryPointTable saved = gGLES;
        gGLES.eglChooseConfig = &RefuseConfig;
        CaptureGLESLog([&] { made = device.init(); });
        gGLES = saved;
        EXPECT_FALSE(made);
        EXPECT_EQ(CaptureGLESLog(recreate), expected) << "after no configuration was found";

        // The copy taken above still holds the real entries, so it serves this failure too. No
        // destroy follows either failed start: init itself must leave no context behind.
        gGLES.eglCreateContext = &RefuseContext;
        CaptureGLESLog([&] { made = device.init(); });
        gGLES = saved;
        EXPECT_FALSE(made);
        EXPECT_EQ(CaptureGLESLog(recreate), expected) << "after no context was made";
    }
}

TEST_F(GLES20ContextTest, TheDeviceReadsItsCapabilitiesFromALiveContext)
{
    // A fatal assertion inside StartDevice returns from StartDevice alone; the wrapper ends the
    // test as well, so m_Device is not used after a failed start.
    ASSERT_NO_FATAL_FAILURE(StartDevice(16, 8));
    EXPECT_EQ(m_Device->GetRenderer(), kGfxDeviceGLES20);
    // This is the default that the capability code falls back to without a context, so any other
    // string shows that the driver was really asked.
    EXPECT_NE(gGraphicsCaps.rendererString, "OpenGLES2.0");
    EXPECT_NE(gGraphicsCaps.versionString.find("OpenGL ES"), std::string::npos);
    EXPECT_GE(gGraphicsCaps.maxTextureSize, 2048);
    EXPECT_GE(gGraphicsCaps.maxVertexAttribs, 16);
    // Mesa has both compressed families natively, so neither is decompressed.
    EXPECT_TRUE(gGraphicsCaps.supportsTextureFormat[kTexFormatDXT5]);
    EXPECT_TRUE(gGraphicsCaps.supportsTextureFormat[kTexFormatETC_RGB4]);
    EXPECT_FALSE(gGraphicsCaps.supportsTextureFormat[kTexFormatPVRTC_RGB4]);
    EXPECT_TRUE(gGraphicsCaps.supportsRenderTextureFormat[kRTFormatRGB565]);
    EXPECT_EQ(GetContextGLES20().width, 16);
    EXPECT_EQ(GetContextGLES20().height, 8);
}

TEST_F(GLES20ContextTest, AClearFillsTheWindowSurface)
{
    ASSERT_NO_FATAL_FAILURE(StartDevice(16, 8));
    const float colour[4] = {1.0f, 0.5f, 0.25f, 1.0f};
    m_Device->Clear(kGfxClearAll, colour, 1.0f, 0);
    // Pixels read as RGBA from the high byte down: 1.0 gives FF, 0.5 gives 127.5 and rounds to 80,
    // 0.25 gives 63.75 and rounds to 40. Opposite corners show that the clear reached the full 16
    // x 8 surface.
    EXPECT_EQ(At(0, 0), 0xFF8040FFu);
    EXPECT_EQ(At(15, 7), 0xFF8040FFu);
}

TEST_F(GLES20ContextTest, AResolutionSwitchKeepsTexturesBuffersAndPrograms)
{
    ASSERT_NO_FATAL_FAILURE(StartDevice(16, 8));
    const TextureID texture = MakeGLESTestTexture(2, 1, {0xFF0000FF, 0x00FF00FF});
    // Pass 0 runs its own GLSL and pass 1 has none, so it draws with a generated fixed-function
    // program. Both kinds have to survive the switch.
    GLESTestShader program(R"(Shader "Test/Program" {
        Properties { _MainTex ("Base", 2D) = "white" {} }
        SubShader { Pass { Cull Off ZTest Always ZWrite Off
            Program "vp" { SubProgram "gles " { "!!GLES
varying mediump vec2 uv;
#ifdef VERTEX
attribute vec4 _glesVertex;
attribute vec4 _glesMultiTexCoord0;
uniform mat4 glstate_matrix_mvp;
void main() { gl_Position = glstate_matrix_mvp * _glesVertex; uv = _glesMultiTexCoord0.xy; }
#endif
#ifdef FRAGMENT
uniform sampler2D _MainTex;
void main() { gl_FragColor = texture2D(_MainTex, uv); }
#endif
" } }
            Program "fp" { SubProgram "gles " { "!!GLES" } } }
        Pass { Color (0, 0, 1, 1) Cull Off ZTest Always ZWrite Off } } })");
    program.GetProperties()->SetTextureID(FastPropertyName("_MainTex"), texture, 2, 1, 0.5f, 1, 1, 1);
    GLESTestQuad left, right;
    left.x1 = 0;
    right.x0 = 0;
    // Made once and drawn on both sides of the switch, so the second draw depends on the buffers
    // having kept their contents.
    GLESTestQuadBuffer leftQuad(left), rightQuad(right);
    // The left quad fills half the window and its texture is red, then green, so the colours
    // change at a quarter of the width. At width 16 the samples fall on x = 2, 6 and 12, clear of
    // the edges at 4 and 8.
    auto draw = [&](int width, int height) {
        SetClipSpaceTransforms(width, height);
        const float black[4] = {0, 0, 0, 1};
        m_Device->Clear(kGfxClearAll, black, 1.0f, 0);
        leftQuad.Draw(*program.Apply(0));
        rightQuad.Draw(*program.Apply(1));
        EXPECT_EQ(At(width / 8, height / 2), 0xFF0000FFu);
        EXPECT_EQ(At(width * 3 / 8, height / 2), 0x00FF00FFu);
        EXPECT_EQ(At(width * 3 / 4, height / 2), 0x0000FFFFu);
    };
    draw(16, 8);
    const EGLContext context = GetContextGLES20().context;
    // Taken after the first draw, so the program generated for pass 1 is already counted.
    const FixedFunctionCacheSizesGLES20 generated = GetFixedFunctionCacheSizesGLES20();
    // The screen manager's switch: a surface for the window at its new size, then it asks to
    // forget the program cache.
    ASSERT_NO_FATAL_FAILURE(MakeWindow(48, 24));
    GetEngineServices().glContext->ResetProgramCache();
    // The same context handle means that just the surface was replaced. GL objects belong to the
    // context, which is why the texture, buffers and programs can outlive the switch.
    EXPECT_EQ(GetContextGLES20().context, context);
    EXPECT_EQ(GetContextGLES20().width, 48);
    EXPECT_EQ(GetContextGLES20().height, 24);
    EXPECT_TRUE(m_Device->IsTextureValid(texture));
    EXPECT_FALSE(leftQuad.Get()->IsVertexBufferLost());
    draw(48, 24);
    // Unchanged counts after drawing again show that the second draw added no generated program or
    // vertex shader to the cache.
    EXPECT_EQ(GetFixedFunctionCacheSizesGLES20().programs, generated.programs);
    EXPECT_EQ(GetFixedFunctionCacheSizesGLES20().vertexShaders, generated.vertexShaders);
    m_Device->DeleteTexture(texture);
}
