// The OpenGL ES 2.0 capability rules against scripted driver profiles.
#include <gtest/gtest.h>

#include "Tests/OpenGLES/GLESTestSupport.h"

namespace
{
// Runs InitGLES20Caps against a scripted driver and compares the capabilities, the log text and
// the recorded GL calls with fixed expectations. A test fills in a ScriptedGLESDriver, by hand or
// through MesaLikeProfile, and hands it to RunGLES20Caps, which installs the recorder, captures
// the log and returns the three results together. The extension cache is shared between runs, so
// it is reset around the call; without that, one driver's extensions could answer for the next.
struct GLES20CapsRun
{
    GraphicsCapabilities caps;
    std::string log;
    std::vector<std::string> calls;
};

GLES20CapsRun RunGLES20Caps(const ScriptedGLESDriver& driver)
{
    GLES20CapsRun run;
    ResetGLESExtensionCache();
    // The recorder has to be in place before InitGLES20Caps runs and alive until its call names
    // are read, so it is a local of the whole function.
    RecordingGLES gl(driver);
    run.log = CaptureGLESLog([&] { InitGLES20Caps(run.caps); });
    run.calls = gl.Names();
    ResetGLESExtensionCache();
    return run;
}

// The extension string is the one thing a caller passes in. Other fields can be changed on the
// returned copy before the run, as the extension table does with the renderer.
ScriptedGLESDriver MesaLikeProfile(const std::string& extensions)
{
    ScriptedGLESDriver driver;
    driver.vendor = "Mesa/X.org";
    driver.renderer = "llvmpipe (LLVM 15.0.6, 256 bits)";
    driver.version = "OpenGL ES 3.2 Mesa 22.3.6";
    driver.extensions = extensions;
    // 96 combined units is far above the 16 that the tests expect, which exercises the clamp. The
    // 2D and cube map limits differ (8192 and 4096), so mixing up the two queries would show.
    driver.integers = {{GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS, 96}, {GL_MAX_TEXTURE_SIZE, 8192}, {GL_MAX_CUBE_MAP_TEXTURE_SIZE, 4096},
                       {GL_MAX_RENDERBUFFER_SIZE, 8192}, {GL_MAX_VERTEX_ATTRIBS, 32}, {GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, 16}};
    return driver;
}
}

TEST(GLES20Caps, AContextReportsItsStringsLimitsAndTheFixedValues)
{
    const GLES20CapsRun run = RunGLES20Caps(MesaLikeProfile("GL_EXT_texture_filter_anisotropic GL_OES_texture_npot"));
    const GraphicsCapabilities& caps = run.caps;
    EXPECT_EQ(caps.rendererString, "llvmpipe (LLVM 15.0.6, 256 bits)");
    EXPECT_EQ(caps.vendorString, "Mesa/X.org");
    EXPECT_EQ(caps.versionString, "OpenGL ES 3.2 Mesa 22.3.6");
    EXPECT_EQ(caps.fullVersionString, caps.versionString);
    // The whole log is compared, so the order counts: renderer, vendor, version, then the
    // extension string on its own line. An extra line from the capability code would fail here.
    EXPECT_EQ(run.log, "Renderer: llvmpipe (LLVM 15.0.6, 256 bits)\nVendor:   Mesa/X.org\nVersion:  OpenGL ES 3.2 Mesa 22.3.6\n"
                       "GL_EXT_texture_filter_anisotropic GL_OES_texture_npot\n");
    EXPECT_EQ(caps.shaderCaps, 30);
    EXPECT_TRUE(caps.hasVertexPrograms && caps.hasFragmentPrograms && caps.hasMultitexture && caps.hasGLES20Shaders);
    // The profile scripts no number for lights or video memory, so 4 and 24 must come from the
    // capability code itself.
    EXPECT_EQ(caps.maxLights, 4);
    EXPECT_EQ(caps.videoMemoryMB, 24.0f);
    EXPECT_EQ(caps.maxTexImageUnits, 16); // clamped
    EXPECT_EQ(caps.maxTexCoords, 16);
    EXPECT_EQ(caps.maxTexUnits, 16);
    EXPECT_EQ(caps.maxTextureSize, 8192);
    EXPECT_EQ(caps.maxCubeMapSize, 4096);
    EXPECT_EQ(caps.maxRenderTextureSize, 8192);
    EXPECT_EQ(caps.maxVertexAttribs, 32);
    EXPECT_TRUE(caps.hasAnisoFilter);
    // The 16 needs both the extension and the scripted limit: the PowerVR row further down keeps
    // the limit, drops the extension and expects 1.
    EXPECT_EQ(caps.maxAnisoLevel, 16);
    EXPECT_EQ(caps.npotRT, 2);
    EXPECT_TRUE(caps.hasRenderToTexture && caps.hasRenderToCubemap && caps.hasCubeMaps && caps.hasEdgeClamp);
    // The flags are joined with ||, so a single true one fails the line; the && lines above need
    // every flag set.
    EXPECT_FALSE(caps.has3DTextures || caps.hasS3TCCompression || caps.hasAutoMipMapGeneration || caps.hasNativeLightmapDecode);
    EXPECT_TRUE(caps.supportsRenderTextureFormat[kRTFormatARGB32]);
    EXPECT_FALSE(caps.supportsRenderTextureFormat[kRTFormatARGBHalf]);
    for (int format : {kTexFormatARGB32, kTexFormatBGR24, kTexFormatAlpha16})
        EXPECT_FALSE(caps.supportsTextureFormat[format]) << format;
    for (int format : {kTexFormatAlpha8, kTexFormatARGB4444, kTexFormatRGB24, kTexFormatRGBA32, kTexFormatRGB565})
        EXPECT_TRUE(caps.supportsTextureFormat[format]) << format;
}

TEST(GLES20Caps, WithoutAContextTheStringsTakeTheirDefaults)
{
    ScriptedGLESDriver driver;
    driver.noStrings = true;
    const GLES20CapsRun run = RunGLES20Caps(driver);
    EXPECT_EQ(run.caps.rendererString, "OpenGLES2.0");
    EXPECT_EQ(run.caps.vendorString, "POWERVR");
    EXPECT_EQ(run.caps.versionString, "OpenGL ES 2.0");
    // A search and not a full comparison, since the log holds other lines besides the failure
    // message.
    EXPECT_NE(run.log.find("glGetString(GL_EXTENSIONS) - failure\n"), std::string::npos);
    // This driver scripts no integers, yet the unit count comes out at 1 and not 0.
    EXPECT_EQ(run.caps.maxTexImageUnits, 1);
    EXPECT_FALSE(run.caps.supportsTextureFormat[kTexFormatDXT1]);
}

TEST(GLES20Caps, ExtensionsSwitchTheirFeatures)
{
    struct Case
    {
        const char* extensions;
        const char* renderer;
        // A std::function, because several rows hold lambdas that capture the formats helper,
        // which a plain function pointer could not store.
        std::function<bool(const GraphicsCapabilities&)> check;
    };
    // Passes when every index in on is supported and every index in off is not. The numbers are
    // indices into supportsTextureFormat: {10}, {11, 12} for the dxt1 extension means that 10 is
    // switched on while 11 and 12 stay off.
    auto formats = [](const GraphicsCapabilities& c, std::initializer_list<int> on, std::initializer_list<int> off) {
        for (int f : on)
            if (!c.supportsTextureFormat[f])
                return false;
        for (int f : off)
            if (c.supportsTextureFormat[f])
                return false;
        return true;
    };
    // The last row guards whole-name matching. GL_OES_mapbufferX begins with a real name and
    // GL_XGL_OES_depth24 ends with one, so a plain substring search would wrongly switch on both
    // features.
    const Case cases[] = {
        {"", "X", [&](const GraphicsCapabilities& c) { return formats(c, {}, {10, 11, 12, 30, 31, 32, 33, 34, 35, 36}) && c.npotRT == 1; }},
        {"GL_EXT_texture_compression_dxt1", "X", [&](const GraphicsCapabilities& c) { return formats(c, {10}, {11, 12}); }},
        {"GL_EXT_texture_compression_s3tc", "X", [&](const GraphicsCapabilities& c) { return formats(c, {10, 11, 12}, {34}); }},
        {"GL_IMG_texture_compression_pvrtc", "X", [&](const GraphicsCapabilities& c) { return formats(c, {30, 31, 32, 33}, {10}); }},
        {"GL_OES_compressed_ETC1_RGB8_texture", "X", [&](const GraphicsCapabilities& c) { return formats(c, {34}, {35}); }},
        {"GL_ATI_texture_compression_atitc", "X", [&](const GraphicsCapabilities& c) { return formats(c, {35, 36}, {34}); }},
        {"GL_AMD_compressed_ATC_texture", "X", [&](const GraphicsCapabilities& c) { return formats(c, {35, 36}, {}); }},
        {"GL_ARB_texture_non_power_of_two", "X", [](const GraphicsCapabilities& c) { return c.npotRT == 2; }},
        {"GL_OES_packed_depth_stencil", "X", [](const GraphicsCapabilities& c) { return c.hasPackedDepthStencil && c.hasTwoSidedStencil; }},
        {"GL_OES_depth_texture", "X",
         [](const GraphicsCapabilities& c) {
             // A depth texture alone must not claim stencil; the next row adds packed depth
             // stencil and expects that flag to turn on.
             return c.hasNativeDepthTexture && c.supportsRenderTextureFormat[kRTFormatDepth] && !c.hasStencilInDepthTexture;
         }},
        {"GL_GOOGLE_depth_texture GL_OES_packed_depth_stencil", "X", [](const GraphicsCapabilities& c) { return c.hasStencilInDepthTexture; }},
        {"GL_OES_depth24", "X", [](const GraphicsCapabilities& c) { return c.hasDepth24; }},
        {"GL_OES_vertex_array_object GL_OES_mapbuffer", "X", [](const GraphicsCapabilities& c) { return c.hasVertexArrayObject && c.hasMapBuffer; }},
        {"GL_EXT_texture_lod_bias GL_APPLE_texture_max_level GL_APPLE_framebuffer_multisample", "X",
         [](const GraphicsCapabilities& c) { return c.hasMipLevelBias && c.hasMipMaxLevel && c.hasMultiSample; }},
        {"", "PowerVR SGX 540", [](const GraphicsCapabilities& c) { return c.isPowerVR && !c.hasAnisoFilter && c.maxAnisoLevel == 1; }},
        {"GL_OES_mapbufferX GL_XGL_OES_depth24", "X", [](const GraphicsCapabilities& c) { return !c.hasMapBuffer && !c.hasDepth24; }},
    };
    for (const Case& c : cases)
    {
        ScriptedGLESDriver driver = MesaLikeProfile(c.extensions);
        // Replaces the profile's renderer before the run, since the PowerVR row depends on the
        // renderer string and not on an extension.
        driver.renderer = c.renderer;
        EXPECT_TRUE(c.check(RunGLES20Caps(driver).caps)) << "'" << c.extensions << "' on " << c.renderer;
    }
}

TEST(GLES20Caps, RenderTextureFormatsAreProbedOnAFramebuffer)
{
    for (GLenum status : {GLenum(GL_FRAMEBUFFER_COMPLETE), GLenum(GL_FRAMEBUFFER_UNSUPPORTED)})
    {
        ScriptedGLESDriver driver = MesaLikeProfile("");
        // One status answers every framebuffer check of the run, so the three 16-bit formats must
        // be accepted or refused together.
        driver.framebufferStatus = status;
        const GLES20CapsRun run = RunGLES20Caps(driver);
        const bool complete = status == GL_FRAMEBUFFER_COMPLETE;
        for (int format : {kRTFormatRGB565, kRTFormatARGB4444, kRTFormatARGB1555})
            EXPECT_EQ(run.caps.supportsRenderTextureFormat[format], complete) << format;
        // The probe's framebuffer, renderbuffer and texture are made once and deleted.
        EXPECT_EQ(std::count(run.calls.begin(), run.calls.end(), "glCheckFramebufferStatus"), 3);
        // The counts are the same for both statuses: a refused format must neither end the probing
        // early nor skip the deletes.
        for (const char* call : {"glGenFramebuffers", "glDeleteFramebuffers", "glGenRenderbuffers", "glDeleteRenderbuffers",
                                 "glGenTextures", "glDeleteTextures"})
            EXPECT_EQ(std::count(run.calls.begin(), run.calls.end(), call), 1) << call;
    }
}
