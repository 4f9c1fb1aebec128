// Capabilities, adapters, modes and device creation on scripted adapters.
#include <unistd.h>

#include <string>

#include "PlatformDependent/Win/FatalError.h"
#include "Tests/Direct3D9/D3D9TestSupport.h"

namespace
{
// Adds a teardown for tests that load the runtime and create a device directly. The device is
// released before the library that made it is unloaded, and the base class finishes last. Several
// tests have already unloaded by then, so both calls must cope with nothing being left.
class D3D9CapsTest : public D3D9Test
{
protected:
    void TearDown() override
    {
        CleanupD3DDevice();
        UnloadD3D9();
        D3D9Test::TearDown();
    }
};

// Packs four 16-bit parts into one number, product in the top bits and build in the lowest. Packed
// versions therefore compare in the usual order: build 9148 is exactly one above build 9147. A
// part that is negative or above 65535 would spill into its neighbours.
uint64_t DriverVersion(int product, int version, int sub, int build)
{
    return (uint64_t(product) << 48) | (uint64_t(version) << 32) | (uint64_t(sub) << 16) | uint64_t(build);
}
}

TEST_F(D3D9CapsTest, IdentificationNamesTheVendorAndTheReferenceRasterizer)
{
    D3D9AdapterProfile unknown = D3D9AdapterProfile::ShaderModel3();
    // An id without a known vendor name, so the vendor string falls back to the id in hexadecimal.
    unknown.vendorId = 0x1234;
    {
        PrintedD3D9Log log;
        ASSERT_TRUE(LoadOnly(unknown));
        EXPECT_EQ(gGraphicsCaps.vendorString, "Unknown (ID=1234)");
        EXPECT_EQ(gGraphicsCaps.rendererString, unknown.description);
        EXPECT_EQ(gGraphicsCaps.fullVersionString, "Direct3D 9.0c [scripted.dll 6.14.11.8000]");
        EXPECT_EQ(log.Count("    VRAM:     256 MB (via DXGI)\n"), 1);
    }
    // The runtime has to be unloaded before it can be loaded again as the reference device.
    UnloadD3D9();
    PrintedD3D9Log log;
    ASSERT_TRUE(LoadOnly(D3D9AdapterProfile::ShaderModel3(), true));
    // A result of 0 from rfind with position 0 means the string starts with this prefix; what
    // follows it is left open.
    EXPECT_EQ(gGraphicsCaps.rendererString.rfind("REF on ", 0), 0u);
    EXPECT_EQ(gGraphicsCaps.vendorString, "NVIDIA");
    // The reference device reports 128 MB with no source named, whereas the hardware load above
    // reported 256 MB via DXGI.
    EXPECT_EQ(log.Count("    VRAM:     128 MB (via )\n"), 1);
}

TEST_F(D3D9CapsTest, ShaderLevelFollowsTheAdapterGeneration)
{
    // One scripted adapter and the shader level expected from it.
    struct Case
    {
        DWORD pixelShader;
        int textures;
        DWORD textureCaps;
        int level;
    };
    const DWORD full = D3DPTEXTURECAPS_PROJECTED | D3DPTEXTURECAPS_CUBEMAP | D3DPTEXTURECAPS_VOLUMEMAP | D3DPTEXTURECAPS_MIPMAP;
    // The low word of a pixel shader version is major and minor, so 0xFFFF0104 is 1.4. The first
    // three rows let the version decide: 2.0 gives 20, 3.0 gives 30 and 1.4 gives 10. The others
    // remove a feature, which then outweighs the version: 1.4 without volume maps drops to 7, 2.0
    // without cube maps to 6, and 2.0 with a single texture stage to 5.
    const Case cases[] = {
        {0xFFFF0200, 8, full, 20},
        {0xFFFF0300, 8, full, 30},
        {0xFFFF0104, 8, full, 10},
        {0xFFFF0104, 8, full & ~D3DPTEXTURECAPS_VOLUMEMAP, 7},
        {0xFFFF0200, 8, full & ~D3DPTEXTURECAPS_CUBEMAP, 6},
        {0xFFFF0200, 1, full, 5},
    };
    for (const Case& c : cases)
    {
        D3D9AdapterProfile p = D3D9AdapterProfile::ShaderModel3();
        // An unknown vendor keeps driver workarounds for particular vendors out of the result.
        p.vendorId = 0x1234;
        p.caps.PixelShaderVersion = c.pixelShader;
        p.caps.MaxSimultaneousTextures = DWORD(c.textures);
        p.caps.TextureCaps = c.textureCaps;
        ASSERT_TRUE(LoadOnly(p));
        EXPECT_EQ(gGraphicsCaps.shaderCaps, c.level) << std::hex << c.pixelShader << " textures " << c.textures;
        UnloadD3D9();
    }
}

TEST_F(D3D9CapsTest, DriverWorkaroundsOfKnownVendors)
{
    // A profile with the messages and limits it must produce. Unused message slots are null, and
    // expectedCount repeats the number of filled ones as a check on the table itself.
    struct Case
    {
        D3D9AdapterProfile profile;
        const char* messages[3];
        int expectedCount;
        int maxTexture, maxRenderTexture;
        bool fullscreenAABroken;
    };
    D3D9AdapterProfile nv = D3D9AdapterProfile::ShaderModel2();
    nv.vendorId = 0x10DE;
    // Build 9147 is the last one that loses fullscreen anti-aliasing, and 9148 below is the first
    // that keeps it. The pair pins the boundary, so a changed comparison operator fails here.
    nv.driverVersion = DriverVersion(6, 14, 10, 9147);
    D3D9AdapterProfile nvNewer = nv;
    nvNewer.driverVersion = DriverVersion(6, 14, 10, 9148);
    D3D9AdapterProfile intel = D3D9AdapterProfile::FixedFunction();
    // With 64 MB the limits for small cards do not apply, so the 1024 and 512 sizes in the table
    // come from the vendor rules alone.
    intel.videoMemoryMB = 64;
    // The same kind of boundary: build 3750 still has render textures held to 512, while 3751 gets
    // 1024.
    intel.driverVersion = DriverVersion(6, 14, 10, 3750);
    D3D9AdapterProfile intelNewer = intel;
    intelNewer.driverVersion = DriverVersion(6, 14, 10, 3751);
    const Case cases[] = {
        {nv,
         {"D3D: disabling render to cubemap on pre-GeForce6\n", "D3D: disabling shadows on pre-GeForce6\n",
          "D3D: disabling fullscreen AA (buggy pre-GeForce6 driver)\n"},
         3, 2048, 2048, true},
        {nvNewer, {"D3D: disabling render to cubemap on pre-GeForce6\n", "D3D: disabling shadows on pre-GeForce6\n", nullptr}, 2, 2048, 2048, false},
        {intel, {"D3D: forcing max. texture size of 1024 on old Intel cards\n", "D3D: forcing max. render texture size of 512 on buggy Intel driver\n", nullptr},
         2, 1024, 512, false},
        {intelNewer, {"D3D: forcing max. texture size of 1024 on old Intel cards\n", nullptr, nullptr}, 1, 1024, 1024, false},
    };
    for (const Case& c : cases)
    {
        PrintedD3D9Log log;
        ASSERT_TRUE(LoadOnly(c.profile));
        int found = 0;
        for (const char* message : c.messages)
            if (message != nullptr)
            {
                EXPECT_EQ(log.Count(message), 1) << message;
                ++found;
            }
        EXPECT_EQ(found, c.expectedCount);
        // Only the start of the message is searched for, so this also proves its absence in the
        // rows that do not list it.
        EXPECT_EQ(log.Count("D3D: disabling fullscreen AA"), c.fullscreenAABroken ? 1 : 0);
        EXPECT_EQ(gGraphicsCaps.d3d.fullscreenAABroken, c.fullscreenAABroken);
        EXPECT_EQ(gGraphicsCaps.maxTextureSize, c.maxTexture);
        EXPECT_EQ(gGraphicsCaps.maxRenderTextureSize, c.maxRenderTexture);
        EXPECT_TRUE(gGraphicsCaps.d3d.tangentsPreventBatching);
        UnloadD3D9();
    }
}

TEST_F(D3D9CapsTest, VideoMemoryFloorsAndSmallCards)
{
    // reportedMB is what the adapter claims, expectedMB what the capabilities hold after any floor
    // has been applied.
    struct Case
    {
        D3D9AdapterProfile profile;
        int reportedMB;
        float expectedMB;
        const char* message;
        int maxTexture;
        bool renderTextures;
    };
    D3D9AdapterProfile sm2 = D3D9AdapterProfile::ShaderModel2();
    sm2.vendorId = 0x1234;
    D3D9AdapterProfile fixed = D3D9AdapterProfile::FixedFunction();
    fixed.vendorId = 0x1234;
    // Shader model 2 cards have a floor of 32 MB, so 24 becomes 32. The fixed-function card has a
    // floor of 8 MB, so 4 becomes 8 while 12 and 24 stay as reported. The size limits follow
    // memory too: at 12 MB and below render textures are turned off, and at 24 MB they remain but
    // are limited in size.
    const Case cases[] = {
        {sm2, 24, 32.0f, "D3D: VRAM amount suspiciously low (less than 32MB for PS2.0 card)\n", 2048, true},
        {fixed, 12, 12.0f, "D3D: forcing max. texture size of 1024, turning off render textures (16MB card)\n", 1024, false},
        {fixed, 4, 8.0f, "D3D: VRAM amount suspiciously low (less than 8MB)\n", 1024, false},
        {fixed, 24, 24.0f, "D3D: forcing max. texture size of 1024 and RT size of 512 (32MB card)\n", 1024, true},
    };
    for (const Case& c : cases)
    {
        D3D9AdapterProfile p = c.profile;
        p.videoMemoryMB = c.reportedMB;
        PrintedD3D9Log log;
        ASSERT_TRUE(LoadOnly(p));
        EXPECT_EQ(gGraphicsCaps.videoMemoryMB, c.expectedMB) << c.message;
        EXPECT_EQ(log.Count(c.message), 1) << c.message;
        EXPECT_EQ(gGraphicsCaps.maxTextureSize, c.maxTexture) << c.message;
        EXPECT_EQ(gGraphicsCaps.hasRenderToTexture, c.renderTextures) << c.message;
        UnloadD3D9();
    }
}

TEST_F(D3D9CapsTest, FormatsAndFeaturesComeFromTheRuntimesAnswers)
{
    ASSERT_TRUE(LoadOnly(D3D9AdapterProfile::ShaderModel3()));
    EXPECT_TRUE(gGraphicsCaps.hasS3TCCompression);
    EXPECT_TRUE(gGraphicsCaps.d3d.hasDepthFormatINTZ);
    EXPECT_TRUE(gGraphicsCaps.hasNativeDepthTexture);
    EXPECT_TRUE(gGraphicsCaps.hasVertexTextures);
    EXPECT_TRUE(gGraphicsCaps.usesBGRAVertexColors);
    EXPECT_EQ(gGraphicsCaps.d3d.defaultTextureFormat, kTexFormatARGB32);
    EXPECT_EQ(gGraphicsCaps.npotRT, 2);
    UnloadD3D9();

    // The second load starts after a capable adapter, so the false and zero results below also
    // show that nothing of the first adapter's capabilities lingers.
    ASSERT_TRUE(LoadOnly(D3D9AdapterProfile::FixedFunction()));
    EXPECT_FALSE(gGraphicsCaps.hasS3TCCompression);
    EXPECT_FALSE(gGraphicsCaps.supportsTextureFormat[kTexFormatDXT5]);
    // A8 is missing here but A8L8 is present, the combination in which alpha textures use the
    // two-channel format.
    EXPECT_FALSE(gGraphicsCaps.d3d.hasTextureFormatA8);
    EXPECT_TRUE(gGraphicsCaps.d3d.hasTextureFormatA8L8);
    EXPECT_FALSE(gGraphicsCaps.hasNativeDepthTexture);
    EXPECT_EQ(gGraphicsCaps.npotRT, 0);
    EXPECT_TRUE(gGraphicsCaps.d3d.fixedFunctionThroughVertexShaders);
}

TEST_F(D3D9CapsTest, ErrorStringsAndFormatSizes)
{
    // This number is D3DERR_DEVICELOST.
    EXPECT_STREQ(GetD3DErrorString(HRESULT(0x88760868u)), "device lost");
    EXPECT_STREQ(GetD3DErrorString(D3DERR_OUTOFVIDEOMEMORY), "out of VRAM");
    EXPECT_STREQ(GetD3DErrorString(HRESULT(0x8876ABCDu)), "unknown error, code 0x8876ABCD");
    // Block formats count bits per pixel over a 4x4 block: DXT5 stores 16 bytes, so 128 / 16 gives
    // 8, and DXT1 stores 8 bytes, which gives 4. The unknown and null formats take no memory and
    // count as 0.
    const std::pair<D3DFORMAT, int> bits[] = {{D3DFMT_UNKNOWN, 0}, {D3DFMT_NULL, 0},  {D3DFMT_X8R8G8B8, 32}, {D3DFMT_INTZ, 32},
                                               {D3DFMT_D16, 16},     {D3DFMT_DF16, 16}, {D3DFMT_DXT5, 8},      {D3DFMT_DXT1, 4},
                                               {D3DFMT_A16B16G16R16F, 64}, {D3DFMT_A32B32G32R32F, 128}};
    for (const auto& [format, expected] : bits)
        EXPECT_EQ(GetBitsPerPixelD3D(format), expected) << format;
    PrintedD3D9Log log;
    // An unrecognised format is assumed to take 32 bits and is logged in hexadecimal, where 12345
    // is 3039.
    EXPECT_EQ(GetBitsPerPixelD3D(D3DFORMAT(12345)), 32);
    EXPECT_EQ(log.Count("Unknown D3D format 3039"), 1);
    EXPECT_EQ(GetStencilBitsD3D(D3DFMT_D24S8), 8);
    EXPECT_EQ(GetStencilBitsD3D(D3DFMT_D16), 0);
}

TEST_F(D3D9CapsTest, AntiAliasingBudget)
{
    struct Case
    {
        float videoMB;
        int width, height, requested, expected;
    };
    // The request is an upper bound that memory can lower. At 1024x768, 256 MB allows all 8
    // samples but 96 MB only 4, and 64 MB at 1920x1200 allows none. Asking for 1 gives 0, since a
    // single sample is no anti-aliasing.
    const Case cases[] = {{64, 1920, 1200, 8, 0}, {256, 1024, 768, 8, 8}, {96, 1024, 768, 8, 4}, {256, 640, 480, 1, 0}};
    // No adapter is loaded in this test. The function reads the global capabilities, so they are
    // filled in by hand.
    gGraphicsCaps.hasMultiSample = true;
    for (const Case& c : cases)
    {
        gGraphicsCaps.videoMemoryMB = c.videoMB;
        EXPECT_EQ(ComputeMaxAntiAliasing(c.width, c.height, 4, 4, 4, c.requested), c.expected) << c.videoMB << " MB " << c.width;
    }
    // Memory still stands at the 256 MB of the last row, so the zero below can only come from this
    // flag.
    gGraphicsCaps.hasMultiSample = false;
    EXPECT_EQ(ComputeMaxAntiAliasing(640, 480, 4, 4, 4, 8), 0);
}

TEST_F(D3D9CapsTest, AdapterIndexAndPresentationChoice)
{
    // The player's device choice with the runtime present: an adapter index past the adapters
    // falls back to the first.
    Register({D3D9AdapterProfile::ShaderModel3()});
    const char* argv[] = {"/games/Player", "-force-d3d9", "-adapter", "5"};
    ParsePlayerCommandLine(4, argv);
    PrintedD3D9Log log;
    ASSERT_TRUE(InitializeGfxDevice());
    EXPECT_EQ(GetGfxDevice().GetRenderer(), kGfxDeviceD3D9);
    EXPECT_EQ(log.Count("D3D9 initialization failed"), 0);
    EXPECT_EQ(GetD3D9AdapterIndex(), 0u);

    // Windowed on an X8R8G8B8 desktop: the back buffer gets alpha.
    D3D9PresentChoice choice;
    // The arguments 1 and 4 ask for vertical sync and four samples, checked below as the
    // presentation interval and the multisample type.
    ASSERT_TRUE(InitializeD3D9Device(nullptr, 640, 480, 0, false, 1, 4, choice));
    const D3DPRESENT_PARAMETERS& pp = GetD3D9PresentParameters();
    EXPECT_EQ(pp.BackBufferFormat, D3DFMT_A8R8G8B8);
    EXPECT_EQ(pp.AutoDepthStencilFormat, D3DFMT_D24S8);
    EXPECT_EQ(pp.PresentationInterval, DWORD(D3DPRESENT_INTERVAL_ONE));
    EXPECT_EQ(int(pp.MultiSampleType), 4);
    EXPECT_EQ(choice.multiSample, 4);
    EXPECT_TRUE(pp.Windowed);
    // This pointer is used again after the second InitializeD3D9Device call, so that call must
    // reset the existing device and not replace it.
    RecordingDevice9* device = GetLastRecordingD3D9Device();
    ASSERT_NE(device, nullptr);
    // Without the FPU flag, Direct3D 9 may switch the x87 unit to single precision for the whole
    // calling thread.
    EXPECT_EQ(device->GetBehaviorFlags(), DWORD(D3DCREATE_FPU_PRESERVE | D3DCREATE_HARDWARE_VERTEXPROCESSING));
    EXPECT_EQ(device->GetRenderState(D3DRS_ZENABLE), 1);

    // A second call resets the device at the new size.
    ASSERT_TRUE(InitializeD3D9Device(nullptr, 800, 600, 0, false, 0, 0, choice));
    EXPECT_EQ(device->GetResetCount(), 1);
    EXPECT_EQ(GetD3D9PresentParameters().BackBufferWidth, 800u);
    EXPECT_EQ(GetD3D9PresentParameters().PresentationInterval, DWORD(D3DPRESENT_INTERVAL_IMMEDIATE));
    ShutdownGfxDevice();
}

TEST_F(D3D9CapsTest, DeviceCreationFailuresAreReported)
{
    D3D9AdapterProfile p = D3D9AdapterProfile::ShaderModel3();
    ASSERT_TRUE(LoadOnly(p));
    // Applies to one creation only, which is why the second attempt can succeed without any reset
    // in between.
    FailNextRecordingD3D9DeviceCreation(D3DERR_OUTOFVIDEOMEMORY);
    PrintedD3D9Log log;
    D3D9PresentChoice choice;
    EXPECT_FALSE(InitializeD3D9Device(nullptr, 640, 480, 0, false, 0, 0, choice));
    EXPECT_EQ(log.Count("d3d: failed to create device [out of VRAM]\n"), 1);
    EXPECT_EQ(GetD3DDevice(), nullptr);
    // The next attempt succeeds.
    EXPECT_TRUE(InitializeD3D9Device(nullptr, 640, 480, 0, false, 0, 0, choice));
    CleanupD3DDevice();

    // A runtime without modes is refused when it loads.
    UnloadD3D9();
    p.modes.clear();
    PrintedD3D9Log log2;
    EXPECT_FALSE(LoadOnly(p));
    EXPECT_EQ(log2.Count("d3d: no video modes available\n"), 1);
}

namespace
{
// A capable adapter that differs from the others only in its description, so the name alone
// decides which one is chosen.
D3D9AdapterProfile NamedAdapter(const char* description)
{
    D3D9AdapterProfile p = D3D9AdapterProfile::ShaderModel3();
    p.description = description;
    return p;
}

PlayerLogSetting LogToStdout()
{
    return kPlayerLogOff;
}
}

TEST_F(D3D9CapsTest, APerformanceAnalysisAdapterLastInTheListGetsTheDevice)
{
    // The analysis adapter counts only in last place, and then it also switches the device type to
    // reference. Listed first, it is simply the default adapter and stays a hardware device. In
    // the other rows the first adapter wins.
    const struct
    {
        std::vector<const char*> adapters;
        const char* chosen;
        D3DDEVTYPE type;
    } cases[] = {
        {{"Main", "Second"}, "Main", D3DDEVTYPE_HAL},
        {{"Main", "NVIDIA PerfHUD"}, "NVIDIA PerfHUD", D3DDEVTYPE_REF},
        {{"NVIDIA PerfHUD", "Second"}, "NVIDIA PerfHUD", D3DDEVTYPE_HAL},
        {{"Main"}, "Main", D3DDEVTYPE_HAL},
    };
    for (const auto& c : cases)
    {
        std::vector<D3D9AdapterProfile> adapters;
        for (const char* name : c.adapters)
            adapters.push_back(NamedAdapter(name));
        Register(adapters);
        // Hardware is requested in every row, so a reference type in the result comes from the
        // adapter choice.
        ASSERT_TRUE(LoadD3D9(D3DDEVTYPE_HAL));
        InitD3D9Caps(gGraphicsCaps);
        D3D9PresentChoice choice;
        ASSERT_TRUE(InitializeD3D9Device(nullptr, 64, 32, 0, false, 0, 0, choice)) << c.chosen;
        RecordingDevice9* device = GetLastRecordingD3D9Device();
        ASSERT_NE(device, nullptr);
        EXPECT_EQ(device->GetAdapter().description, c.chosen);
        EXPECT_EQ(device->GetDeviceType(), c.type) << c.chosen;
        CleanupD3DDevice();
        UnloadD3D9();
    }
}

TEST_F(D3D9CapsTest, AReferenceDeviceThatCannotBeMadeEndsThePlayer)
{
    // A hardware device that cannot be made is refused (DeviceCreationFailuresAreReported); a
    // reference or performance-analysis device ends the player with the start-up message.
    const struct
    {
        // The two rows reach a reference device by different routes: the first loads the runtime
        // as reference, the second loads it as hardware and gets there through the adapter listed
        // last.
        std::vector<const char*> adapters;
        bool reference;
    } cases[] = {{{"Main"}, true}, {{"Main", "NVIDIA PerfHUD"}, false}};
    for (const auto& c : cases)
    {
        // The block runs in a child process, and each way out has its own code: 2 if the runtime
        // did not load, 3 if InitializeD3D9Device returned, and the expected 1 if the player ended
        // itself. The matcher reads only standard error, so standard output is redirected there,
        // after a flush that keeps earlier buffered text out of the match.
        EXPECT_EXIT(
            {
                std::vector<D3D9AdapterProfile> adapters;
                for (const char* name : c.adapters)
                    adapters.push_back(NamedAdapter(name));
                Register(adapters);
                if (!LoadD3D9(c.reference ? D3DDEVTYPE_REF : D3DDEVTYPE_HAL))
                    std::_Exit(2);
                InitD3D9Caps(gGraphicsCaps);
                FailNextRecordingD3D9DeviceCreation(D3DERR_NOTAVAILABLE);
                SetSilentCrashes(true);
                SetPlayerLogSettingQuery(&LogToStdout);
                fflush(stdout);
                dup2(STDERR_FILENO, STDOUT_FILENO);
                D3D9PresentChoice choice;
                InitializeD3D9Device(nullptr, 64, 32, 0, false, 0, 0, choice);
                std::_Exit(3);
            },
            ::testing::ExitedWithCode(1),
            "failed to create device \\[queried technique not available\\](.|\n)*Reference Rasterizer was requested but is not "
            "available(.|\n)*REFRAST not available")
            << c.adapters.size();
    }
}
