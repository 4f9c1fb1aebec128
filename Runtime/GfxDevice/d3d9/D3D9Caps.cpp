/*
 * Fills GraphicsCapabilities from what the Direct3D 9 adapter reports, then corrects it for known
 * cards and drivers. InitD3D9Caps reads the device caps, identity and video memory, derives limits
 * and flags, and probes formats through Accepts. It then calls ApplyD3D9DriverWorkarounds, which
 * lowers or disables features by vendor, driver version and memory size. The final size clamps and
 * the shader level come last because they depend on the corrected values. The Direct3D object must
 * exist beforehand, and a custom memory query counts only if it was set before InitD3D9Caps runs.
 */
#include "Runtime/GfxDevice/d3d9/D3D9Caps.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "PlatformDependent/Win/VideoMemory.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/d3d9/D3D9Context.h"
#include "Runtime/GfxDevice/d3d9/TexturesD3D9.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
// Null means that GetVideoMemoryMB does the measuring.
D3D9VideoMemoryQuery gVideoMemoryQuery = nullptr;

const struct
{
    unsigned int id;
    const char* name;
} kGpuVendorNameTable[] = {
    {0x0000, "REFERENCE"}, {0x3D3D, "3dLabs"},  {0x102B, "Matrox"},  {0x5333, "S3"},      {0x1039, "SIS"},
    {0x18CA, "XGI"},       {0x8086, "Intel"},   {0x1002, "ATI"},     {0x10DE, "NVIDIA"},  {0x1023, "Trident"},
    {0x104A, "Imagination Technologies"},       {0x1106, "VIA/S3"},  {0x121A, "3dfx"},    {0x1AB8, "Parallels"},
    {0x15AD, "VMWare"},
};

// Asks whether a format works for the given usage and resource type with the display in
// adapterFormat. Without a Direct3D object the answer is false, so callers need no check of their
// own.
bool Accepts(DWORD usage, D3DRESOURCETYPE type, D3DFORMAT format, D3DFORMAT adapterFormat)
{
    IDirect3D9* d3d = GetD3DObject();
    return d3d != nullptr &&
           SUCCEEDED(d3d->CheckDeviceFormat(GetD3D9AdapterIndex(), D3DDEVTYPE(GetD3D9DeviceType()), adapterFormat, usage, type, format));
}

// Driver versions compare as (product << 16 | version) first, then (subversion << 16 | build).
bool DriverVersionBelow(uint64_t version, uint32_t high, uint32_t low)
{
    // 6.14.10.8000 against the limit 0x0006000E, 0x000A23BC (6.14.10.9148): the high halves are
    // equal and 0x000A1F40 is less than 0x000A23BC, so it is below. An equal version is not.
    const uint32_t h = uint32_t(version >> 32), l = uint32_t(version);
    return h < high || (h == high && l < low);
}
}

void SetD3D9VideoMemoryQuery(D3D9VideoMemoryQuery query)
{
    gVideoMemoryQuery = query;
}

// Leaves caps untouched when there is no Direct3D object.
void InitD3D9Caps(GraphicsCapabilities& caps)
{
    IDirect3D9* d3d = GetD3DObject();
    if (d3d == nullptr)
        return;
    const UINT adapter = GetD3D9AdapterIndex();
    const D3DDEVTYPE type = D3DDEVTYPE(GetD3D9DeviceType());
    D3DCAPS9& dc = caps.d3d.d3dcaps;
    // Zeroed caps make the capability bits tested below read as absent.
    if (FAILED(d3d->GetDeviceCaps(adapter, type, &dc)))
        dc = D3DCAPS9();

    D3DADAPTER_IDENTIFIER9 id;
    // Cleared first because the result of GetAdapterIdentifier is not checked.
    std::memset(&id, 0, sizeof(id));
    d3d->GetAdapterIdentifier(adapter, 0, &id);
    // These arrays are read as C strings below, so a terminator is forced into the last element of
    // each.
    id.Driver[511] = 0;
    id.Description[511] = 0;
    id.DeviceName[31] = 0;

    caps.rendererString = type == D3DDEVTYPE_REF ? std::string("REF on ") + id.Description : std::string(id.Description);
    caps.vendorString.clear();
    for (const auto& row : kGpuVendorNameTable)
        if (row.id == id.VendorId)
        {
            caps.vendorString = row.name;
            break;
        }
    if (caps.vendorString.empty())
    {
        char text[64];
        std::snprintf(text, sizeof(text), "Unknown (ID=%x)", id.VendorId);
        caps.vendorString = text;
    }
    // The version packs four 16-bit fields: 0x0006000E000A23BC reads as 6.14.10.9148.
    const int product = int(id.DriverVersion >> 48) & 0xFFFF, version = int(id.DriverVersion >> 32) & 0xFFFF;
    const int subVersion = int(id.DriverVersion >> 16) & 0xFFFF, build = int(id.DriverVersion) & 0xFFFF;
    // Large enough: the driver name has at most 511 characters, and the blank, dots and four
    // numbers add at most 24.
    char driver[600];
    std::snprintf(driver, sizeof(driver), "%s %i.%i.%i.%i", id.Driver, product, version, subVersion, build);
    caps.versionString = driver;
    caps.driverString = driver;
    caps.fullVersionString = std::string("Direct3D 9.0c [") + driver + "]";
    caps.vendorID = id.VendorId;
    caps.rendererID = id.DeviceId;

    // Names the method that measured the memory, for the log. The reference device is not
    // measured, so it stays empty there.
    const char* source = "";
    if (type == D3DDEVTYPE_REF)
        caps.videoMemoryMB = 128.0f;
    else
    {
        void* monitor = d3d->GetAdapterMonitor(adapter);
        caps.videoMemoryMB = float(gVideoMemoryQuery != nullptr ? gVideoMemoryQuery(monitor, &source) : GetVideoMemoryMB(monitor, &source));
    }
    PrintLog("Direct3D:\n");
    PrintLog("    Version:  %s\n", caps.fullVersionString.c_str());
    PrintLog("    Renderer: %s\n", caps.rendererString.c_str());
    PrintLog("    Vendor:   %s\n", caps.vendorString.c_str());
    PrintLog("    VRAM:     %i MB (via %s)\n", int(caps.videoMemoryMB), source != nullptr ? source : "");

    const bool hwTnL = (dc.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT) != 0;
    // The low word of a version token is the version itself: 0xFFFF0200 gives 0x200, which is 2.0.
    const int vs = int(dc.VertexShaderVersion & 0xFFFF), ps = int(dc.PixelShaderVersion & 0xFFFF);
    const int textures = int(dc.MaxSimultaneousTextures);
    caps.usesBGRAVertexColors = true;
    // Without hardware transform and lighting the reported light limit is ignored and eight are
    // used.
    caps.maxLights = hwTnL ? std::min(int(dc.MaxActiveLights), 8) : 8;
    // Textures may be square, so the smaller side counts: 4096 by 2048 gives 2048.
    caps.maxTextureSize = int(std::min(dc.MaxTextureWidth, dc.MaxTextureHeight));
    caps.maxCubeMapSize = caps.maxTextureSize;
    caps.maxRenderTextureSize = caps.maxTextureSize;
    caps.hasVertexPrograms = true;
    caps.hasFragmentPrograms = ps >= 0x200;
    caps.d3d.hasPixelShadersNewerThan10 = ps >= 0x101;
    caps.d3d.fixedFunctionThroughVertexShaders = !hwTnL || vs >= 0x200;
    caps.hasCubeMaps = (dc.TextureCaps & D3DPTEXTURECAPS_CUBEMAP) != 0;
    caps.has3DTextures = (dc.TextureCaps & D3DPTEXTURECAPS_VOLUMEMAP) != 0;
    caps.hasMultitexture = textures > 1;
    caps.maxTexUnits = textures > 1 ? textures : 1;
    // MaxSimultaneousTextures counts fixed-function stages, while pixel shader 2.0 has 16
    // samplers. A device reporting 8 with shader 2.0 gets 8 units, 16 image units and 8 coordinate
    // sets.
    caps.maxTexImageUnits = textures > 1 ? (caps.hasFragmentPrograms ? 16 : textures) : 1;
    caps.maxTexCoords = textures > 1 ? std::min(textures, 8) : 1;
    caps.hasProjectedTextures = (dc.TextureCaps & D3DPTEXTURECAPS_PROJECTED) != 0;
    // Fallback for the format checks when the current display mode cannot be read.
    const D3DFORMAT adapterFormat = GetD3D9PresentParameters().BackBufferFormat != D3DFMT_UNKNOWN ? GetD3D9PresentParameters().BackBufferFormat
                                                                                                   : D3DFMT_X8R8G8B8;
    D3DDISPLAYMODE mode;
    const D3DFORMAT display = SUCCEEDED(d3d->GetAdapterDisplayMode(adapter, &mode)) ? mode.Format : adapterFormat;
    caps.hasVertexTextures = vs >= 0x300 && Accepts(D3DUSAGE_QUERY_VERTEXTEXTURE, D3DRTYPE_TEXTURE, D3DFMT_R16F, display);
    caps.hasAnisoFilter = (dc.RasterCaps & D3DPRASTERCAPS_ANISOTROPY) != 0;
    caps.maxAnisoLevel = caps.hasAnisoFilter ? int(dc.MaxAnisotropy) : 1;
    caps.hasMipLevelBias = (dc.RasterCaps & D3DPRASTERCAPS_MIPMAPLODBIAS) != 0;
    // No POW2 bit means sizes are unrestricted (2). POW2 with the conditional bit allows other
    // sizes under limits (1); POW2 alone allows none (0).
    if ((dc.TextureCaps & D3DPTEXTURECAPS_POW2) == 0)
        caps.npotRT = 2;
    else
        caps.npotRT = (dc.TextureCaps & D3DPTEXTURECAPS_NONPOW2CONDITIONAL) != 0 ? 1 : 0;
    caps.hasEdgeClamp = (dc.TextureAddressCaps & D3DPTADDRESSCAPS_CLAMP) != 0;
    caps.hasBlendSquare = (dc.SrcBlendCaps & D3DPBLENDCAPS_SRCCOLOR) != 0 && (dc.DestBlendCaps & D3DPBLENDCAPS_DESTCOLOR) != 0;
    caps.hasSeparateAlphaBlend = (dc.PrimitiveMiscCaps & D3DPMISCCAPS_SEPARATEALPHABLEND) != 0;
    caps.hasAutoMipMapGeneration = (dc.Caps2 & D3DCAPS2_CANAUTOGENMIPMAP) != 0;
    caps.hasTwoSidedStencil = (dc.StencilCaps & D3DSTENCILCAPS_TWOSIDED) != 0;
    caps.hasMultiSample = true;
    caps.hasPackedDepthStencil = true;

    for (int i = 0; i <= 12; ++i)
    {
        // An index that maps to D3DFMT_UNKNOWN is rejected without asking the driver.
        const D3DFORMAT format = GetD3DFormatOfTextureFormat(i);
        const bool ok = format != D3DFMT_UNKNOWN && Accepts(0, D3DRTYPE_TEXTURE, format, display);
        caps.supportsTextureFormat[i] = ok;
        caps.d3d.hasTextureFormat[i] = ok;
    }
    // RGB565 is the last resort and is taken without looking at its own support flag.
    caps.d3d.defaultTextureFormat = caps.supportsTextureFormat[kTexFormatARGB32]     ? kTexFormatARGB32
                                    : caps.supportsTextureFormat[kTexFormatARGB4444] ? kTexFormatARGB4444
                                                                                     : kTexFormatRGB565;
    // The flag promises DXT1, DXT3 and DXT5 together, so one missing format clears it.
    caps.hasS3TCCompression = Accepts(0, D3DRTYPE_TEXTURE, D3DFMT_DXT1, display) && Accepts(0, D3DRTYPE_TEXTURE, D3DFMT_DXT3, display) &&
                              Accepts(0, D3DRTYPE_TEXTURE, D3DFMT_DXT5, display);
    caps.d3d.hasTextureFormatA8 = Accepts(0, D3DRTYPE_TEXTURE, D3DFMT_A8, display);
    caps.d3d.hasTextureFormatL8 = Accepts(0, D3DRTYPE_TEXTURE, D3DFMT_L8, display);
    caps.d3d.hasTextureFormatA8L8 = Accepts(0, D3DRTYPE_TEXTURE, D3DFMT_A8L8, display);
    caps.d3d.hasTextureFormatL16 = Accepts(0, D3DRTYPE_TEXTURE, D3DFMT_L16, display);

    auto rt = [&](D3DFORMAT f) { return Accepts(D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE, f, display); };
    caps.supportsRenderTextureFormat[kRTFormatARGB32] = rt(D3DFMT_A8R8G8B8);
    caps.hasRenderToTexture = caps.supportsRenderTextureFormat[kRTFormatARGB32];
    // First answer, from a float colour target; a native depth texture found below also makes it
    // true.
    caps.supportsRenderTextureFormat[kRTFormatDepth] = rt(D3DFMT_R32F);
    caps.supportsRenderTextureFormat[kRTFormatARGBHalf] = rt(D3DFMT_A16B16G16R16F);
    caps.hasRenderToCubemap = caps.hasRenderToTexture && caps.hasCubeMaps;
    caps.supportsRenderTextureFormat[kRTFormatDefault] = caps.hasRenderToTexture;
    caps.supportsRenderTextureFormat[kRTFormatRGB565] = rt(D3DFMT_R5G6B5);
    caps.supportsRenderTextureFormat[kRTFormatARGB4444] = rt(D3DFMT_A4R4G4B4);
    caps.supportsRenderTextureFormat[kRTFormatARGB1555] = rt(D3DFMT_A1R5G5B5);

    auto depthTexture = [&](D3DFORMAT f) { return Accepts(D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_TEXTURE, f, display); };
    // Driver-specific formats have no capability bit, so the only way to find them is to ask for
    // each as a depth-stencil texture.
    caps.d3d.hasDepthFormatDF16 = depthTexture(D3DFMT_DF16);
    caps.d3d.hasDepthFormatDF24 = depthTexture(D3DFMT_DF24);
    caps.d3d.hasDepthFormatINTZ = depthTexture(D3DFMT_INTZ);
    caps.d3d.hasDepthFormatRAWZ = depthTexture(D3DFMT_RAWZ);
    // Asked for as surfaces, not textures, because these two formats are not meant for sampling.
    caps.d3d.hasNULLFormat = Accepts(D3DUSAGE_RENDERTARGET, D3DRTYPE_SURFACE, D3DFMT_NULL, display);
    caps.d3d.hasRESZ = Accepts(D3DUSAGE_RENDERTARGET, D3DRTYPE_SURFACE, D3DFMT_RESZ, display);
    // DF24 and RAWZ are recorded, but neither counts as native depth by itself.
    caps.hasNativeDepthTexture = caps.d3d.hasDepthFormatDF16 || caps.d3d.hasDepthFormatINTZ;
    caps.hasStencilInDepthTexture = caps.d3d.hasDepthFormatINTZ;
    if (caps.hasNativeDepthTexture)
        caps.supportsRenderTextureFormat[kRTFormatDepth] = true;
    caps.hasNativeShadowMap = depthTexture(D3DFMT_D16);
    caps.supportsRenderTextureFormat[kRTFormatShadowMap] = caps.hasRenderToTexture && caps.hasNativeShadowMap;

    // Must follow the probes, since it reads and overrides their results, and precede the shader
    // level, since it can clear hasFragmentPrograms.
    ApplyD3D9DriverWorkarounds(caps, id.VendorId, id.DriverVersion);

    // The workarounds may lower only maxTextureSize. A 16 MB card that reported 4096 has 1024
    // there by now, and these lines bring the other two sizes down to match.
    caps.maxRenderTextureSize = std::min(caps.maxRenderTextureSize, caps.maxTextureSize);
    caps.maxCubeMapSize = std::min(caps.maxCubeMapSize, caps.maxTextureSize);

    // The first missing feature decides the level. A card with shader 1.4, six units and cube,
    // volume, projected and dot-product support passes three tests and stops at 10; with shader
    // 2.0 it reaches 20.
    if (!caps.hasMultitexture || caps.maxTexUnits <= 1)
        caps.shaderCaps = 5;
    else if (!caps.hasCubeMaps || (dc.TextureOpCaps & D3DTEXOPCAPS_DOTPRODUCT3) == 0)
        caps.shaderCaps = 6;
    else if (!(caps.hasVertexPrograms && caps.maxTexUnits >= 4 && caps.has3DTextures && caps.hasProjectedTextures &&
               caps.d3d.hasPixelShadersNewerThan10))
        caps.shaderCaps = 7;
    else if (!caps.hasFragmentPrograms)
        caps.shaderCaps = 10;
    else
        caps.shaderCaps = int(dc.PixelShaderVersion & 0xFFFF) < 0x300 ? 20 : 30;

    PrintLog("    Caps:     Shader=%i DepthRT=%i NativeDepth=%i NativeShadow=%i DF16=%i DF24=%i INTZ=%i RAWZ=%i NULL=%i RESZ=%i SlowINTZ=%i\n",
             caps.shaderCaps, int(caps.supportsRenderTextureFormat[kRTFormatDepth]), int(caps.hasNativeDepthTexture),
             int(caps.hasNativeShadowMap), int(caps.d3d.hasDepthFormatDF16), int(caps.d3d.hasDepthFormatDF24), int(caps.d3d.hasDepthFormatINTZ),
             int(caps.d3d.hasDepthFormatRAWZ), int(caps.d3d.hasNULLFormat), int(caps.d3d.hasRESZ), int(caps.d3d.slowINTZSampling));
}

// Expects the caps as InitD3D9Caps derived them, video memory included. The flags at the top are
// reset on each call, but limits and features lowered further down are not restored, so a repeated
// call needs freshly derived caps.
void ApplyD3D9DriverWorkarounds(GraphicsCapabilities& caps, unsigned int vendorID, uint64_t driverVersion)
{
    GraphicsCapsD3D9& d = caps.d3d;
    d.projectedTexCoordsNeedSoftwareVP = false;
    d.projectedTexMatricesUnusable = false;
    d.slowINTZSampling = false;
    d.renderToCubemapBroken = false;
    d.fullscreenAABroken = false;
    caps.depthRTNeedsColorBuffer = false;
    caps.oldIntelDriver = false;
    caps.brokenOpenGL = false;
    d.tangentsPreventBatching = true;
    // Refers into d, so a write to d.d3dcaps shows through dc, while hwTnL and ps are copies taken
    // beforehand.
    const D3DCAPS9& dc = d.d3dcaps;
    const bool hwTnL = (dc.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT) != 0;
    const int ps = int(dc.PixelShaderVersion & 0xFFFF);

    switch (vendorID)
    {
    case 0x10DE:
        // Changes the stored version for later readers; fields already derived from it, such as
        // fixedFunctionThroughVertexShaders, keep their values.
        if (!d.hasPixelShadersNewerThan10)
            d.d3dcaps.VertexShaderVersion = 0;
        if (dc.MaxSimultaneousTextures == 2 && hwTnL)
            d.projectedTexCoordsNeedSoftwareVP = true;
        // Shader model below 3.0 is what identifies the older cards here.
        if (ps < 0x300)
        {
            PrintLog("D3D: disabling render to cubemap on pre-GeForce6\n");
            d.renderToCubemapBroken = true;
            PrintLog("D3D: disabling shadows on pre-GeForce6\n");
            caps.hasNativeShadowMap = false;
            caps.hasNativeDepthTexture = false;
            caps.supportsRenderTextureFormat[kRTFormatDepth] = false;
            // Driver 6.14.10.9148 and newer leave the switch here and keep fullscreen
            // antialiasing. The memory limits after the switch still apply to them.
            if (!DriverVersionBelow(driverVersion, 0x0006000E, 0x000A23BC))
                break;
            PrintLog("D3D: disabling fullscreen AA (buggy pre-GeForce6 driver)\n");
            d.fullscreenAABroken = true;
        }
        break;
    case 0x1002:
        if (dc.MaxSimultaneousTextures <= 3 && hwTnL)
            d.projectedTexMatricesUnusable = true;
        // RESZ support serves as the sign that sampling INTZ is slow on this vendor's cards.
        if (d.hasRESZ)
            d.slowINTZSampling = true;
        break;
    case 0x1039:
        // Clearing this flag also sends the card into the branch without fragment programs below,
        // with its memory tiers, and keeps shaderCaps at 10 or less.
        if (caps.hasFragmentPrograms)
        {
            PrintLog("D3D: disabling ps2.0 due to SiS bugs\n");
            caps.hasFragmentPrograms = false;
        }
        break;
    case 0x8086:
        if (!caps.hasFragmentPrograms && caps.maxTextureSize > 1024)
        {
            PrintLog("D3D: forcing max. texture size of 1024 on old Intel cards\n");
            caps.maxTextureSize = 1024;
            caps.maxRenderTextureSize = 1024;
            // Applies only inside the old-card case. Drivers below 6.14.10.3751 get 512, and the
            // others keep the 1024 just set.
            if (DriverVersionBelow(driverVersion, 0x0006000E, 0x000A0EA7))
            {
                PrintLog("D3D: forcing max. render texture size of 512 on buggy Intel driver\n");
                caps.maxRenderTextureSize = 512;
            }
        }
        break;
    case 0x5333:
        // Two texture units or fewer mark the old cards. Both flags are cleared because
        // InitD3D9Caps copied one from the other earlier.
        if (caps.maxTexUnits <= 2)
        {
            PrintLog("D3D: disable render textures on old S3 card\n");
            caps.supportsRenderTextureFormat[kRTFormatARGB32] = false;
            caps.hasRenderToTexture = false;
        }
        break;
    default:
        break;
    }

    // With fragment programs, small memory is only raised to a floor of 32 MB; the size tiers
    // below are for cards without them.
    if (caps.hasFragmentPrograms)
    {
        if (caps.videoMemoryMB < 32.0f)
        {
            PrintLog("D3D: VRAM amount suspiciously low (less than 32MB for PS2.0 card)\n");
            caps.videoMemoryMB = 32.0f;
        }
    }
    else
    {
        // The floor comes before the tiers: a reported 4 MB becomes 8 and then falls into the 16
        // MB tier.
        if (caps.videoMemoryMB < 8.0f)
        {
            PrintLog("D3D: VRAM amount suspiciously low (less than 8MB)\n");
            caps.videoMemoryMB = 8.0f;
        }
        // Both tier bounds are inclusive: 16 MB lands here, 32 MB in the next tier, and 64 MB
        // keeps its limits.
        if (caps.videoMemoryMB <= 16.0f)
        {
            PrintLog("D3D: forcing max. texture size of 1024, turning off render textures (16MB card)\n");
            caps.maxTextureSize = 1024;
            caps.supportsRenderTextureFormat[kRTFormatARGB32] = false;
            caps.hasRenderToTexture = false;
            caps.hasMultiSample = false;
        }
        else if (caps.videoMemoryMB <= 32.0f)
        {
            PrintLog("D3D: forcing max. texture size of 1024 and RT size of 512 (32MB card)\n");
            // Render targets get a tighter limit than textures, and the clamp in InitD3D9Caps
            // keeps it, as 512 is already below 1024.
            caps.maxRenderTextureSize = 512;
            caps.maxTextureSize = 1024;
        }
    }
}
