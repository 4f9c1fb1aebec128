// The OpenGL ES 1.1 capability rules against scripted driver profiles, and what device creation
// asks of the libraries.
#include <gtest/gtest.h>

#include <functional>

#include "Tests/OpenGLES/GLES11TestSupport.h"

namespace
{
// Holds copies of what one run produced, so tests can look at it after the recorder is gone.
struct GLES11CapsRun
{
    GraphicsCapabilities caps;
    std::string log;
    std::vector<std::string> calls;
};

// Runs the capability rules once against a driver profile. The extension cache is reset before the
// run so that an earlier profile's extensions are not used, and after it so that this profile's do
// not reach a later test.
GLES11CapsRun RunGLES11Caps(const ScriptedGLESDriver& driver)
{
    GLES11CapsRun run;
    ResetGLESExtensionCache();
    RecordingGLES gl(driver);
    // The hook points at the driver inside the local recorder, so it is set back to null below
    // before that recorder is destroyed.
    GLES11RecordingHooks::driver = &gl.Driver();
    GLES11RecordingHooks::Install();
    run.log = CaptureGLESLog([&] { InitGLESCaps(run.caps); });
    run.calls = gl.Names();
    GLES11RecordingHooks::driver = nullptr;
    ResetGLESExtensionCache();
    return run;
}

// What Mesa's OpenGL ES 1.1 context reports.
ScriptedGLESDriver MesaLikeProfile(const std::string& extensions)
{
    ScriptedGLESDriver driver;
    driver.vendor = "Mesa/X.org";
    driver.renderer = "llvmpipe (LLVM 15.0.6, 256 bits)";
    driver.version = "OpenGL ES-CM 1.1 Mesa 22.3.6";
    driver.extensions = extensions;
    // The anisotropy limit is scripted whatever the extensions are, which lets tests show that the
    // limit alone does not switch the feature on.
    driver.integers = {{GL_MAX_TEXTURE_UNITS, 8}, {GL_MAX_TEXTURE_SIZE, 16384}, {GL_MAX_RENDERBUFFER_SIZE_OES, 16384},
                       {GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, 16}};
    return driver;
}

// Compares whole names, so glGenFramebuffersOES does not count as glGenFramebuffers.
int CallCount(const std::vector<std::string>& calls, const char* name)
{
    return int(std::count(calls.begin(), calls.end(), name));
}
}

// The strings and the limits for units, texture size and anisotropy come from the profile; the
// other numbers are expected although no script supplies them, such as two texture coordinates
// beside eight units.
TEST(GLES11Caps, AContextReportsItsStringsLimitsAndTheFixedValues)
{
    const GLES11CapsRun run = RunGLES11Caps(MesaLikeProfile("GL_EXT_texture_filter_anisotropic GL_OES_texture_npot"));
    const GraphicsCapabilities& caps = run.caps;
    EXPECT_EQ(caps.rendererString, "llvmpipe (LLVM 15.0.6, 256 bits)");
    EXPECT_EQ(caps.vendorString, "Mesa/X.org");
    EXPECT_EQ(caps.versionString, "OpenGL ES-CM 1.1 Mesa 22.3.6");
    EXPECT_EQ(caps.fullVersionString, caps.versionString);
    // The whole log is compared, so the order of the lines, the padding after the colons and the
    // final newline all count.
    EXPECT_EQ(run.log, "Renderer: llvmpipe (LLVM 15.0.6, 256 bits)\nVendor:   Mesa/X.org\nVersion:  OpenGL ES-CM 1.1 Mesa 22.3.6\n"
                       "GL_EXT_texture_filter_anisotropic GL_OES_texture_npot\n");
    EXPECT_EQ(caps.vendorID, 0u);
    EXPECT_EQ(caps.rendererID, 0u);
    EXPECT_EQ(caps.videoMemoryMB, 24.0f);
    EXPECT_EQ(caps.shaderCaps, 6);
    EXPECT_EQ(caps.maxLights, 8);
    EXPECT_EQ(caps.maxTexImageUnits, 0);
    EXPECT_EQ(caps.maxTexCoords, 2);
    EXPECT_EQ(caps.maxTexUnits, 8);
    EXPECT_EQ(caps.maxTextureSize, 16384);
    EXPECT_EQ(caps.maxCubeMapSize, 0);
    EXPECT_EQ(caps.maxRenderTextureSize, 16384);
    EXPECT_TRUE(caps.hasAnisoFilter);
    EXPECT_EQ(caps.maxAnisoLevel, 16);
    // 2 comes from GL_OES_texture_npot standing alone; the table in ExtensionsSwitchTheirFeatures
    // expects 1 when GL_IMG_texture_npot is there too, and 0 without extensions.
    EXPECT_EQ(caps.npotRT, 2);
    EXPECT_TRUE(caps.hasMultitexture && caps.hasBlendSquare && caps.hasEdgeClamp && caps.hasProjectedTextures && caps.hasRenderToTexture);
    EXPECT_FALSE(caps.hasMultiSample || caps.hasSeparateAlphaBlend || caps.hasS3TCCompression || caps.hasAutoMipMapGeneration ||
                 caps.hasVertexPrograms || caps.hasFragmentPrograms || caps.hasCubeMaps || caps.has3DTextures);
    EXPECT_FALSE(caps.hasRenderToCubemap || caps.hasPackedDepthStencil || caps.hasTwoSidedStencil || caps.hasNativeLightmapDecode ||
                 caps.hasNativeDepthTexture || caps.hasStencilInDepthTexture || caps.hasNativeShadowMap || caps.usesBGRAVertexColors);
    for (int format : {kTexFormatARGB32, kTexFormatBGR24, kTexFormatAlpha16})
        EXPECT_FALSE(caps.supportsTextureFormat[format]) << format;
    for (int format : {kTexFormatAlpha8, kTexFormatARGB4444, kTexFormatRGB24, kTexFormatRGBA32, kTexFormatRGB565})
        EXPECT_TRUE(caps.supportsTextureFormat[format]) << format;
    EXPECT_TRUE(caps.supportsRenderTextureFormat[kRTFormatARGB32]);
    for (int format : {kRTFormatDepth, kRTFormatARGBHalf, kRTFormatShadowMap})
        EXPECT_FALSE(caps.supportsRenderTextureFormat[format]) << format;
}

TEST(GLES11Caps, WithoutAContextTheStringsAndLimitsTakeTheirDefaults)
{
    ScriptedGLESDriver driver;
    // A driver without strings stands for a missing context. The run must still finish, with
    // fallback names, a logged failure for the extensions and modest limits.
    driver.noStrings = true;
    const GLES11CapsRun run = RunGLES11Caps(driver);
    EXPECT_EQ(run.caps.rendererString, "OpenGLES");
    EXPECT_EQ(run.caps.vendorString, "POWERVR");
    EXPECT_EQ(run.caps.versionString, "MBXlite");
    EXPECT_NE(run.log.find("glGetString(GL_EXTENSIONS) - failure\n"), std::string::npos);
    EXPECT_EQ(run.caps.maxTexUnits, 2);
    EXPECT_EQ(run.caps.maxTextureSize, 1024);
    EXPECT_EQ(run.caps.maxRenderTextureSize, 1024);
    EXPECT_EQ(run.caps.npotRT, 0);
    EXPECT_FALSE(run.caps.supportsTextureFormat[kTexFormatDXT1]);
}

TEST(GLES11Caps, TextureUnitsAreClampedToSixteen)
{
    ScriptedGLESDriver driver = MesaLikeProfile("");
    // One doubling above the cap, so 32 has to come back as 16; the profile's own 8 passes
    // unchanged in the first test.
    driver.integers[GL_MAX_TEXTURE_UNITS] = 32;
    EXPECT_EQ(RunGLES11Caps(driver).caps.maxTexUnits, 16);
}

TEST(GLES11Caps, ExtensionsSwitchTheirFeatures)
{
    // One profile variation and the predicate its capabilities must meet. std::function lets
    // lambdas with and without captures share the table.
    struct Case
    {
        const char* extensions;
        const char* renderer;
        std::function<bool(const GraphicsCapabilities&)> check;
    };
    // True when each format in on is supported and none in off is; formats in neither list are not
    // looked at. The numbers index supportsTextureFormat, and the cases tie 10 to 12 to S3TC, 30
    // to 33 to PVRTC, 34 to ETC1, and 35 and 36 to ATC.
    auto formats = [](const GraphicsCapabilities& c, std::initializer_list<int> on, std::initializer_list<int> off) {
        for (int f : on)
            if (!c.supportsTextureFormat[f])
                return false;
        for (int f : off)
            if (c.supportsTextureFormat[f])
                return false;
        return true;
    };
    // Some rows test what must not happen. GL_OES_depth24X only begins like GL_OES_depth24, so it
    // must not switch on hasDepth24: names have to match whole. GL_OES_packed_depth_stencil leaves
    // its capability off even when listed. With GL_IMG_texture_npot present the result is 1,
    // although GL_OES_texture_npot alone gives 2. The PowerVR row has a scripted anisotropy limit
    // of 16 but no extension, so the level stays 1.
    const Case cases[] = {
        {"", "X", [&](const GraphicsCapabilities& c) { return formats(c, {}, {10, 11, 12, 30, 31, 32, 33, 34, 35, 36}) && c.npotRT == 0; }},
        // Mesa's OpenGL ES 1.1 context: DXT1 only, the others through the decompression fallback.
        {"GL_EXT_texture_compression_dxt1 GL_ANGLE_texture_compression_dxt5", "X",
         [&](const GraphicsCapabilities& c) { return formats(c, {10}, {11, 12}); }},
        {"GL_EXT_texture_compression_s3tc", "X", [&](const GraphicsCapabilities& c) { return formats(c, {10, 11, 12}, {34}); }},
        {"GL_IMG_texture_compression_pvrtc", "X", [&](const GraphicsCapabilities& c) { return formats(c, {30, 31, 32, 33}, {10}); }},
        {"GL_OES_compressed_ETC1_RGB8_texture", "X", [&](const GraphicsCapabilities& c) { return formats(c, {34}, {35}); }},
        {"GL_ATI_texture_compression_atitc", "X", [&](const GraphicsCapabilities& c) { return formats(c, {35, 36}, {34}); }},
        {"GL_AMD_compressed_ATC_texture", "X", [&](const GraphicsCapabilities& c) { return formats(c, {35, 36}, {}); }},
        {"GL_APPLE_texture_2D_limited_npot", "X", [](const GraphicsCapabilities& c) { return c.npotRT == 1; }},
        {"GL_IMG_texture_npot GL_OES_texture_npot", "X", [](const GraphicsCapabilities& c) { return c.npotRT == 1; }},
        {"GL_ARB_texture_non_power_of_two", "X", [](const GraphicsCapabilities& c) { return c.npotRT == 2; }},
        {"GL_EXT_texture_lod_bias GL_APPLE_texture_max_level", "X", [](const GraphicsCapabilities& c) { return c.hasMipLevelBias && c.hasMipMaxLevel; }},
        {"GL_OES_vertex_array_object GL_OES_depth24", "X", [](const GraphicsCapabilities& c) { return c.hasVertexArrayObject && c.hasDepth24; }},
        {"GL_OES_depth24X GL_OES_packed_depth_stencil", "X",
         [](const GraphicsCapabilities& c) { return !c.hasDepth24 && !c.hasPackedDepthStencil && !c.hasTwoSidedStencil; }},
        {"", "PowerVR MBX", [](const GraphicsCapabilities& c) { return c.isPowerVR && !c.hasAnisoFilter && c.maxAnisoLevel == 1; }},
        {"", "llvmpipe", [](const GraphicsCapabilities& c) { return !c.isPowerVR; }},
    };
    for (const Case& c : cases)
    {
        // Each case starts from a fresh profile, so no extension or renderer carries over from the
        // row before.
        ScriptedGLESDriver driver = MesaLikeProfile(c.extensions);
        driver.renderer = c.renderer;
        EXPECT_TRUE(c.check(RunGLES11Caps(driver).caps)) << "'" << c.extensions << "' on " << c.renderer;
    }
}

TEST(GLES11Caps, RenderTextureFormatsAreProbedThroughTheFramebufferExtension)
{
    // The scripted status answers every framebuffer check of a run, so the three formats are
    // accepted together or refused together.
    for (GLenum status : {GLenum(GL_FRAMEBUFFER_COMPLETE), GLenum(GL_FRAMEBUFFER_UNSUPPORTED)})
    {
        ScriptedGLESDriver driver = MesaLikeProfile("");
        driver.framebufferStatus = status;
        const GLES11CapsRun run = RunGLES11Caps(driver);
        const bool complete = status == GL_FRAMEBUFFER_COMPLETE;
        for (int format : {kRTFormatRGB565, kRTFormatARGB4444, kRTFormatARGB1555})
            EXPECT_EQ(run.caps.supportsRenderTextureFormat[format], complete) << format;
        // One check per format with either status: a refused format does not end the probing of
        // those after it.
        EXPECT_EQ(CallCount(run.calls, "glCheckFramebufferStatusOES"), 3);
        // The probe makes its framebuffer, depth renderbuffer and texture once and deletes them;
        // nothing of OpenGL ES 2.0 is called.
        for (const char* call : {"glGenFramebuffersOES", "glDeleteFramebuffersOES", "glGenRenderbuffersOES", "glDeleteRenderbuffersOES",
                                 "glGenTextures", "glDeleteTextures"})
            EXPECT_EQ(CallCount(run.calls, call), 1) << call;
        for (const char* call : {"glGenFramebuffers", "glCheckFramebufferStatus", "glRenderbufferStorage"})
            EXPECT_EQ(CallCount(run.calls, call), 0) << call;
    }
}

TEST(GLES11Caps, WithoutTheFramebufferEntriesThereAreNoRenderTextures)
{
    RecordingGLES gl(MesaLikeProfile(""));
    // Has to come after the recorder is made, since that fills gGLES. RunGLES11Caps makes its own
    // recorder and leaves no moment to take an entry out, so its steps are repeated here.
    gGLES.glGenFramebuffersOES = nullptr;
    GraphicsCapabilities caps;
    ResetGLESExtensionCache();
    CaptureGLESLog([&] { InitGLESCaps(caps); });
    ResetGLESExtensionCache();
    EXPECT_FALSE(caps.hasRenderToTexture);
    EXPECT_FALSE(caps.supportsRenderTextureFormat[kRTFormatRGB565]);
    // With the entry gone the probe must not start at all, so not even a status check is recorded.
    EXPECT_EQ(gl.Count("glCheckFramebufferStatusOES"), 0);
}

TEST(GLES11DeviceCreation, IsRefusedWhenAnEntryTheDeviceCallsIsMissing)
{
    // One entry from EGL and two from OpenGL ES, so the check has to cover both libraries.
    for (const char* name : {"eglCreateContext", "glBindTexture", "glClientActiveTexture"})
    {
        // A new recorder for each name fills the table again, so exactly one entry is missing at a
        // time and the log can name it alone.
        RecordingGLES gl;
        // Entries are reached by index, so the name is looked up first; a name that matches
        // nothing would leave the table complete.
        for (int i = 0; i < kGLESEntryPointCount; ++i)
            if (std::string(GetGLESEntryPointName(i)) == name)
                SetGLESEntryPoint(gGLES, i, nullptr);
        GfxDevice* device = nullptr;
        const std::string log = CaptureGLESLog([&] { device = CreateGfxDeviceGLES(); });
        EXPECT_EQ(device, nullptr);
        EXPECT_EQ(log, std::string("OpenGL ES 1.1: the OpenGL ES and EGL libraries lack ") + name + "\n");
        // The refusal has to come before EGL is touched, so no display has been asked for when
        // creation gives up.
        EXPECT_EQ(gl.Count("eglGetDisplay"), 0);
    }
}
