/*
 * Builds the scripted adapter descriptions and answers the adapter-level questions of Direct3D 9
 * from them. Registering a list of profiles makes the library lookup hand out a creation function,
 * and each runtime object that function makes takes its own copy of the list. Capability, mode and
 * format queries look the adapter up by index and compare against that copy; CreateDevice passes
 * one profile on to a new recording device. The registered list, the last device and the pending
 * creation failures are globals of this file without locking, so registration and failure
 * scripting must come before the calls they should affect.
 */
#include "Platform/Direct3D9/D3D9Recording.h"

#include <algorithm>
#include <cstring>

#include "Platform/Windows/Library.h"

namespace
{
// The lists hold DWORD rather than D3DFORMAT, so four-character format codes can sit beside the
// ordinary enum values. An empty list refuses every format.
bool Contains(const std::vector<DWORD>& list, DWORD value)
{
    return std::find(list.begin(), list.end(), value) != list.end();
}

// Appends 6 sizes times 2 refresh rates, 12 modes, with the rate varying fastest. EnumAdapterModes
// counts in this order, so index 3 of a format is 640 by 480 at 75 Hz. Reordering the loops
// changes what a mode index means.
void AddModes(D3D9AdapterProfile& profile, D3DFORMAT format)
{
    const UINT sizes[][2] = {{320, 240}, {640, 480}, {800, 600}, {1024, 768}, {1280, 1024}, {1600, 1200}};
    for (const auto& size : sizes)
        for (UINT rate : {60u, 75u})
            profile.modes.push_back({size[0], size[1], rate, format});
}

// The base the three public profiles start from and then override. A value changed here reaches
// each profile that does not set the field itself, so check the overrides below before editing.
D3D9AdapterProfile CommonProfile()
{
    D3D9AdapterProfile p;
    p.caps.DevCaps = D3DDEVCAPS_HWTRANSFORMANDLIGHT;
    p.caps.PresentationIntervals = D3DPRESENT_INTERVAL_IMMEDIATE | D3DPRESENT_INTERVAL_ONE;
    p.caps.RasterCaps = D3DPRASTERCAPS_MIPMAPLODBIAS | D3DPRASTERCAPS_ANISOTROPY | D3DPRASTERCAPS_SCISSORTEST |
                        D3DPRASTERCAPS_SLOPESCALEDEPTHBIAS | D3DPRASTERCAPS_DEPTHBIAS;
    p.caps.SrcBlendCaps = D3DPBLENDCAPS_SRCCOLOR | D3DPBLENDCAPS_DESTCOLOR;
    p.caps.DestBlendCaps = D3DPBLENDCAPS_SRCCOLOR | D3DPBLENDCAPS_DESTCOLOR;
    p.caps.TextureCaps = D3DPTEXTURECAPS_PROJECTED | D3DPTEXTURECAPS_CUBEMAP | D3DPTEXTURECAPS_VOLUMEMAP | D3DPTEXTURECAPS_MIPMAP |
                         D3DPTEXTURECAPS_MIPVOLUMEMAP | D3DPTEXTURECAPS_MIPCUBEMAP;
    p.caps.TextureFilterCaps = D3DPTFILTERCAPS_MAGFANISOTROPIC;
    p.caps.TextureAddressCaps = D3DPTADDRESSCAPS_CLAMP;
    p.caps.StencilCaps = D3DSTENCILCAPS_TWOSIDED;
    p.caps.TextureOpCaps = D3DTEXOPCAPS_DOTPRODUCT3;
    p.caps.PrimitiveMiscCaps = D3DPMISCCAPS_SEPARATEALPHABLEND;
    p.caps.Caps2 = D3DCAPS2_CANAUTOGENMIPMAP;
    p.caps.VertexProcessingCaps = D3DVTXPCAPS_TEXGEN_SPHEREMAP;
    p.caps.MaxTextureWidth = 4096;
    p.caps.MaxTextureHeight = 4096;
    p.caps.MaxVolumeExtent = 512;
    p.caps.MaxAnisotropy = 16;
    p.caps.MaxTextureBlendStages = 8;
    p.caps.MaxSimultaneousTextures = 8;
    p.caps.MaxActiveLights = 8;
    p.caps.MaxPrimitiveCount = 0xFFFFF;
    p.caps.MaxVertexIndex = 0xFFFFFF;
    p.caps.MaxStreamStride = 255;
    // Matches the 256 float registers that SetVertexShaderConstantF of the device accepts.
    p.caps.MaxVertexShaderConst = 256;
    // After both calls the profile has 24 modes: entries 0 to 11 are X8R8G8B8 and entries 12 to 23
    // are R5G6B5.
    AddModes(p, D3DFMT_X8R8G8B8);
    AddModes(p, D3DFMT_R5G6B5);
    p.textureFormats = {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_R5G6B5, D3DFMT_A4R4G4B4, D3DFMT_A1R5G5B5, D3DFMT_A8, D3DFMT_L8,
                        D3DFMT_A8L8, D3DFMT_L16, D3DFMT_DXT1, D3DFMT_DXT3, D3DFMT_DXT5, D3DFMT_R16F, D3DFMT_R32F, D3DFMT_A16B16G16R16F};
    p.renderTargetFormats = {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_R5G6B5, D3DFMT_A4R4G4B4, D3DFMT_A1R5G5B5, D3DFMT_R32F,
                             D3DFMT_A16B16G16R16F};
    p.depthTextureFormats = {D3DFMT_D16, D3DFMT_D24S8, D3DFMT_INTZ, D3DFMT_DF16, D3DFMT_DF24};
    p.depthSurfaceFormats = {D3DFMT_D24S8, D3DFMT_D24X8, D3DFMT_D16, D3DFMT_D32};
    p.renderTargetSurfaceFormats = {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_NULL};
    p.vertexTextureFormats = {D3DFMT_R32F, D3DFMT_R16F};
    p.backBufferFormats = {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_R5G6B5};
    return p;
}
}

D3D9AdapterProfile D3D9AdapterProfile::ShaderModel3()
{
    D3D9AdapterProfile p = CommonProfile();
    p.description = "Scripted Shader Model 3 Adapter";
    p.vendorId = 0x10DE;
    p.deviceId = 0x0400;
    // The high word marks a vertex shader (0xFFFE) or a pixel shader (0xFFFF), and the low word
    // holds the major and minor version. The device compares a shader's first token with these
    // values, so the marker must be present for the comparison to work.
    p.caps.VertexShaderVersion = 0xFFFE0300;
    p.caps.PixelShaderVersion = 0xFFFF0300;
    p.caps.MaxSimultaneousTextures = 16;
    p.multiSampleTypes = {0, 2, 4, 8};
    p.videoMemoryMB = 256;
    return p;
}

D3D9AdapterProfile D3D9AdapterProfile::ShaderModel2()
{
    D3D9AdapterProfile p = CommonProfile();
    p.description = "Scripted Shader Model 2 Adapter";
    p.vendorId = 0x1002;
    p.deviceId = 0x4E48;
    p.caps.VertexShaderVersion = 0xFFFE0200;
    p.caps.PixelShaderVersion = 0xFFFF0200;
    p.caps.MaxTextureWidth = 2048;
    p.caps.MaxTextureHeight = 2048;
    p.depthTextureFormats = {D3DFMT_D16, D3DFMT_D24S8, D3DFMT_DF16, D3DFMT_DF24};
    // With this list empty, CheckDeviceFormat refuses any format asked about with the
    // vertex-texture query usage.
    p.vertexTextureFormats.clear();
    p.multiSampleTypes = {0, 2, 4};
    p.videoMemoryMB = 128;
    return p;
}

D3D9AdapterProfile D3D9AdapterProfile::FixedFunction()
{
    D3D9AdapterProfile p = CommonProfile();
    p.description = "Scripted Fixed Function Adapter";
    p.vendorId = 0x8086;
    p.deviceId = 0x2572;
    // Without the hardware transform bit CreateDevice refuses hardware and mixed vertex
    // processing, so only a software device can be made from this profile.
    p.caps.DevCaps = 0;
    // A version 1.1 vertex shader starts with 0xFFFE0101, which is greater than this value, so
    // CreateVertexShader refuses it; the pixel version below works alike.
    p.caps.VertexShaderVersion = 0xFFFE0000;
    p.caps.PixelShaderVersion = 0xFFFF0000;
    // Replaces the whole set instead of adding to it. The missing cube bit makes CreateCubeTexture
    // refuse, and the power-of-two bit without its conditional companion makes CreateTexture
    // refuse sizes such as 96 by 64.
    p.caps.TextureCaps = D3DPTEXTURECAPS_POW2 | D3DPTEXTURECAPS_MIPMAP | D3DPTEXTURECAPS_PROJECTED;
    p.caps.RasterCaps = D3DPRASTERCAPS_MIPMAPLODBIAS | D3DPRASTERCAPS_SCISSORTEST;
    p.caps.Caps2 = 0;
    p.caps.PrimitiveMiscCaps = 0;
    p.caps.StencilCaps = 0;
    p.caps.TextureOpCaps = 0;
    p.caps.MaxTextureWidth = 2048;
    p.caps.MaxTextureHeight = 2048;
    p.caps.MaxAnisotropy = 1;
    p.caps.MaxSimultaneousTextures = 2;
    p.caps.MaxTextureBlendStages = 2;
    // Any nonzero volume size exceeds an extent of 0, so CreateVolumeTexture refuses them all.
    p.caps.MaxVolumeExtent = 0;
    p.textureFormats = {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_R5G6B5, D3DFMT_A4R4G4B4, D3DFMT_A1R5G5B5, D3DFMT_L8, D3DFMT_A8L8};
    p.renderTargetFormats = {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_R5G6B5};
    p.depthTextureFormats.clear();
    p.renderTargetSurfaceFormats = {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8};
    p.vertexTextureFormats.clear();
    p.multiSampleTypes = {0};
    p.videoMemoryMB = 32;
    return p;
}

// Takes the list by value and keeps it, so a later registration does not change a runtime that
// already exists.
RecordingDirect3D9::RecordingDirect3D9(std::vector<D3D9AdapterProfile> adapters) : m_Adapters(std::move(adapters))
{
}

HRESULT RecordingDirect3D9::QueryInterface(REFIID, void** object)
{
    if (object != nullptr)
        *object = nullptr;
    return E_NOINTERFACE;
}

// The count starts at 1 for the creator. The new count is kept in a local because the member is
// gone after the delete; a device also holds a reference, so the runtime outlives the
// application's own release while a device needs it.
ULONG RecordingDirect3D9::Release()
{
    ULONG left = --m_References;
    if (left == 0)
        delete this;
    return left;
}

// Returns null for an index past the list, which callers turn into an invalid call, a count of 0
// or a null monitor. The pointer leads into m_Adapters and is not owned by the caller.
const D3D9AdapterProfile* RecordingDirect3D9::Find(UINT adapter) const
{
    return adapter < m_Adapters.size() ? &m_Adapters[adapter] : nullptr;
}

HRESULT RecordingDirect3D9::GetAdapterIdentifier(UINT adapter, DWORD, D3DADAPTER_IDENTIFIER9* identifier)
{
    const D3D9AdapterProfile* p = Find(adapter);
    if (p == nullptr || identifier == nullptr)
        return D3DERR_INVALIDCALL;
    // The runtime fills the texts to their full length; whatever follows the terminator is noise.
    std::memset(identifier, 'x', sizeof(*identifier));
    // Cuts a text that is too long to capacity minus one characters, so the terminator always lies
    // inside the array. An empty text writes the terminator alone.
    auto copy = [](char* out, size_t capacity, const std::string& text) {
        const size_t n = std::min(text.size(), capacity - 1);
        std::memcpy(out, text.data(), n);
        out[n] = 0;
    };
    copy(identifier->Driver, sizeof(identifier->Driver), p->driver);
    copy(identifier->Description, sizeof(identifier->Description), p->description);
    copy(identifier->DeviceName, sizeof(identifier->DeviceName), p->deviceName);
    identifier->DriverVersion = p->driverVersion;
    identifier->VendorId = p->vendorId;
    identifier->DeviceId = p->deviceId;
    identifier->SubSysId = 0;
    identifier->Revision = 0;
    return D3D_OK;
}

// Gives the exclusive upper bound for the mode index of EnumAdapterModes with the same format. A
// format without modes and an unknown adapter both give 0.
UINT RecordingDirect3D9::GetAdapterModeCount(UINT adapter, D3DFORMAT format)
{
    const D3D9AdapterProfile* p = Find(adapter);
    if (p == nullptr)
        return 0;
    return UINT(std::count_if(p->modes.begin(), p->modes.end(), [format](const D3DDISPLAYMODE& m) { return m.Format == format; }));
}

HRESULT RecordingDirect3D9::EnumAdapterModes(UINT adapter, D3DFORMAT format, UINT mode, D3DDISPLAYMODE* displayMode)
{
    const D3D9AdapterProfile* p = Find(adapter);
    if (p == nullptr || displayMode == nullptr)
        return D3DERR_INVALIDCALL;
    // Counts only modes of the wanted format, so the index is relative to that format and not to
    // the whole list. Asking a common profile for R5G6B5 mode 0 skips 12 entries and returns 320
    // by 240 at 60 Hz.
    UINT index = 0;
    for (const D3DDISPLAYMODE& m : p->modes)
    {
        if (m.Format != format)
            continue;
        if (index++ == mode)
        {
            *displayMode = m;
            return D3D_OK;
        }
    }
    return D3DERR_INVALIDCALL;
}

HRESULT RecordingDirect3D9::GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* mode)
{
    const D3D9AdapterProfile* p = Find(adapter);
    if (p == nullptr || mode == nullptr)
        return D3DERR_INVALIDCALL;
    *mode = p->desktop;
    return D3D_OK;
}

HRESULT RecordingDirect3D9::CheckDeviceType(UINT adapter, D3DDEVTYPE type, D3DFORMAT displayFormat, D3DFORMAT backBufferFormat, bool)
{
    const D3D9AdapterProfile* p = Find(adapter);
    if (p == nullptr || (type != D3DDEVTYPE_HAL && type != D3DDEVTYPE_REF))
        return D3DERR_INVALIDCALL;
    // The desktop format counts as known even when no listed mode uses it. An X8R8G8B8 display
    // then accepts an A8R8G8B8 back buffer, both 32 bits, but not R5G6B5 with its 16.
    const bool displayKnown = std::any_of(p->modes.begin(), p->modes.end(), [&](const D3DDISPLAYMODE& m) { return m.Format == displayFormat; }) ||
                              displayFormat == p->desktop.Format;
    if (!displayKnown || !Contains(p->backBufferFormats, backBufferFormat))
        return D3DERR_NOTAVAILABLE;
    // A back buffer has the display's bits per pixel.
    if (D3DFormatBitsPerPixel(displayFormat) != D3DFormatBitsPerPixel(backBufferFormat))
        return D3DERR_NOTAVAILABLE;
    return D3D_OK;
}

HRESULT RecordingDirect3D9::CheckDeviceFormat(UINT adapter, D3DDEVTYPE, D3DFORMAT, DWORD usage, D3DRESOURCETYPE resourceType,
                                              D3DFORMAT checkFormat)
{
    const D3D9AdapterProfile* p = Find(adapter);
    if (p == nullptr)
        return D3DERR_INVALIDCALL;
    bool ok = false;
    // The order decides when several usage bits are set: the vertex-texture query wins over
    // depth-stencil, and that over render target. Only the winning list is consulted. Depth and
    // render-target formats have separate lists for plain surfaces and for textures, so a format
    // can be accepted as one and refused as the other.
    if (usage & D3DUSAGE_QUERY_VERTEXTEXTURE)
        ok = Contains(p->vertexTextureFormats, checkFormat);
    else if (usage & D3DUSAGE_DEPTHSTENCIL)
        ok = resourceType == D3DRTYPE_SURFACE ? Contains(p->depthSurfaceFormats, checkFormat) : Contains(p->depthTextureFormats, checkFormat);
    else if (usage & D3DUSAGE_RENDERTARGET)
        ok = resourceType == D3DRTYPE_SURFACE ? Contains(p->renderTargetSurfaceFormats, checkFormat)
                                              : Contains(p->renderTargetFormats, checkFormat);
    else
        ok = Contains(p->textureFormats, checkFormat);
    return ok ? D3D_OK : D3DERR_NOTAVAILABLE;
}

HRESULT RecordingDirect3D9::CheckDeviceMultiSampleType(UINT adapter, D3DDEVTYPE, D3DFORMAT surfaceFormat, bool,
                                                       D3DMULTISAMPLE_TYPE multiSample, DWORD* qualityLevels)
{
    const D3D9AdapterProfile* p = Find(adapter);
    if (p == nullptr)
        return D3DERR_INVALIDCALL;
    // Cleared before the list checks, so a refused type leaves 0 levels rather than the caller's
    // old value.
    if (qualityLevels != nullptr)
        *qualityLevels = 0;
    if (std::find(p->multiSampleTypes.begin(), p->multiSampleTypes.end(), int(multiSample)) == p->multiSampleTypes.end())
        return D3DERR_NOTAVAILABLE;
    // Lets a test refuse one format and type together while the type stays accepted for other
    // formats. A pair of D24S8 and 4, for example, refuses 4 samples for D24S8 only.
    for (const auto& refusal : p->depthMultiSampleRefusals)
        if (refusal.first == DWORD(surfaceFormat) && refusal.second == int(multiSample))
            return D3DERR_NOTAVAILABLE;
    // One level means that quality 0 is the only one on offer.
    if (qualityLevels != nullptr)
        *qualityLevels = 1;
    return D3D_OK;
}

HRESULT RecordingDirect3D9::CheckDepthStencilMatch(UINT adapter, D3DDEVTYPE, D3DFORMAT, D3DFORMAT, D3DFORMAT depthStencilFormat)
{
    const D3D9AdapterProfile* p = Find(adapter);
    if (p == nullptr)
        return D3DERR_INVALIDCALL;
    return Contains(p->depthSurfaceFormats, depthStencilFormat) ? D3D_OK : D3DERR_NOTAVAILABLE;
}

HRESULT RecordingDirect3D9::GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS9* caps)
{
    const D3D9AdapterProfile* p = Find(adapter);
    if (p == nullptr || caps == nullptr)
        return D3DERR_INVALIDCALL;
    *caps = p->caps;
    // The profile does not know which index or device type it is queried under, so both are filled
    // in after the copy.
    caps->DeviceType = type;
    caps->AdapterOrdinal = adapter;
    return D3D_OK;
}

HMONITOR RecordingDirect3D9::GetAdapterMonitor(UINT adapter)
{
    // An invented handle that is distinct for each adapter, such as 0x1001 for adapter 1. It can
    // be compared but does not name a real monitor, so it must not be passed to Windows.
    return Find(adapter) != nullptr ? reinterpret_cast<HMONITOR>(uintptr_t(0x1000 + adapter)) : nullptr;
}

namespace
{
std::vector<D3D9AdapterProfile> gRegisteredAdapters;
// Holds no reference, so it does not keep the device alive.
RecordingDevice9* gLastDevice = nullptr;
HRESULT gCreationFailure = D3D_OK;
int gCreationFailures = 0;

// Refuses a wrong SDK version with null, as Direct3DCreate9 does. The caller owns the single
// reference of the returned object.
IDirect3D9* CreateRecordingDirect3D9(UINT sdkVersion)
{
    if (sdkVersion != D3D_SDK_VERSION)
        return nullptr;
    return new RecordingDirect3D9(gRegisteredAdapters);
}

// Direct3DCreate9 is the one export offered; any other name gives null, as for a function the
// library lacks.
void* LookupRecordingD3D9(const char* name, void*)
{
    if (std::strcmp(name, "Direct3DCreate9") == 0)
        return reinterpret_cast<void*>(&CreateRecordingDirect3D9);
    return nullptr;
}
}

HRESULT RecordingDirect3D9::CreateDevice(UINT adapter, D3DDEVTYPE type, HWND, DWORD behaviorFlags, D3DPRESENT_PARAMETERS* parameters,
                                         IDirect3DDevice9** device)
{
    const D3D9AdapterProfile* p = Find(adapter);
    if (p == nullptr || parameters == nullptr || device == nullptr)
        return D3DERR_INVALIDCALL;
    *device = nullptr;
    // Injected failures come after the adapter and pointer checks but before the parameter checks.
    // A call with a null pointer therefore does not use one up, while a call with a zero back
    // buffer width does.
    if (gCreationFailures > 0)
    {
        --gCreationFailures;
        return gCreationFailure;
    }
    // The back buffer size must be given explicitly, and at least one of the three vertex
    // processing flags must be set.
    if (parameters->BackBufferWidth == 0 || parameters->BackBufferHeight == 0 ||
        (behaviorFlags & (D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_MIXED_VERTEXPROCESSING)) == 0)
        return D3DERR_INVALIDCALL;
    if ((behaviorFlags & (D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_MIXED_VERTEXPROCESSING)) != 0 &&
        (p->caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT) == 0)
        return D3DERR_INVALIDCALL;
    // The device copies the profile and the parameters and adds its own reference to this runtime,
    // so the caller may release the runtime first.
    RecordingDevice9* made = new RecordingDevice9(this, *p, type, behaviorFlags, *parameters);
    gLastDevice = made;
    *device = made;
    return D3D_OK;
}

void RegisterRecordingD3D9Library(const std::vector<D3D9AdapterProfile>& adapters)
{
    gRegisteredAdapters = adapters;
    // Failures left over from an earlier test are dropped here, so
    // FailNextRecordingD3D9DeviceCreation has to be called after registering.
    gCreationFailures = 0;
    RegisterVirtualLibrary("d3d9.dll", &LookupRecordingD3D9, nullptr);
}

// Runtimes and devices already handed out stay alive with their own copies of the profiles; only
// the lookup and the globals are reset.
void UnregisterRecordingD3D9Library()
{
    UnregisterVirtualLibrary("d3d9.dll");
    gRegisteredAdapters.clear();
    gLastDevice = nullptr;
    gCreationFailures = 0;
}

RecordingDevice9* GetLastRecordingD3D9Device()
{
    return gLastDevice;
}

// Replaces any failures still pending instead of adding to them. A count of 0 cancels them.
void FailNextRecordingD3D9DeviceCreation(HRESULT result, int count)
{
    gCreationFailure = result;
    gCreationFailures = count;
}
