#pragma once
// The process-wide Direct3D 11 objects: the runtime module, the device and its immediate
// context, the DXGI factory of the default adapter, the swap chain with the render-target view
// of its back buffer, and the depth-stencil view of the engine's depth buffer. One set per
// process; the device object of GfxDeviceD3D11 releases them when it goes away.

#include <cstddef>
#include <cstdint>

#include "Platform/Direct3D11/D3D11Interfaces.h"

// Loads "d3d11.dll" and makes the device and its context on the default adapter, keeping the
// adapter's DXGI factory. False after logging why, with everything released.
bool LoadD3D11();
void UnloadD3D11();
// Releases the views, the swap chain, the context, the device and the factory.
void ShutdownD3D11();

// Makes the swap chain for the window (refresh rate 0 when windowed), the render-target view of
// its back buffer and a depth buffer with its view, and makes them the current targets. The
// outs receive bytes per pixel of back buffer, display and depth buffer and the multisample
// level. A second call replaces the previous objects. False when any of them cannot be made
// (everything made by the call is released then).
bool InitializeD3D11SwapChain(HWND window, int width, int height, int refreshRate, bool fullscreen, int vSyncCount, int antiAliasing,
                              int& outBackBufferBytes, int& outDisplayBytes, int& outDepthBytes, int& outMultiSample);

ID3D11Device* GetD3D11Device();
ID3D11DeviceContext* GetD3D11Context();
IDXGISwapChain* GetD3D11SwapChain();
ID3D11RenderTargetView* GetD3D11BackBufferView();
ID3D11DepthStencilView* GetD3D11DepthStencilView();

// The bytecode of the vertex program applied last: the signature input layouts are made for.
struct D3D11VertexBytecode
{
    const uint8_t* data = nullptr;
    size_t size = 0;
};
D3D11VertexBytecode& GetD3D11CurrentVertexBytecode();
