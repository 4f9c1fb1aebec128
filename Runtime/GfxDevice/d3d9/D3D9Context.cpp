/*
 * Loads the Direct3D 9 runtime, lists which display, back buffer and depth formats the chosen
 * adapter can combine, and creates, resets and tears down one device from that list. The state
 * shared by these steps sits in the file-wide gContext. LoadD3D9 has to succeed before
 * InitializeD3D9Device, which scores the combinations and fills the presentation parameters;
 * ResetD3D9Device later reuses the kept parameters. A successful creation or reset ends in
 * AcquireSurfaces, and the surfaces taken there are released again before the next reset. Teardown
 * runs in the opposite order: CleanupD3DDevice first, then UnloadD3D9.
 */
#include "Runtime/GfxDevice/d3d9/D3D9Context.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "Platform/Windows/Library.h"
#include "PlatformDependent/Win/FatalError.h"
#include "PlatformDependent/Win/StartupInfo.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/d3d9/D3D9Lost.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/Word.h"

namespace
{
// Holds raw COM pointers without a destructor, so references are given back only by the explicit
// release calls; null means the object is not held.
struct ContextState
{
    HMODULE module = nullptr;
    IDirect3D9* d3d = nullptr;
    int deviceType = D3DDEVTYPE_HAL;
    unsigned int adapter = 0;
    IDirect3DDevice9* device = nullptr;
    // Stays filled after creation, since the runtime may write the values it really used back into
    // it and a later reset passes the same structure again.
    D3DPRESENT_PARAMETERS parameters = {};
    IDirect3DSurface9* backBuffer = nullptr;
    IDirect3DSurface9* depthStencil = nullptr;
    HWND window = nullptr;
    // Refreshed only while windowed: in full screen the adapter would report the device's own mode
    // instead of the desktop's.
    D3DDISPLAYMODE desktop;
    // Starts true so the first initialization reads the desktop mode.
    bool windowed = true;
    bool inScene = false;
    bool mixedVertexProcessing = false;
    D3D9DepthState depth;
    std::vector<D3D9FormatCombination> combinations;
    D3DFORMAT firstDisplayFormat = D3DFMT_X8R8G8B8;
};
ContextState gContext;

// Takes the pointer by reference and nulls it, so running a cleanup twice cannot drop the same
// reference twice.
template <class T>
void SafeReleaseContext(T*& object)
{
    if (object != nullptr)
    {
        object->Release();
        object = nullptr;
    }
}

bool HasAlpha(D3DFORMAT format)
{
    return format == D3DFMT_A8R8G8B8 || format == D3DFMT_A1R5G5B5 || format == D3DFMT_A4R4G4B4 || format == D3DFMT_A8R3G3B2 ||
           format == D3DFMT_A2B10G10R10 || format == D3DFMT_A2R10G10B10;
}

// A format without an alpha twin comes back unchanged. An R5G6B5 back buffer on an R5G6B5 display
// therefore still counts as a match in the scoring of InitializeD3D9Device.
D3DFORMAT WithAlpha(D3DFORMAT format)
{
    switch (format)
    {
    case D3DFMT_X8R8G8B8: return D3DFMT_A8R8G8B8;
    case D3DFMT_X4R4G4B4: return D3DFMT_A4R4G4B4;
    case D3DFMT_X1R5G5B5: return D3DFMT_A1R5G5B5;
    default: return format;
    }
}

// Works in two passes: first it gathers the distinct display formats from the adapter's modes,
// then it tests each of them against the back buffer formats, windowed and full screen. A
// combination is stored only if it has at least one depth format and one multisample type, which
// is why later code may call front() on both lists.
void BuildCombinations()
{
    ContextState& c = gContext;
    c.combinations.clear();
    const D3DDEVTYPE type = D3DDEVTYPE(c.deviceType);
    std::vector<D3DFORMAT> displayFormats;
    bool haveFirst = false;
    for (D3DFORMAT format : {D3DFMT_X8R8G8B8, D3DFMT_X1R5G5B5, D3DFMT_R5G6B5, D3DFMT_A2R10G10B10})
    {
        const UINT count = c.d3d->GetAdapterModeCount(c.adapter, format);
        for (UINT i = 0; i < count; ++i)
        {
            D3DDISPLAYMODE mode;
            if (FAILED(c.d3d->EnumAdapterModes(c.adapter, format, i, &mode)) || mode.Width < 512 || mode.Height < 384)
                continue;
            const DWORD f = mode.Format;
            const bool listed = (f >= 20 && f <= 26) || f == 30 || f == 31 || f == 35;
            if (!listed)
                continue;
            if (!haveFirst)
            {
                c.firstDisplayFormat = mode.Format;
                haveFirst = true;
            }
            // Many modes differ only in size or refresh rate, so a format is kept once, in the
            // order found.
            if (std::find(displayFormats.begin(), displayFormats.end(), mode.Format) == displayFormats.end())
                displayFormats.push_back(mode.Format);
        }
    }
    D3DCAPS9 caps;
    // With zeroed capabilities both interval flags below become false, and the device later falls
    // back to the default presentation interval.
    if (FAILED(c.d3d->GetDeviceCaps(c.adapter, type, &caps)))
        caps = D3DCAPS9();
    const D3DFORMAT backBufferFormats[] = {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_A2R10G10B10, D3DFMT_R5G6B5, D3DFMT_A1R5G5B5, D3DFMT_X1R5G5B5};
    const D3DFORMAT depthFormats[] = {D3DFMT_D24S8, D3DFMT_D24X8, D3DFMT_D24X4S4, D3DFMT_D16, D3DFMT_D15S1, D3DFMT_D32};
    for (D3DFORMAT display : displayFormats)
        for (D3DFORMAT backBuffer : backBufferFormats)
            for (bool windowed : {false, true})
            {
                if (FAILED(c.d3d->CheckDeviceType(c.adapter, type, display, backBuffer, windowed)))
                    continue;
                D3D9FormatCombination combo;
                combo.displayFormat = display;
                combo.backBufferFormat = backBuffer;
                combo.windowed = windowed;
                // A depth format must both exist for this display format and pair with this back
                // buffer. The order of the array is a preference, because the first survivor is
                // the one used.
                for (D3DFORMAT depth : depthFormats)
                    if (SUCCEEDED(c.d3d->CheckDeviceFormat(c.adapter, type, display, D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, depth)) &&
                        SUCCEEDED(c.d3d->CheckDepthStencilMatch(c.adapter, type, display, backBuffer, depth)))
                        combo.depthFormats.push_back(depth);
                if (combo.depthFormats.empty())
                    continue;
                // Type 0 is no multisampling, 1 is the nonmaskable type and 2 to 16 are sample
                // counts. Counting upwards keeps the list ascending, which the choice of the
                // sample type relies on.
                for (int ms = 0; ms <= 16; ++ms)
                {
                    DWORD quality = 0;
                    if (SUCCEEDED(c.d3d->CheckDeviceMultiSampleType(c.adapter, type, backBuffer, windowed, D3DMULTISAMPLE_TYPE(ms), &quality)))
                    {
                        combo.multiSampleTypes.push_back(ms);
                        combo.multiSampleQualities.push_back(quality);
                    }
                }
                if (combo.multiSampleTypes.empty())
                    continue;
                // Support for the back buffer says nothing about the depth buffer, so failing
                // pairs are recorded here while the combination itself stays.
                for (D3DFORMAT depth : combo.depthFormats)
                    for (int ms : combo.multiSampleTypes)
                        if (FAILED(c.d3d->CheckDeviceMultiSampleType(c.adapter, type, depth, windowed, D3DMULTISAMPLE_TYPE(ms), nullptr)))
                            combo.depthMultiSampleConflicts.push_back({depth, ms});
                combo.presentImmediate = (caps.PresentationIntervals & D3DPRESENT_INTERVAL_IMMEDIATE) != 0;
                combo.presentIntervalOne = (caps.PresentationIntervals & D3DPRESENT_INTERVAL_ONE) != 0;
                c.combinations.push_back(std::move(combo));
            }
}

// Has to run before a device reset, which the runtime refuses while the back buffer or a
// default-pool surface is still referenced.
void ReleaseSurfaces()
{
    SafeReleaseContext(gContext.backBuffer);
    SafeReleaseContext(gContext.depthStencil);
}

// Back buffer, depth surface and depth testing after creation or a reset.
void AcquireSurfaces()
{
    ContextState& c = gContext;
    // GetRenderTarget adds a reference, which ReleaseSurfaces gives back.
    HRESULT hr = c.device->GetRenderTarget(0, &c.backBuffer);
    if (FAILED(hr))
        PrintLog("d3d: failed to get back buffer [%s]\n", GetD3DErrorString(hr));
    c.depthStencil = CreateDepthStencilSurfaceD3D(int(c.parameters.BackBufferWidth), int(c.parameters.BackBufferHeight),
                                                  c.parameters.AutoDepthStencilFormat, c.parameters.MultiSampleType,
                                                  c.parameters.MultiSampleQuality);
    c.device->SetDepthStencilSurface(c.depthStencil);
    // The device is created with EnableAutoDepthStencil off, and in that case the runtime's
    // default for depth testing is off after both creation and reset.
    c.device->SetRenderState(D3DRS_ZENABLE, 1);
    // The surface is null when its creation failed; rendering then goes on without depth, and the
    // shared state says so.
    c.depth.hasDepthBuffer = c.depthStencil != nullptr;
    c.depth.depthFormat = c.parameters.AutoDepthStencilFormat;
    c.depth.targetHeight = int(c.parameters.BackBufferHeight);
}
}

const char* GetD3DErrorString(HRESULT hr)
{
    static const struct
    {
        HRESULT code;
        const char* text;
    } kErrors[] = {
        {D3DOK_NOAUTOGEN, "no mipmap autogen"},
        {D3DERR_WRONGTEXTUREFORMAT, "wrong texture format"},
        {D3DERR_UNSUPPORTEDCOLOROPERATION, "unsupported color op"},
        {D3DERR_UNSUPPORTEDCOLORARG, "unsupported color arg"},
        {D3DERR_UNSUPPORTEDALPHAOPERATION, "unsupported alpha op"},
        {D3DERR_UNSUPPORTEDALPHAARG, "unsupported alpha arg"},
        {D3DERR_TOOMANYOPERATIONS, "too many texture operations"},
        {D3DERR_CONFLICTINGTEXTUREFILTER, "conflicting texture filters"},
        {D3DERR_UNSUPPORTEDFACTORVALUE, "unsupported factor value"},
        {D3DERR_CONFLICTINGRENDERSTATE, "conflicting render states"},
        {D3DERR_UNSUPPORTEDTEXTUREFILTER, "unsupported texture filter"},
        {D3DERR_CONFLICTINGTEXTUREPALETTE, "conflicting texture palettes"},
        {D3DERR_DRIVERINTERNALERROR, "internal driver error"},
        {D3DERR_NOTFOUND, "requested item not found"},
        {D3DERR_MOREDATA, "more data than fits into buffer"},
        {D3DERR_DEVICELOST, "device lost"},
        {D3DERR_DEVICENOTRESET, "device not reset"},
        {D3DERR_NOTAVAILABLE, "queried technique not available"},
        {D3DERR_OUTOFVIDEOMEMORY, "out of VRAM"},
        {D3DERR_INVALIDDEVICE, "invalid device"},
        {D3DERR_INVALIDCALL, "invalid call"},
        {D3DERR_DRIVERINVALIDCALL, "driver invalid call"},
        {D3DERR_WASSTILLDRAWING, "was still drawing"},
        {S_OK, "S_OK"},
        {E_FAIL, "E_FAIL"},
        {E_INVALIDARG, "E_INVALIDARG"},
        {E_OUTOFMEMORY, "out of memory"},
    };
    for (const auto& e : kErrors)
        if (e.code == hr)
            return e.text;
    // One static buffer serves the codes outside the table, so the returned text holds only until
    // the next such code. For example, 0x80004004 gives "unknown error, code 0x80004004".
    static char buffer[64];
    std::snprintf(buffer, sizeof(buffer), "unknown error, code 0x%X", unsigned(hr));
    return buffer;
}

// Callers here divide the result by 8 to get bytes per pixel, so 32 becomes 4. Block-compressed
// formats give their average, which may be less than one byte.
int GetBitsPerPixelD3D(D3DFORMAT format)
{
    switch (format)
    {
    case D3DFMT_UNKNOWN:
    case D3DFMT_NULL: return 0;
    case 20: case 21: case 22: case 31: case 32: case 35: case 75: case 77: case 79: case 114:
    case D3DFMT_DF24: case D3DFMT_INTZ: case D3DFMT_RAWZ: return 32;
    case 23: case 24: case 25: case 26: case 30: case 51: case 70: case 73: case 80: case 81: case 111:
    case D3DFMT_DF16: return 16;
    case 28: case 50: case D3DFMT_DXT3: case D3DFMT_DXT5: return 8;
    case 113: return 64;
    case 116: return 128;
    case D3DFMT_DXT1: return 4;
    default:
        // An unknown format is reported but still counted as 32 bits, so size estimates get a
        // usable number.
        ErrorString(Format("Unknown D3D format %x", unsigned(format)));
        return 32;
    }
}

int GetStencilBitsD3D(D3DFORMAT format)
{
    switch (format)
    {
    case D3DFMT_D15S1: return 1;
    case D3DFMT_D24S8: return 8;
    case D3DFMT_D24X4S4: return 4;
    default: return 0;
    }
}

// Halves the requested count until the buffers fit. With 128 MB the budget is min(114688, 262144,
// 65536) = 65536 KB. At 1920x1080 with 4 bytes for each buffer, 8 samples need (8*8+4)*2025 =
// 137700 KB and 4 need 72900, both too much; 2 need 40500, so the result is 2.
int ComputeMaxAntiAliasing(int width, int height, int backBufferBytes, int displayBytes, int depthBytes, int requested)
{
    if (!gGraphicsCaps.hasMultiSample)
        return 0;
    const int64_t videoKB = int64_t(gGraphicsCaps.videoMemoryMB) * 1024;
    // Leaves 16 MB free, never plans for more than 256 MB and takes at most half of the memory.
    // Below 16 MB the budget is negative, nothing fits and the result is 0.
    const int64_t budget = std::min({videoKB - 16384, int64_t(262144), videoKB / 2});
    int samples = requested;
    for (;;)
    {
        // Back buffer and depth grow with the sample count while the display surface is counted
        // once. The leading 64-bit factor keeps the whole product from overflowing int.
        const int64_t needed = (int64_t(std::max(samples, 1)) * (backBufferBytes + depthBytes) + displayBytes) * width * height / 1024;
        if (needed < budget)
            break;
        samples /= 2;
        if (samples <= 1)
            break;
    }
    return samples <= 1 ? 0 : samples;
}

bool LoadD3D9(int deviceType)
{
    ContextState& c = gContext;
    c.deviceType = deviceType;
    c.module = LoadLibraryW(L"d3d9.dll");
    if (c.module == nullptr)
    {
        PrintLog("d3d: no D3D9 installed\n");
        return false;
    }
    // The entry point is looked up by name, so a machine without the runtime gets a logged failure
    // here instead of a program that does not start.
    auto create = reinterpret_cast<Direct3DCreate9Function>(GetProcAddress(c.module, "Direct3DCreate9"));
    if (create == nullptr)
    {
        PrintLog("d3d: Direct3DCreate9 not found\n");
        UnloadD3D9();
        return false;
    }
    // Returns null when the installed runtime is older than the headers this was built with.
    c.d3d = create(D3D_SDK_VERSION);
    if (c.d3d == nullptr)
    {
        PrintLog("d3d: no 9.0c available\n");
        UnloadD3D9();
        return false;
    }
    c.adapter = GetGfxDeviceAdapterIndex();
    // An index beyond the present adapters falls back to the primary one.
    if (c.adapter >= c.d3d->GetAdapterCount())
        c.adapter = 0;
    D3DDISPLAYMODE mode;
    if (FAILED(c.d3d->GetAdapterDisplayMode(c.adapter, &mode)))
    {
        PrintLog("d3d: failed to get adapter mode\n");
        UnloadD3D9();
        return false;
    }
    // Early test with the desktop format as both display and back buffer in a window, so an
    // unusable device type is turned down before the long enumeration.
    if (FAILED(c.d3d->CheckDeviceType(c.adapter, D3DDEVTYPE(deviceType), mode.Format, mode.Format, true)))
    {
        PrintLog("d3d: no support for this device type (accelerated/ref)\n");
        UnloadD3D9();
        return false;
    }
    BuildCombinations();
    if (c.combinations.empty())
    {
        PrintLog("d3d: no video modes available\n");
        return false;
    }
    return true;
}

// Expects the device to be released already, because its code lives in the module freed here. It
// copes with a half-finished load, since each handle is tested for null.
void UnloadD3D9()
{
    ContextState& c = gContext;
    c.combinations.clear();
    // The runtime object goes before the module: its Release method is code inside that DLL.
    SafeReleaseContext(c.d3d);
    if (c.module != nullptr)
    {
        FreeLibrary(c.module);
        c.module = nullptr;
    }
    // Back to windowed, so the next initialization reads the desktop mode afresh.
    c.windowed = true;
    c.inScene = false;
    c.depth = D3D9DepthState();
}

// The caller owns the returned reference. Null means there is no device or the creation failed.
IDirect3DSurface9* CreateDepthStencilSurfaceD3D(int width, int height, D3DFORMAT format, D3DMULTISAMPLE_TYPE type, DWORD quality)
{
    if (gContext.device == nullptr)
        return nullptr;
    IDirect3DSurface9* surface = nullptr;
    HRESULT hr = gContext.device->CreateDepthStencilSurface(UINT(width), UINT(height), format, type, quality, true, &surface, nullptr);
    if (FAILED(hr))
    {
        PrintLog("d3d: failed to create depth stencil surface [%s]\n", GetD3DErrorString(hr));
        return nullptr;
    }
    return surface;
}

// Fills one set of parameters, then takes one of two paths: an existing device is reset with them,
// otherwise a new one is created. The choice is reported through out before either path runs, so
// it is filled even if the device call fails.
bool InitializeD3D9Device(HWND window, int width, int height, int refreshRate, bool fullscreen, int vSyncCount, int antiAliasing,
                          D3D9PresentChoice& out)
{
    ContextState& c = gContext;
    out = D3D9PresentChoice();
    out.multiSample = 0;
    if (c.d3d == nullptr)
        return false;
    if (c.windowed)
    {
        HRESULT hr = c.d3d->GetAdapterDisplayMode(c.adapter, &c.desktop);
        if (FAILED(hr))
        {
            PrintLog("d3d initialize: failed to get adapter display mode [%s]\n", GetD3DErrorString(hr));
            return false;
        }
    }

    D3DPRESENT_PARAMETERS pp;
    std::memset(&pp, 0, sizeof(pp));
    pp.BackBufferWidth = UINT(width);
    pp.BackBufferHeight = UINT(height);
    pp.BackBufferCount = 1;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.hDeviceWindow = window;
    pp.Windowed = !fullscreen;
    pp.EnableAutoDepthStencil = false;
    pp.FullScreen_RefreshRateInHz = fullscreen ? UINT(refreshRate) : 0;
    // A request for one sample makes ComputeMaxAntiAliasing return 0, which turns multisampling
    // off.
    if (fullscreen && gGraphicsCaps.d3d.fullscreenAABroken)
        antiAliasing = 1;

    const D3D9FormatCombination* best = nullptr;
    int bestScore = -1;
    for (const D3D9FormatCombination& combo : c.combinations)
    {
        // A windowed back buffer is shown on the desktop as it is, so its display format must be
        // the current one; full screen may switch to another.
        if (combo.windowed != !fullscreen || (combo.windowed && combo.displayFormat != c.desktop.Format))
            continue;
        // Scores from 0 to 3. On an X8R8G8B8 desktop, an A8R8G8B8 back buffer gets 3, A2R10G10B10
        // gets 2 and X8R8G8B8 gets 1. The strict comparison below lets the earlier combination win
        // a tie.
        const int score = int(combo.displayFormat == c.desktop.Format) + int(combo.backBufferFormat == WithAlpha(combo.displayFormat)) +
                          int(HasAlpha(combo.backBufferFormat));
        if (score > bestScore)
        {
            bestScore = score;
            best = &combo;
        }
    }
    if (best != nullptr)
    {
        pp.BackBufferFormat = best->backBufferFormat;
        pp.AutoDepthStencilFormat = best->depthFormats.front();
        if (vSyncCount > 0 && best->presentIntervalOne)
            pp.PresentationInterval = D3DPRESENT_INTERVAL_ONE;
        else if (vSyncCount == 0 && best->presentImmediate)
            pp.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
        else
            pp.PresentationInterval = D3DPRESENT_INTERVAL_DEFAULT;
        const int samples = ComputeMaxAntiAliasing(width, height, GetBitsPerPixelD3D(pp.BackBufferFormat) / 8,
                                                   GetBitsPerPixelD3D(c.desktop.Format) / 8,
                                                   GetBitsPerPixelD3D(pp.AutoDepthStencilFormat) / 8, antiAliasing);
        // Without multisampling the lowest supported type is taken. Otherwise the ascending list
        // leaves the highest type not above the limit: types 0, 2, 4 with a limit of 8 give 4.
        int type = best->multiSampleTypes.front();
        if (samples >= 2)
            for (int candidate : best->multiSampleTypes)
                if (candidate <= samples)
                    type = candidate;
        pp.MultiSampleType = D3DMULTISAMPLE_TYPE(type);
        pp.MultiSampleQuality = 0;
    }
    else
    {
        // No combination matched, so the desktop format and a 16-bit depth buffer are tried
        // without multisampling.
        pp.PresentationInterval = D3DPRESENT_INTERVAL_DEFAULT;
        pp.MultiSampleType = D3DMULTISAMPLE_NONE;
        pp.BackBufferFormat = c.desktop.Format;
        pp.AutoDepthStencilFormat = D3DFMT_D16;
    }

    out.backBufferBytes = GetBitsPerPixelD3D(pp.BackBufferFormat) / 8;
    out.displayBytes = GetBitsPerPixelD3D(c.desktop.Format) / 8;
    out.depthBytes = GetBitsPerPixelD3D(pp.AutoDepthStencilFormat) / 8;
    // The nonmaskable type's value 1 is not a sample count, so its quality level is reported
    // instead.
    out.multiSample = pp.MultiSampleType == D3DMULTISAMPLE_NONMASKABLE ? int(pp.MultiSampleQuality) : int(pp.MultiSampleType);
    // Set here as well as in AcquireSurfaces, because a device lost during the reset returns
    // before that call.
    c.depth.targetHeight = height;
    c.depth.depthFormat = pp.AutoDepthStencilFormat;

    if (c.device != nullptr)
    {
        // A reset must not happen inside a scene, so an open one is ended first and reopened only
        // if the reset worked.
        const bool hadScene = c.inScene;
        if (c.inScene)
        {
            c.device->EndScene();
            c.inScene = false;
        }
        ReleaseSurfaces();
        c.parameters = pp;
        HRESULT hr = c.device->Reset(&c.parameters);
        bool lost = false;
        if (FAILED(hr))
        {
            if (hr != D3DERR_DEVICELOST)
            {
                ErrorString(Format("D3D device reset failed [%s]", GetD3DErrorString(hr)));
                return false;
            }
            // The new parameters are already stored, so ResetD3D9Device can finish this change of
            // mode once the device can be restored. Hence the true result below.
            SetD3D9DeviceLost(true);
            lost = true;
        }
        c.windowed = c.parameters.Windowed;
        if (hadScene && !lost)
        {
            c.device->BeginScene();
            c.inScene = true;
        }
        if (lost)
            return true;
    }
    else
    {
        UINT adapter = c.adapter;
        D3DDEVTYPE type = D3DDEVTYPE(c.deviceType);
        bool analysis = false;
        const UINT count = c.d3d->GetAdapterCount();
        D3DADAPTER_IDENTIFIER9 identifier;
        // A PerfHUD analysis adapter, if present as the last one, is used with the reference type.
        // Only these local variables change; the stored adapter and device type keep the normal
        // choice.
        if (count > 0 && SUCCEEDED(c.d3d->GetAdapterIdentifier(count - 1, 0, &identifier)))
        {
            identifier.Description[511] = 0;
            if (std::strstr(identifier.Description, "PerfHUD") != nullptr)
            {
                adapter = count - 1;
                type = D3DDEVTYPE_REF;
                analysis = true;
            }
        }
        D3DCAPS9 caps;
        if (FAILED(c.d3d->GetDeviceCaps(adapter, type, &caps)))
            caps = D3DCAPS9();
        // Keeps the runtime from switching the calling thread's floating-point unit to single
        // precision, which would affect the engine's double arithmetic.
        DWORD flags = D3DCREATE_FPU_PRESERVE;
        const bool hwTnL = (caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT) != 0;
        // The low 16 bits hold major and minor version: 0xFFFE0300 becomes 0x0300. Pure hardware
        // processing needs more than 1.0; hardware transform with less gets the mixed mode, so
        // vertex shaders can run in software.
        const DWORD vs = caps.VertexShaderVersion & 0xFFFF;
        c.mixedVertexProcessing = false;
        if (hwTnL && vs > 0x100)
            flags |= D3DCREATE_HARDWARE_VERTEXPROCESSING;
        else if (hwTnL)
        {
            flags |= D3DCREATE_MIXED_VERTEXPROCESSING;
            c.mixedVertexProcessing = true;
        }
        else
            flags |= D3DCREATE_SOFTWARE_VERTEXPROCESSING;
        c.parameters = pp;
        HRESULT hr = c.d3d->CreateDevice(adapter, type, window, flags, &c.parameters, &c.device);
        if (FAILED(hr))
        {
            c.device = nullptr;
            PrintLog("d3d: creation params: flags=%x swap=%i vsync=%x w=%i h=%i fmt=%i bbcount=%i dsformat=%i pflags=%x\n", flags,
                     int(pp.SwapEffect), pp.PresentationInterval, int(pp.BackBufferWidth), int(pp.BackBufferHeight), int(pp.BackBufferFormat),
                     int(pp.BackBufferCount), int(pp.AutoDepthStencilFormat), pp.Flags);
            PrintLog("d3d: failed to create device [%s]\n", GetD3DErrorString(hr));
            // A failed hardware device is left to the caller to handle. A reference device was
            // asked for explicitly, so its absence is fatal.
            if (type == D3DDEVTYPE_HAL && !analysis)
                return false;
            const char* message = "Reference Rasterizer was requested but is not available.\nPlease make sure you have DirectX SDK installed.";
            LogStartupMessage("%s", message);
            FatalErrorExit("REFRAST not available");
        }
        c.window = window;
        c.windowed = c.parameters.Windowed;
    }
    AcquireSurfaces();
    return true;
}

// Does not clear the lost flag on success. A device still lost sets the flag again and returns
// false without an error message; other failures are reported.
bool ResetD3D9Device()
{
    ContextState& c = gContext;
    if (c.device == nullptr)
        return false;
    ReleaseSurfaces();
    HRESULT hr = c.device->Reset(&c.parameters);
    if (FAILED(hr))
    {
        if (hr != D3DERR_DEVICELOST)
        {
            ErrorString(Format("D3D device reset failed [%s]", GetD3DErrorString(hr)));
            return false;
        }
        SetD3D9DeviceLost(true);
        return false;
    }
    AcquireSurfaces();
    c.windowed = c.parameters.Windowed;
    return true;
}

// The surfaces belong to the device and are released ahead of it. The runtime object and
// combination list stay, so InitializeD3D9Device can create a new device without another load.
void CleanupD3DDevice()
{
    ReleaseSurfaces();
    SafeReleaseContext(gContext.device);
    gContext.window = nullptr;
    gContext.inScene = false;
}

// Also rewrites the shared depth state, which would otherwise go on describing the previous render
// target.
void RestoreBackbufferD3D()
{
    ContextState& c = gContext;
    if (c.device == nullptr)
        return;
    // Render target 0 cannot be set to null, while a null depth surface is valid and simply means
    // no depth buffer.
    if (c.backBuffer != nullptr)
        c.device->SetRenderTarget(0, c.backBuffer);
    c.device->SetDepthStencilSurface(c.depthStencil);
    c.depth.hasDepthBuffer = c.depthStencil != nullptr;
    c.depth.depthFormat = c.parameters.AutoDepthStencilFormat;
    c.depth.targetHeight = int(c.parameters.BackBufferHeight);
}

// The real back buffer must be the current target 0 when this is called, since whatever is bound
// there becomes the stored back buffer.
void ReacquireBackbufferD3D()
{
    ContextState& c = gContext;
    SafeReleaseContext(c.backBuffer);
    if (c.device != nullptr)
        c.device->GetRenderTarget(0, &c.backBuffer);
}

// The pointer is lent without an added reference; it is null before creation and after cleanup.
IDirect3DDevice9* GetD3DDevice()
{
    return gContext.device;
}

IDirect3D9* GetD3DObject()
{
    return gContext.d3d;
}

int GetD3D9DeviceType()
{
    return gContext.deviceType;
}

unsigned int GetD3D9AdapterIndex()
{
    return gContext.adapter;
}

bool IsD3D9MixedVertexProcessing()
{
    return gContext.mixedVertexProcessing;
}

bool IsD3D9InScene()
{
    return gContext.inScene;
}

// Only records the state; the caller makes the actual BeginScene or EndScene call. A wrong value
// would make InitializeD3D9Device end or reopen a scene at the wrong time.
void SetD3D9InScene(bool inScene)
{
    gContext.inScene = inScene;
}

// Refers to the live list, which LoadD3D9 rebuilds and UnloadD3D9 empties, so elements must not be
// held across those calls.
const std::vector<D3D9FormatCombination>& GetD3D9FormatCombinations()
{
    return gContext.combinations;
}

const D3DPRESENT_PARAMETERS& GetD3D9PresentParameters()
{
    return gContext.parameters;
}

// Returned as a writable reference, so code that binds another render target can record its depth
// format and height here.
D3D9DepthState& GetD3D9DepthState()
{
    return gContext.depth;
}

IDirect3DSurface9* GetD3D9BackBuffer()
{
    return gContext.backBuffer;
}

IDirect3DSurface9* GetD3D9DepthStencil()
{
    return gContext.depthStencil;
}
