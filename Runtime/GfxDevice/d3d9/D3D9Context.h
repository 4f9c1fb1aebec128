#pragma once
// The process-wide Direct3D 9 objects: the loaded runtime module, the runtime object, the usable
// display-format combinations of the chosen adapter, the device with the presentation parameters
// kept for resets, the back buffer and the engine's own depth-stencil surface, and the current
// depth-buffer state of the render target.

#include <string>
#include <vector>

#include "Platform/Direct3D9/D3D9Interfaces.h"

struct D3D9FormatCombination
{
    D3DFORMAT displayFormat = D3DFMT_UNKNOWN;
    D3DFORMAT backBufferFormat = D3DFMT_UNKNOWN;
    bool windowed = false;
    std::vector<D3DFORMAT> depthFormats; // in the order tried
    std::vector<int> multiSampleTypes;   // ascending
    std::vector<DWORD> multiSampleQualities;
    std::vector<std::pair<D3DFORMAT, int>> depthMultiSampleConflicts;
    bool presentImmediate = false;
    bool presentIntervalOne = false;
};

struct D3D9PresentChoice
{
    int backBufferBytes = 4;
    int displayBytes = 4;
    int depthBytes = 4;
    int multiSample = 0;
};

// Loads "d3d9.dll" for the device type (1 hardware, 2 reference) and builds the combination list
// of the adapter the command line chose; false after logging why.
bool LoadD3D9(int deviceType);
// Frees the combination list, releases the runtime object and unloads the module.
void UnloadD3D9();
// Creates the device the first time, resets it afterwards. False when creation or the reset
// failed (a lost device during a reset is not a failure).
bool InitializeD3D9Device(HWND window, int width, int height, int refreshRate, bool fullscreen, int vSyncCount, int antiAliasing,
                          D3D9PresentChoice& out);
// Restores a lost device with the kept parameters; false while it is still lost or on failure.
bool ResetD3D9Device();
// Releases back buffer, depth surface and device, and forgets the window.
void CleanupD3DDevice();

IDirect3DDevice9* GetD3DDevice();
IDirect3D9* GetD3DObject();
int GetD3D9DeviceType();
unsigned int GetD3D9AdapterIndex();
bool IsD3D9MixedVertexProcessing();
bool IsD3D9InScene();
void SetD3D9InScene(bool inScene);
const std::vector<D3D9FormatCombination>& GetD3D9FormatCombinations();
const D3DPRESENT_PARAMETERS& GetD3D9PresentParameters();

// The current render target's depth state.
struct D3D9DepthState
{
    bool hasDepthBuffer = true;
    D3DFORMAT depthFormat = D3DFMT_D16;
    int targetHeight = 0;
};
D3D9DepthState& GetD3D9DepthState();

// Back buffer and the engine's depth surface current again.
void RestoreBackbufferD3D();
// Fetches render target 0 again as the back buffer.
void ReacquireBackbufferD3D();
IDirect3DSurface9* GetD3D9BackBuffer();
IDirect3DSurface9* GetD3D9DepthStencil();
IDirect3DSurface9* CreateDepthStencilSurfaceD3D(int width, int height, D3DFORMAT format, D3DMULTISAMPLE_TYPE type, DWORD quality);

// The text of a result code; codes outside the table give "unknown error, code 0x%X".
const char* GetD3DErrorString(HRESULT hr);
int GetBitsPerPixelD3D(D3DFORMAT format);
int GetStencilBitsD3D(D3DFORMAT format);

// The largest sample count up to requested whose buffers fit the video-memory budget; 0 without
// full-screen anti-aliasing or when only one sample fits.
int ComputeMaxAntiAliasing(int width, int height, int backBufferBytes, int displayBytes, int depthBytes, int requested);
