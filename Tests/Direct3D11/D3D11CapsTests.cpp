/*
 * Checks the capability values, log lines and failure paths of creating the Direct3D 11 device
 * against a scripted runtime registered as a library. A D3D11AdapterProfile describes the adapter,
 * StartDevice brings a device up on it, and the tests then read gGraphicsCaps, the printed log and
 * the recorded creation arguments. The caps, the registered library and the parsed command line
 * are process-wide state, so a test that needs a second device destroys the first one and then
 * unregisters its library. The last tests skip StartDevice and call CreateGfxDeviceD3D11 or
 * InitializeGfxDevice themselves, to see what happens when a step fails.
 */
#include "Tests/Direct3D11/D3D11TestSupport.h"

namespace
{
// Parses a player command line; the argument strings live for the process, as the argument
// store needs.
void D3D11CapsParseCommandLine(const std::vector<std::string>& args)
{
    // Growing the outer vectors moves the inner ones, which keep their heap blocks, so pointers
    // handed to the parser by an earlier call stay valid after later calls.
    static std::vector<std::vector<std::string>> kept;
    static std::vector<std::vector<const char*>> pointers;
    kept.push_back(args);
    // The program name takes slot 0, as in argv. It goes in before any c_str() is taken, because
    // inserting at the front shifts the strings and would leave earlier pointers stale.
    kept.back().insert(kept.back().begin(), "/games/Player");
    pointers.emplace_back();
    for (const std::string& arg : kept.back())
        pointers.back().push_back(arg.c_str());
    // One test parses two command lines, so the options are reset before the new ones are read.
    ResetPlayerCommandLineOptions();
    ParsePlayerCommandLine(int(pointers.back().size()), pointers.back().data());
}
}

// What each feature level gives: the level index, the limits and the version string.
TEST_F(D3D11Test, FeatureLevelsSetShaderLevelAnisotropyAndTextureSizes)
{
    struct Case
    {
        D3D_FEATURE_LEVEL level;
        int index;
        int shaderLevel;
        int aniso;
        int textureSize;
        const char* version;
    };
    const Case cases[] = {
        {D3D_FEATURE_LEVEL_9_1, 0, 20, 2, 2048, "Direct3D 11.0 [level 9.1 TODO.dll]"},
        {D3D_FEATURE_LEVEL_9_2, 1, 20, 16, 2048, "Direct3D 11.0 [level 9.2 TODO.dll]"},
        {D3D_FEATURE_LEVEL_9_3, 2, 30, 16, 4096, "Direct3D 11.0 [level 9.3 TODO.dll]"},
        {D3D_FEATURE_LEVEL_10_0, 3, 30, 16, 8192, "Direct3D 11.0 [level 10.0 TODO.dll]"},
        {D3D_FEATURE_LEVEL_10_1, 4, 30, 16, 8192, "Direct3D 11.0 [level 10.1 TODO.dll]"},
        {D3D_FEATURE_LEVEL_11_0, 5, 30, 16, 16384, "Direct3D 11.0 [level 11.0 TODO.dll]"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.version);
        EXPECT_EQ(GetD3D11FeatureLevelIndex(c.level), c.index);
        // Only the feature level differs from the level 11 profile, so a changed limit comes from
        // the level and not from the adapter's other data.
        D3D11AdapterProfile profile = D3D11AdapterProfile::FeatureLevel11();
        profile.featureLevel = c.level;
        StartDevice(profile);
        EXPECT_EQ(gGraphicsCaps.shaderCaps, c.shaderLevel);
        EXPECT_EQ(gGraphicsCaps.maxAnisoLevel, c.aniso);
        EXPECT_EQ(gGraphicsCaps.maxTextureSize, c.textureSize);
        EXPECT_EQ(gGraphicsCaps.maxRenderTextureSize, c.textureSize);
        EXPECT_EQ(gGraphicsCaps.fullVersionString, c.version);
        // The device goes before the library it was created from, and both go before the next
        // round registers another profile.
        DestroyGfxDevice();
        UnregisterRecordingD3D11Library();
    }
    // Levels outside the table count as the lowest.
    EXPECT_EQ(GetD3D11FeatureLevelIndex(0x9000), 0);
    // The known levels run from 0x9100 (9_1) to 0xB000 (11_0). 0x9000 lies below them and 0xC000
    // above, and the higher one also gives index 0 instead of being clamped to 5.
    EXPECT_EQ(GetD3D11FeatureLevelIndex(0xC000), 0);
}

TEST_F(D3D11Test, TheAdapterNamesTheRendererAndVendorAndTheCapsAreLogged)
{
    D3D11AdapterProfile profile = D3D11AdapterProfile::FeatureLevel10();
    StartDevice(profile);
    EXPECT_EQ(gGraphicsCaps.rendererString, "Scripted Feature Level 10 Adapter");
    EXPECT_EQ(gGraphicsCaps.vendorString, "ATI");
    EXPECT_EQ(gGraphicsCaps.driverString, "TODO.dll");
    EXPECT_EQ(gGraphicsCaps.versionString, "TODO.dll");
    EXPECT_EQ(gGraphicsCaps.videoMemoryMB, 512.0f);
    // The vendor and device IDs are not taken from the adapter.
    EXPECT_EQ(gGraphicsCaps.vendorID, 0u);
    EXPECT_EQ(gGraphicsCaps.rendererID, 0u);
    EXPECT_EQ(m_Printed, "Direct3D:\n"
                         "    Version:  Direct3D 11.0 [level 10.0 TODO.dll]\n"
                         "    Renderer: Scripted Feature Level 10 Adapter\n"
                         "    Vendor:   ATI\n"
                         "    VRAM:     512 MB\n");
    DestroyGfxDevice();
    UnregisterRecordingD3D11Library();

    // A vendor ID without a known name is printed in lower-case hexadecimal.
    profile.vendorId = 0xABCD;
    profile.description = L"Gr\u00e4fik";
    // 3 << 20 is 3,145,728 bytes. The extra 12,345 are less than a megabyte of 1,048,576, so the
    // caps report 3.0 and not a fraction.
    profile.dedicatedVideoMemory = (uint64_t(3) << 20) + 12345; // whole megabytes only
    StartDevice(profile);
    EXPECT_EQ(gGraphicsCaps.vendorString, "Unknown (ID=abcd)");
    // The wide description arrives as UTF-8, where U+00E4 becomes C3 A4. The literal is split
    // because "f" is a hex digit and would otherwise be read as part of the \xa4 escape.
    EXPECT_EQ(gGraphicsCaps.rendererString, "Gr\xc3\xa4" "fik");
    EXPECT_EQ(gGraphicsCaps.videoMemoryMB, 3.0f);
}

TEST_F(D3D11Test, CapabilitiesClaimTheFormatsAndFeaturesOfTheDevice)
{
    // The lowest level is used here, so the flags expected below do not depend on a high feature
    // level.
    StartDevice(D3D11AdapterProfile::FeatureLevel9_1());
    const GraphicsCapabilities& caps = gGraphicsCaps;
    for (int format = 0; format <= 12; ++format)
        EXPECT_TRUE(caps.supportsTextureFormat[format]) << format;
    EXPECT_TRUE(caps.supportsRenderTextureFormat[kRTFormatARGB32]);
    EXPECT_TRUE(caps.supportsRenderTextureFormat[kRTFormatDepth]);
    EXPECT_TRUE(caps.supportsRenderTextureFormat[kRTFormatARGBHalf]);
    EXPECT_FALSE(caps.supportsRenderTextureFormat[kRTFormatShadowMap]);
    // The others keep their defaults.
    const GraphicsCapabilities defaults;
    // Comparing with a freshly constructed object keeps this check right when a default changes.
    for (int format = kRTFormatRGB565; format < kRTFormatCount; ++format)
        EXPECT_EQ(caps.supportsRenderTextureFormat[format], defaults.supportsRenderTextureFormat[format]) << format;

    EXPECT_EQ(caps.maxCubeMapSize, 2048);
    EXPECT_EQ(caps.maxLights, 8);
    EXPECT_EQ(caps.maxTexUnits, 8);
    EXPECT_EQ(caps.maxTexImageUnits, 8);
    EXPECT_EQ(caps.maxTexCoords, 8);
    EXPECT_EQ(caps.npotRT, 2);
    EXPECT_FALSE(caps.hasFixedFunction);
    EXPECT_FALSE(caps.hasNativeLightmapDecode);
    EXPECT_FALSE(caps.hasVertexTextures);
    // A failure prints the position in this array: 0 is hasVertexPrograms, 4 is has3DTextures and
    // 21, the last, is usesBGRAVertexColors.
    const bool flags[] = {caps.hasVertexPrograms, caps.hasFragmentPrograms, caps.hasMultiSample, caps.hasCubeMaps, caps.has3DTextures,
                          caps.hasMultitexture, caps.hasProjectedTextures, caps.hasAnisoFilter, caps.hasMipLevelBias, caps.hasS3TCCompression,
                          caps.hasEdgeClamp, caps.hasBlendSquare, caps.hasSeparateAlphaBlend, caps.hasAutoMipMapGeneration,
                          caps.hasRenderToTexture, caps.hasRenderToCubemap, caps.hasPackedDepthStencil, caps.hasNativeDepthTexture,
                          caps.hasStencilInDepthTexture, caps.hasNativeShadowMap, caps.hasTwoSidedStencil, caps.usesBGRAVertexColors};
    for (size_t i = 0; i < std::size(flags); ++i)
        EXPECT_TRUE(flags[i]) << i;

    // The device's conventions.
    EXPECT_EQ(m_Device->GetRenderer(), 2);
    EXPECT_FALSE(m_Device->UsesOpenGLTextureCoords());
    EXPECT_FALSE(m_Device->UsesHalfTexelOffset());
    EXPECT_EQ(m_Device->GetMaxBufferedFrames(), -1);
}

// The runtime is loaded with the default adapter, hardware driver, single-threaded flag, no
// level list and SDK version 7; each failure logs its line and leaves nothing behind.
TEST_F(D3D11Test, LoadingTheRuntimeAsksForTheDefaultDeviceAndReportsEachFailure)
{
    StartDevice();
    const RecordingD3D11Creation& creation = GetLastRecordingD3D11Creation();
    EXPECT_EQ(creation.driverType, 1);
    EXPECT_EQ(creation.flags, 1u);
    EXPECT_EQ(creation.sdkVersion, 7u);
    EXPECT_FALSE(creation.adapterGiven);
    EXPECT_FALSE(creation.levelsGiven);
    EXPECT_FALSE(creation.levelOutGiven);
    DestroyGfxDevice();
    UnregisterRecordingD3D11Library();

    {
        // Nothing is registered under the library's name at this point, so loading itself fails.
        PrintedLog log;
        EXPECT_EQ(CreateGfxDeviceD3D11(), nullptr);
        EXPECT_EQ(log.Finish(), "d3d: no D3D11 installed\n");
    }
    {
        // The library is found now, but its lookup answers null for any symbol, which moves the
        // failure one step on.
        RegisterVirtualLibrary("d3d11.dll", [](const char*, void*) -> void* { return nullptr; }, nullptr);
        PrintedLog log;
        EXPECT_EQ(CreateGfxDeviceD3D11(), nullptr);
        EXPECT_EQ(log.Finish(), "d3d: D3D11CreateDevice not found\n");
        UnregisterVirtualLibrary("d3d11.dll");
    }
    {
        RegisterRecordingD3D11Library(D3D11AdapterProfile::FeatureLevel11());
        FailNextRecordingD3D11DeviceCreation(E_FAIL);
        PrintedLog log;
        EXPECT_EQ(CreateGfxDeviceD3D11(), nullptr);
        EXPECT_EQ(log.Finish(), "d3d: no d3d11 available\n");
        // A failed creation must leave both globals null, or later code would take them for a live
        // device.
        EXPECT_EQ(GetD3D11Device(), nullptr);
        EXPECT_EQ(GetD3D11Context(), nullptr);
    }
}

// "-force-d3d11" makes the Direct3D 11 device when the runtime is there; when its device cannot
// be made, creation goes on to Direct3D 9.
TEST_F(D3D11Test, ForceD3D11ChoosesTheDeviceWhenTheRuntimeIsRegistered)
{
    RegisterRecordingD3D11Library(D3D11AdapterProfile::FeatureLevel10());
    D3D11CapsParseCommandLine({"-force-d3d11"});
    {
        PrintedLog log;
        ASSERT_TRUE(InitializeGfxDevice());
        const std::string printed = log.Finish();
        // rfind with position 0 can match only at the start, so this is a prefix test. The adapter
        // lines that follow are left out of the comparison.
        EXPECT_EQ(printed.rfind("Forcing Direct3D 11 graphics device\nDirect3D:\n", 0), 0u) << printed;
    }
    EXPECT_EQ(GetGfxDevice().GetRenderer(), 2);
    // The screen manager's hook makes the swap chain for a resolution.
    D3DPresentRequest request;
    request.width = 16;
    request.height = 8;
    D3DPresentResult result;
    // 7 is a marker: reading 0 afterwards proves that the hook wrote the field.
    result.samples = 7;
    ASSERT_TRUE(GetD3DDisplayHooks().resetD3D11);
    EXPECT_TRUE(GetD3DDisplayHooks().resetD3D11(request, result));
    EXPECT_EQ(result.colorBytes, 4);
    EXPECT_EQ(result.frontBytes, 4);
    EXPECT_EQ(result.depthBytes, 4);
    EXPECT_EQ(result.samples, 0);
    EXPECT_NE(GetD3D11SwapChain(), nullptr);
    ShutdownGfxDevice();
    // The hook exists only while the Direct3D 11 device does, so callers have to test it before
    // the call.
    EXPECT_FALSE(GetD3DDisplayHooks().resetD3D11);

    // The runtime registered at the top is still there after the shutdown, which is why the log
    // below says "no d3d11 available" and not "no D3D11 installed".
    FailNextRecordingD3D11DeviceCreation(E_FAIL);
    D3D11CapsParseCommandLine({"-force-d3d11"});
    PrintedLog log;
    InitializeGfxDevice();
    const std::string printed = log.Finish();
    EXPECT_EQ(printed.rfind("Forcing Direct3D 11 graphics device\n"
                            "d3d: no d3d11 available\n"
                            "d3d: no D3D9 installed\n", 0), 0u) << printed;
    // What creation ends with after Direct3D 9 fails is left open; it just must not be the
    // Direct3D 11 renderer, number 2.
    EXPECT_TRUE(!IsGfxDevicePresent() || GetGfxDevice().GetRenderer() != 2);
    ShutdownGfxDevice();
}
