#pragma once
// The adapter capability record and its bits, apart from the rest of the runtime's types so that
// the engine's capability record can keep a copy without the Windows-shaped types.

#include <cstdint>

typedef uint32_t DWORD;
typedef uint32_t UINT;

enum D3DDEVTYPE
{
    D3DDEVTYPE_HAL = 1,
    D3DDEVTYPE_REF = 2,
};

// Capability bits the back-end reads.
enum : DWORD
{
    D3DCAPS2_CANAUTOGENMIPMAP = 0x40000000,
    D3DDEVCAPS_HWTRANSFORMANDLIGHT = 0x10000,
    D3DPMISCCAPS_SEPARATEALPHABLEND = 0x20000,
    D3DPRASTERCAPS_MIPMAPLODBIAS = 0x2000,
    D3DPRASTERCAPS_ANISOTROPY = 0x20000,
    D3DPRASTERCAPS_SCISSORTEST = 0x1000000,
    D3DPRASTERCAPS_SLOPESCALEDEPTHBIAS = 0x2000000,
    D3DPRASTERCAPS_DEPTHBIAS = 0x4000000,
    D3DPBLENDCAPS_SRCCOLOR = 0x4,
    D3DPBLENDCAPS_DESTCOLOR = 0x100,
    D3DPTEXTURECAPS_POW2 = 0x2,
    D3DPTEXTURECAPS_NONPOW2CONDITIONAL = 0x100,
    D3DPTEXTURECAPS_PROJECTED = 0x400,
    D3DPTEXTURECAPS_CUBEMAP = 0x800,
    D3DPTEXTURECAPS_VOLUMEMAP = 0x2000,
    D3DPTEXTURECAPS_MIPMAP = 0x4000,
    D3DPTEXTURECAPS_MIPVOLUMEMAP = 0x8000,
    D3DPTEXTURECAPS_MIPCUBEMAP = 0x10000,
    D3DPTFILTERCAPS_MAGFANISOTROPIC = 0x4000000,
    D3DPTADDRESSCAPS_CLAMP = 0x4,
    D3DSTENCILCAPS_TWOSIDED = 0x100,
    D3DTEXOPCAPS_DOTPRODUCT3 = 0x800000,
    D3DVTXPCAPS_TEXGEN_SPHEREMAP = 0x100,
};

// The adapter's capabilities: the fields the back-end reads.
struct D3DCAPS9
{
    D3DDEVTYPE DeviceType = D3DDEVTYPE_HAL;
    UINT AdapterOrdinal = 0;
    DWORD Caps2 = 0;
    DWORD PresentationIntervals = 0;
    DWORD DevCaps = 0;
    DWORD PrimitiveMiscCaps = 0;
    DWORD RasterCaps = 0;
    DWORD SrcBlendCaps = 0;
    DWORD DestBlendCaps = 0;
    DWORD TextureCaps = 0;
    DWORD TextureFilterCaps = 0;
    DWORD TextureAddressCaps = 0;
    DWORD MaxTextureWidth = 0;
    DWORD MaxTextureHeight = 0;
    DWORD MaxVolumeExtent = 0;
    DWORD MaxAnisotropy = 0;
    DWORD StencilCaps = 0;
    DWORD TextureOpCaps = 0;
    DWORD MaxTextureBlendStages = 0;
    DWORD MaxSimultaneousTextures = 0;
    DWORD VertexProcessingCaps = 0;
    DWORD MaxActiveLights = 0;
    DWORD MaxPrimitiveCount = 0;
    DWORD MaxVertexIndex = 0;
    DWORD MaxStreamStride = 0;
    DWORD VertexShaderVersion = 0; // 0xFFFE0000 | major << 8 | minor
    DWORD MaxVertexShaderConst = 0;
    DWORD PixelShaderVersion = 0; // 0xFFFF0000 | major << 8 | minor
};

