/*
 * Fills the capability record in one pass over the current Direct3D 11 device. The adapter
 * description gives the renderer, vendor and memory size, while the feature level is turned into
 * an index that picks one column from each limit table. The remaining limits and feature flags are
 * constants, the same at every level. InitD3D11Caps reads the device through GetD3D11Device, so
 * LoadD3D11 has to succeed first for the values to describe real hardware; without a device the
 * identification stays blank and the lowest limits apply.
 */
#include "Runtime/GfxDevice/d3d11/D3D11Caps.h"

#include <cstdio>

#include "Platform/Windows/WideText.h"
#include "Runtime/GfxDevice/GpuVendorNames.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/d3d11/D3D11Context.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
// Per feature-level index.
const int kD3D11CapsShaderLevel[6] = {20, 20, 30, 30, 30, 30};
const int kD3D11CapsMaxAniso[6] = {2, 16, 16, 16, 16, 16};
// Edge length in texels, used for both plain textures and render textures.
const int kD3D11CapsMaxTextureSize[6] = {2048, 2048, 4096, 8192, 8192, 16384};

// The adapter's description; zeroed when the device has no DXGI adapter.
DXGI_ADAPTER_DESC ReadD3D11AdapterDesc(ID3D11Device* device)
{
    // Starting from zeros means a failed query yields an empty name, vendor ID 0 and 0 MB instead
    // of stray memory.
    DXGI_ADAPTER_DESC desc = {};
    IDXGIDevice* dxgiDevice = nullptr;
    IDXGIAdapter* adapter = nullptr;
    if (device != nullptr && SUCCEEDED(device->QueryInterface(IID_IDXGIDevice, reinterpret_cast<void**>(&dxgiDevice))) &&
        SUCCEEDED(dxgiDevice->GetAdapter(&adapter)))
        adapter->GetDesc(&desc);
    // The queries run in a chain that stops at the first failure, so either pointer may still be
    // null here.
    if (adapter != nullptr)
        adapter->Release();
    if (dxgiDevice != nullptr)
        dxgiDevice->Release();
    // The description array holds 128 characters; ending the last one keeps the text conversion
    // inside it.
    desc.Description[127] = 0;
    return desc;
}
}

// The result stays within 0 to 5, which keeps every table lookup in bounds. An unlisted level gets
// the most modest limits instead of failing.
int GetD3D11FeatureLevelIndex(int featureLevel)
{
    switch (featureLevel)
    {
    case D3D_FEATURE_LEVEL_9_2: return 1;
    case D3D_FEATURE_LEVEL_9_3: return 2;
    case D3D_FEATURE_LEVEL_10_0: return 3;
    case D3D_FEATURE_LEVEL_10_1: return 4;
    case D3D_FEATURE_LEVEL_11_0: return 5;
    default: return 0;
    }
}

void InitD3D11Caps(GraphicsCapabilities& caps)
{
    ID3D11Device* device = GetD3D11Device();
    const DXGI_ADAPTER_DESC desc = ReadD3D11AdapterDesc(device);

    std::string renderer = WideTextToUTF8Replacing(desc.Description);
    if (renderer.size() > 1024)
        renderer.resize(1024);
    caps.rendererString = renderer;
    // An ID without a known name is shown in hexadecimal, so 0x1234 becomes "Unknown (ID=1234)".
    if (const char* vendor = FindGpuVendorName(desc.VendorId))
        caps.vendorString = vendor;
    else
    {
        char text[64];
        std::snprintf(text, sizeof(text), "Unknown (ID=%x)", desc.VendorId);
        caps.vendorString = text;
    }
    caps.versionString = "TODO.dll";
    caps.driverString = "TODO.dll";

    // Level 0 stands for no device; it maps to index 0 and prints as level 0.0.
    const int level = device != nullptr ? int(device->GetFeatureLevel()) : 0;
    const int k = GetD3D11FeatureLevelIndex(level);
    char version[256];
    // The major version sits in bits 12 to 15 and the minor in bits 8 to 11: level 9.3 is 0x9300,
    // which gives 9 and 3. The driver string must already be set, as it is part of this text.
    std::snprintf(version, sizeof(version), "Direct3D 11.0 [level %i.%i %s]", (level >> 12) & 15, (level >> 8) & 15, caps.driverString.c_str());
    caps.fullVersionString = version;
    // Bytes to whole megabytes: 1610612736 bytes give 1536, and a remainder is dropped.
    caps.videoMemoryMB = float(desc.DedicatedVideoMemory >> 20);

    PrintLog("Direct3D:\n");
    PrintLog("    Version:  %s\n", caps.fullVersionString.c_str());
    PrintLog("    Renderer: %s\n", caps.rendererString.c_str());
    PrintLog("    Vendor:   %s\n", caps.vendorString.c_str());
    PrintLog("    VRAM:     %i MB\n", int(caps.videoMemoryMB));

    // For level 10.0, k is 3: shader level 30, anisotropy 16 and textures up to 8192.
    caps.shaderCaps = kD3D11CapsShaderLevel[k];
    caps.maxAnisoLevel = kD3D11CapsMaxAniso[k];
    caps.maxTextureSize = kD3D11CapsMaxTextureSize[k];
    caps.maxRenderTextureSize = kD3D11CapsMaxTextureSize[k];
    caps.maxCubeMapSize = 2048;
    caps.maxLights = 8;
    caps.maxTexUnits = 8;
    caps.maxTexImageUnits = 8;
    caps.maxTexCoords = 8;
    caps.npotRT = 2;
    caps.hasFixedFunction = false;
    // Passes without programs would need the fixed-function pipeline this device does not have.
    caps.hasNativeLightmapDecode = false;
    caps.supportsRenderTextureFormat[kRTFormatARGB32] = true;
    caps.supportsRenderTextureFormat[kRTFormatDepth] = true;
    caps.supportsRenderTextureFormat[kRTFormatARGBHalf] = true;
    caps.supportsRenderTextureFormat[kRTFormatShadowMap] = false;
    // Covers the thirteen format values 0 to 12, both ends included.
    for (int format = 0; format <= 12; ++format)
        caps.supportsTextureFormat[format] = true;

    caps.hasVertexPrograms = true;
    caps.hasFragmentPrograms = true;
    caps.hasMultiSample = true;
    caps.hasCubeMaps = true;
    caps.has3DTextures = true;
    caps.hasMultitexture = true;
    caps.hasProjectedTextures = true;
    caps.hasAnisoFilter = true;
    caps.hasMipLevelBias = true;
    caps.hasS3TCCompression = true;
    caps.hasEdgeClamp = true;
    caps.hasBlendSquare = true;
    caps.hasSeparateAlphaBlend = true;
    caps.hasAutoMipMapGeneration = true;
    caps.hasRenderToTexture = true;
    caps.hasRenderToCubemap = true;
    caps.hasPackedDepthStencil = true;
    caps.hasNativeDepthTexture = true;
    caps.hasStencilInDepthTexture = true;
    caps.hasNativeShadowMap = true;
    caps.hasTwoSidedStencil = true;
    // Makes VBO::CopyInterleavedVertexData swap the first and third colour bytes, so it must be
    // set before any vertex data is interleaved.
    caps.usesBGRAVertexColors = true;
}
