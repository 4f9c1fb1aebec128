// Capability rules and driver workarounds against scripted driver profiles.
#include <gtest/gtest.h>

#include <cstdlib>

#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/opengl/GLCaps.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Tests/Core/CoreTestSupport.h"
#include "Tests/OpenGL/RecordingGL.h"

namespace
{
// RunCaps installs this as the log-setting query. The tests then search captured stdout for driver
// messages, so they depend on log text reaching stdout under this setting.
PlayerLogSetting LogToStdout()
{
    return kPlayerLogOff;
}

// Names are separated by single spaces, as GL reports them. Each literal but the last ends in a
// space, because adjacent literals are joined and two names would otherwise fuse into one.
const char* kModernExtensions =
    "GL_ARB_multitexture GL_ARB_texture_cube_map GL_ARB_texture_env_dot3 GL_ARB_vertex_program GL_ARB_fragment_program "
    "GL_ARB_vertex_buffer_object GL_EXT_framebuffer_object GL_EXT_packed_depth_stencil GL_ARB_texture_non_power_of_two "
    "GL_EXT_texture_compression_s3tc GL_EXT_blend_func_separate GL_ARB_depth_texture GL_EXT_texture_filter_anisotropic";

// Builds a capable driver that differs only in its strings. It is returned by value, so a test can
// change one limit in its own copy and trace a different result to that change.
ScriptedGLDriver Profile(const char* vendor, const char* renderer, const char* version, const char* extensions = kModernExtensions)
{
    ScriptedGLDriver driver;
    driver.vendor = vendor;
    driver.renderer = renderer;
    driver.version = version;
    driver.extensions = extensions;
    // The 4 fixed-function units and the 16 image units differ on purpose: maxTexUnits is expected
    // to be 4, so it must come from the first.
    driver.integers = {{GL_MAX_LIGHTS, 8}, {GL_MAX_TEXTURE_SIZE, 4096}, {GL_MAX_CUBE_MAP_TEXTURE_SIZE, 2048},
                       {GL_MAX_TEXTURE_UNITS_ARB, 4}, {GL_MAX_TEXTURE_IMAGE_UNITS_ARB, 16}, {GL_MAX_TEXTURE_COORDS_ARB, 8},
                       {GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, 16}};
    // The 32 attributes lie above the 16 that the first test expects, which exercises the upper
    // bound on maxVertexProgramAttributes.
    driver.programLimits = {{GL_MAX_PROGRAM_NATIVE_INSTRUCTIONS_ARB, 2048}, {GL_MAX_PROGRAM_NATIVE_TEMPORARIES_ARB, 64},
                            {GL_MAX_PROGRAM_NATIVE_ALU_INSTRUCTIONS_ARB, 1024}, {GL_MAX_PROGRAM_NATIVE_TEX_INSTRUCTIONS_ARB, 1024},
                            {GL_MAX_PROGRAM_ATTRIBS_ARB, 32}};
    driver.compressedFormats = {GL_COMPRESSED_RGB_S3TC_DXT1_EXT, GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT};
    return driver;
}

struct CapsRun
{
    GraphicsCapabilities caps;
    std::string log;
};

// Runs the capability detection once against a scripted driver, starting from a new caps object.
// The log query is set and the capture started before InitGLCaps, so that its messages end up in
// run.log.
CapsRun RunCaps(const ScriptedGLDriver& driver)
{
    SetPlayerLogSettingQuery(&LogToStdout);
    CapsRun run;
    StdoutCapture capture;
    {
        // The inner block ends the life of the recording table before the output is collected, so
        // successive runs in one test never have two tables at once.
        RecordingGL gl(driver);
        InitGLCaps(run.caps);
    }
    run.log = capture.Finish();
    return run;
}

class GLCapsTest : public ::testing::Test
{
protected:
    // A variable inherited from the shell would switch the workarounds off and fail most profile
    // checks. TearDown clears it again for the test that sets it.
    void SetUp() override { unsetenv("KORVU_DISABLE_GRAPHICS_DRIVER_WORKAROUNDS"); }
    void TearDown() override { unsetenv("KORVU_DISABLE_GRAPHICS_DRIVER_WORKAROUNDS"); }
};
}

TEST(GLVersionParse, MajorAndFirstMinorDigit)
{
    int major = 0, minor = 0;
    // The result is major times ten plus minor: 1.5.0 gives 15, and 3 without a minor part counts
    // as 3.0 and gives 30.
    EXPECT_EQ(ParseGLVersion("1.5.0 NVIDIA 96.43", major, minor), 15);
    EXPECT_EQ(ParseGLVersion("2.1", major, minor), 21);
    EXPECT_EQ(ParseGLVersion("4.5 (Compatibility Profile) Mesa 22.3.6", major, minor), 45);
    EXPECT_EQ(ParseGLVersion("3", major, minor), 30);
    EXPECT_EQ(ParseGLVersion("", major, minor), 0);
}

TEST_F(GLCapsTest, FullFeaturedDriverGetsLevel30AndFewerFragmentInstructionsLevel20)
{
    CapsRun run = RunCaps(Profile("Vendor X", "Renderer X", "2.1.0"));
    EXPECT_EQ(run.caps.shaderCaps, 30);
    EXPECT_TRUE(run.caps.hasVBO);
    EXPECT_TRUE(run.caps.hasS3TCCompression);
    EXPECT_TRUE(run.caps.hasRenderToTexture);
    EXPECT_TRUE(run.caps.hasRenderToCubemap);
    EXPECT_TRUE(run.caps.depthRTNeedsColorBuffer);
    EXPECT_TRUE(run.caps.workaroundsEnabled);
    // The parsed number comes first and the driver's own string follows in brackets, so the two
    // can differ when a workaround lowers the version.
    EXPECT_EQ(run.caps.fullVersionString, "OpenGL 2.1 [2.1.0]");
    EXPECT_EQ(run.caps.maxTexUnits, 4);
    EXPECT_EQ(run.caps.maxVertexProgramAttributes, 16);
    EXPECT_NE(run.log.find("    Renderer: Renderer X\n"), std::string::npos);

    ScriptedGLDriver fewer = Profile("Vendor X", "Renderer X", "2.1.0");
    // Only the native instruction limit drops, from 2048 to 96, and that alone lowers the shader
    // level from 30 to 20.
    fewer.programLimits[GL_MAX_PROGRAM_NATIVE_INSTRUCTIONS_ARB] = 96;
    EXPECT_EQ(RunCaps(fewer).caps.shaderCaps, 20);

    // Both program extensions are still listed, yet the level falls to 6, so programs alone are
    // not enough for level 20.
    ScriptedGLDriver noDot3 = Profile("Vendor X", "Renderer X", "2.1.0",
                                      "GL_ARB_multitexture GL_ARB_texture_cube_map GL_ARB_vertex_program GL_ARB_fragment_program");
    EXPECT_EQ(RunCaps(noDot3).caps.shaderCaps, 6);
}

TEST_F(GLCapsTest, DriverProfilesGetTheirWorkarounds)
{
    struct Case
    {
        const char* vendor;
        const char* renderer;
        const char* version;
        const char* extensions;
        const char* message;
        // A plain function pointer, so the lambdas in the table cannot capture anything.
        bool (*check)(const GraphicsCapabilities&);
    };
    // Rows that expect a feature to be off still list its extension, such as the VBO one for the
    // Radeon 7000, so the workaround and not a missing name must clear it. The Radeon 9600 row
    // also checks that VBOs survive, which keeps the rule from growing too wide.
    const Case cases[] = {
        {"ATI Technologies Inc.", "ATI Radeon 9600 OpenGL Engine", "2.0.6000", kModernExtensions,
         "GL: disabling render-to-cubemap due to Radeon driver bugs\n", [](const GraphicsCapabilities& c) { return !c.hasRenderToCubemap && c.hasVBO; }},
        {"ATI Technologies Inc.", "RADEON 7000", "1.3.1000", "GL_ARB_multitexture GL_ARB_vertex_buffer_object",
         "GL: disabling VBOs due to Radeon driver bugs\n", [](const GraphicsCapabilities& c) { return !c.hasVBO; }},
        {"SiS", "Mirage Graphics", "1.4", kModernExtensions, "GL: SiS Mirage, broken OpenGL\n",
         [](const GraphicsCapabilities& c) { return c.brokenOpenGL; }},
        {"SiS", "Compatible VGA", "2.0", kModernExtensions, "GL: Wrong GL version reported, treating as GL 1.1\n",
         [](const GraphicsCapabilities& c) { return c.fullVersionString == "OpenGL 1.1 [2.0]" && !c.hasTwoSidedStencil; }},
        {"S3 Graphics", "S3 Savage4", "1.1", "GL_ARB_multitexture GL_EXT_framebuffer_object",
         "GL: Disabling fullscreen toggle due to S3 Savage crashes\n",
         [](const GraphicsCapabilities& c) { return c.disableFullscreenToggle && !c.hasRenderToTexture; }},
        {"Intel", "Intel 965/963 Graphics Media Accelerator", "1.5.0 - Build 4.14.10.3500", kModernExtensions,
         "GL: Disabling fullscreen and render textures due to old Intel driver\n",
         [](const GraphicsCapabilities& c) { return c.oldIntelDriver && !c.hasRenderToTexture; }},
        {"Intel", "Intel Q35", "2.0.0 - Build 8.15.10.2302", "GL_ARB_multitexture GL_ARB_vertex_program",
         "GL: Disabling software vertex programs\n", [](const GraphicsCapabilities& c) { return !c.hasVertexPrograms && !c.has3DTextures; }},
    };
    for (const Case& test : cases)
    {
        // All rows fail on the same lines, so the renderer is added to the failure message to tell
        // them apart.
        SCOPED_TRACE(test.renderer);
        CapsRun run = RunCaps(Profile(test.vendor, test.renderer, test.version, test.extensions));
        EXPECT_NE(run.log.find(test.message), std::string::npos) << run.log;
        EXPECT_TRUE(test.check(run.caps));
    }
}

TEST_F(GLCapsTest, NewIntelBuildNumberComparesIn64Bits)
{
    // 8.15.10.2302 combines to 8151002302, beyond 32 bits: not an old driver.
    CapsRun run = RunCaps(Profile("Intel", "Intel HD", "3.1.0 - Build 8.15.10.2302"));
    EXPECT_FALSE(run.caps.oldIntelDriver);
    // The text is part of the old-driver message in the profile table. If that message is
    // reworded, this search must change too, or it passes without proving anything.
    EXPECT_EQ(run.log.find("old Intel driver"), std::string::npos);
}

TEST_F(GLCapsTest, NvidiaDriverVersionComparesAllFourParts)
{
    // The caps are filled by hand and the rules called directly, because the driver version is
    // passed in through GLDriverInfo here.
    GraphicsCapabilities caps;
    caps.vendorString = "NVIDIA Corporation";
    caps.rendererString = "GeForce";
    caps.hasRenderToTexture = true;
    caps.hasFragmentPrograms = true;
    caps.videoMemoryMB = 256;
    // The old version has the larger last part, 3081 against 1, but the smaller second part, 13
    // against 14. The earlier parts must therefore outweigh the later ones.
    GLDriverInfo old{true, "nv4_disp", MakeGLDriverVersion(6, 13, 10, 3081)};
    GLDriverInfo fresh{true, "nv4_disp", MakeGLDriverVersion(6, 14, 10, 1)};
    RecordingGL gl(Profile("NVIDIA Corporation", "GeForce", "2.1"));
    ApplyGLDriverWorkarounds(caps, 21, old, 0);
    EXPECT_FALSE(caps.hasRenderToTexture);
    // The first call cleared the flag. Without this reset the second check would fail whatever the
    // new driver version did.
    caps.hasRenderToTexture = true;
    ApplyGLDriverWorkarounds(caps, 21, fresh, 0);
    EXPECT_TRUE(caps.hasRenderToTexture);
}

TEST_F(GLCapsTest, EnvironmentSwitchTurnsWorkaroundsOff)
{
    // The mixed case shows that the value is compared without regard to case.
    setenv("KORVU_DISABLE_GRAPHICS_DRIVER_WORKAROUNDS", "YeS", 1);
    CapsRun run = RunCaps(Profile("SiS", "Mirage Graphics", "1.4"));
    EXPECT_FALSE(run.caps.brokenOpenGL);
    EXPECT_FALSE(run.caps.workaroundsEnabled);
    // The first test expects this flag to be set for a vendor with no row of its own, so the
    // switch has to cover general workarounds as well as vendor rules.
    EXPECT_FALSE(run.caps.depthRTNeedsColorBuffer);
    EXPECT_NE(run.log.find("GL: disabling graphics workarounds\n"), std::string::npos);
    EXPECT_EQ(run.log.find("GL: SiS"), std::string::npos);
}
