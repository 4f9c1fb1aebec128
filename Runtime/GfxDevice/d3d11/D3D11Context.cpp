/*
 * Creates, holds and releases the single set of Direct3D 11 objects that the rest of the back-end
 * reaches through the getters. LoadD3D11 comes first and leaves module, device, context and
 * factory all present or all released. InitializeD3D11SwapChain then builds the chain and both
 * views on top of them, and can be called again for a new size. ShutdownD3D11 takes the views and
 * chain down before the device objects. All of this works on one global record without a lock, so
 * calls must not overlap.
 */
#include "Runtime/GfxDevice/d3d11/D3D11Context.h"

#include "Platform/Windows/Library.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
// Each interface pointer owns one reference, and null means the object does not exist. The getters
// return these pointers without adding a reference, so a caller must not release them, nor keep a
// view or the chain across a new InitializeD3D11SwapChain.
struct D3D11ContextObjects
{
    HMODULE module = nullptr;
    ID3D11Device* device = nullptr;
    ID3D11DeviceContext* context = nullptr;
    IDXGIFactory* factory = nullptr;
    IDXGISwapChain* swapChain = nullptr;
    ID3D11RenderTargetView* backBufferView = nullptr;
    ID3D11DepthStencilView* depthView = nullptr;
};
D3D11ContextObjects gD3D11;
// Holds just a pointer and a size, so clearing it at shutdown frees no bytecode.
D3D11VertexBytecode gD3D11VertexBytecode;

// Clearing the pointer makes a second release do nothing, which lets the failure paths release
// objects that may never have been made.
template <class T>
void ReleaseD3D11Object(T*& object)
{
    if (object != nullptr)
    {
        object->Release();
        object = nullptr;
    }
}

// The depth-stencil view and the depth texture behind it (the view holds the texture's last
// reference once the creator let go of its own).
void ReleaseD3D11DepthView(ID3D11DepthStencilView*& view)
{
    if (view == nullptr)
        return;
    ID3D11Resource* texture = nullptr;
    // GetResource adds a reference, so the release below only balances it; the texture itself goes
    // away with the view.
    view->GetResource(&texture);
    ReleaseD3D11Object(texture);
    ReleaseD3D11Object(view);
}

// The common failure exit of LoadD3D11. The objects go before the library because their code lives
// in it, and releasing them after FreeLibrary would call into unmapped memory.
void ReleaseD3D11Runtime(const char* message)
{
    PrintLog("%s", message);
    ReleaseD3D11Object(gD3D11.factory);
    ReleaseD3D11Object(gD3D11.context);
    ReleaseD3D11Object(gD3D11.device);
    UnloadD3D11();
}
}

bool LoadD3D11()
{
    gD3D11.module = LoadLibraryW(L"d3d11.dll");
    if (gD3D11.module == nullptr)
    {
        PrintLog("d3d: no D3D11 installed\n");
        return false;
    }
    // Looking the entry point up at run time lets a missing runtime end in a log line and false.
    auto create = reinterpret_cast<D3D11CreateDeviceFunction>(GetProcAddress(gD3D11.module, "D3D11CreateDevice"));
    if (create == nullptr)
    {
        ReleaseD3D11Runtime("d3d: D3D11CreateDevice not found\n");
        return false;
    }
    // The single-threaded flag turns off the runtime's own locking, so device calls must not run
    // on two threads at once. No feature levels are listed, so the runtime chooses, and
    // InitD3D11Caps asks the device later which one it got.
    const HRESULT result = create(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, D3D11_CREATE_DEVICE_SINGLETHREADED, nullptr, 0,
                                  D3D11_SDK_VERSION, &gD3D11.device, nullptr, &gD3D11.context);
    if (FAILED(result) || gD3D11.device == nullptr || gD3D11.context == nullptr)
    {
        ReleaseD3D11Runtime("d3d: no d3d11 available\n");
        return false;
    }
    // The factory that owns the default adapter makes the swap chain later.
    IDXGIDevice* dxgiDevice = nullptr;
    IDXGIAdapter* adapter = nullptr;
    // Walks from the device to its adapter and on to the factory that made it, so the swap chain
    // comes from the same factory as the device.
    if (SUCCEEDED(gD3D11.device->QueryInterface(IID_IDXGIDevice, reinterpret_cast<void**>(&dxgiDevice))) &&
        SUCCEEDED(dxgiDevice->GetParent(IID_IDXGIAdapter, reinterpret_cast<void**>(&adapter))))
        adapter->GetParent(IID_IDXGIFactory, reinterpret_cast<void**>(&gD3D11.factory));
    ReleaseD3D11Object(adapter);
    ReleaseD3D11Object(dxgiDevice);
    // This one test covers a failure at any of the three steps, since each leaves the factory
    // null.
    if (gD3D11.factory == nullptr)
    {
        ReleaseD3D11Runtime("d3d: no d3d11 available\n");
        return false;
    }
    return true;
}

void UnloadD3D11()
{
    if (gD3D11.module != nullptr)
    {
        FreeLibrary(gD3D11.module);
        gD3D11.module = nullptr;
    }
}

void ShutdownD3D11()
{
    // LoadD3D11 leaves these three either all set or all null, so one missing means there is
    // nothing to release. That also makes a repeated shutdown harmless.
    if (gD3D11.device == nullptr || gD3D11.context == nullptr || gD3D11.factory == nullptr)
        return;
    ReleaseD3D11Object(gD3D11.backBufferView);
    ReleaseD3D11DepthView(gD3D11.depthView);
    ReleaseD3D11Object(gD3D11.swapChain);
    ReleaseD3D11Object(gD3D11.context);
    ReleaseD3D11Object(gD3D11.device);
    ReleaseD3D11Object(gD3D11.factory);
    gD3D11VertexBytecode = D3D11VertexBytecode();
}

// The old chain and views are released before the new ones are tried, so after a failure there are
// none at all, while device, context and factory remain for another attempt.
bool InitializeD3D11SwapChain(HWND window, int width, int height, int refreshRate, bool fullscreen, int, int, int& outBackBufferBytes,
                              int& outDisplayBytes, int& outDepthBytes, int& outMultiSample)
{
    // Set before any check, so the caller gets values even on failure. Four bytes match the 32-bit
    // colour and depth formats used below.
    outBackBufferBytes = 4;
    outDisplayBytes = 4;
    outDepthBytes = 4;
    outMultiSample = 0;
    if (gD3D11.device == nullptr || gD3D11.factory == nullptr || gD3D11.context == nullptr)
        return false;

    // A new resolution replaces the previous chain and views; unbind them first.
    gD3D11.context->OMSetRenderTargets(0, nullptr, nullptr);
    ReleaseD3D11Object(gD3D11.backBufferView);
    ReleaseD3D11DepthView(gD3D11.depthView);
    ReleaseD3D11Object(gD3D11.swapChain);

    DXGI_SWAP_CHAIN_DESC chain = {};
    chain.BufferDesc.Width = UINT(width);
    chain.BufferDesc.Height = UINT(height);
    // The rate is a fraction: 60 becomes 60/1.
    chain.BufferDesc.RefreshRate = {UINT(refreshRate), 1};
    chain.BufferDesc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    chain.SampleDesc = {1, 0};
    chain.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
    chain.BufferCount = 1;
    chain.OutputWindow = window;
    chain.Windowed = fullscreen ? 0 : 1;
    // With discard, the back buffer's contents are undefined after a present, so a frame cannot
    // build on the previous one.
    chain.SwapEffect = DXGI_SWAP_EFFECT_DISCARD;
    HRESULT result = gD3D11.factory->CreateSwapChain(gD3D11.device, &chain, &gD3D11.swapChain);
    if (FAILED(result) || gD3D11.swapChain == nullptr)
    {
        PrintLog("d3d11: failed to create swap chain [0x%X]\n", unsigned(result));
        gD3D11.swapChain = nullptr;
        return false;
    }

    ID3D11Texture2D* backBuffer = nullptr;
    D3D11_TEXTURE2D_DESC backDesc = {};
    result = gD3D11.swapChain->GetBuffer(0, IID_ID3D11Texture2D, reinterpret_cast<void**>(&backBuffer));
    // Success with a null buffer is turned into E_FAIL, so the single check below handles both
    // cases.
    if (SUCCEEDED(result) && backBuffer != nullptr)
    {
        backBuffer->GetDesc(&backDesc);
        result = gD3D11.device->CreateRenderTargetView(backBuffer, nullptr, &gD3D11.backBufferView);
    }
    else if (SUCCEEDED(result))
        result = E_FAIL;
    // The view holds its own reference to the buffer. Keeping this one would hold the old buffer
    // alive when the chain is replaced.
    ReleaseD3D11Object(backBuffer);
    if (FAILED(result))
    {
        PrintLog("d3d11: failed to create back buffer view [0x%X]\n", unsigned(result));
        ReleaseD3D11Object(gD3D11.backBufferView);
        ReleaseD3D11Object(gD3D11.swapChain);
        return false;
    }

    D3D11_TEXTURE2D_DESC depthDesc = {};
    // Taken from the real back buffer, not from the arguments: DXGI replaces a width or height of
    // 0 with the window's size, and colour and depth targets must match.
    depthDesc.Width = backDesc.Width;
    depthDesc.Height = backDesc.Height;
    depthDesc.MipLevels = 1;
    depthDesc.ArraySize = 1;
    depthDesc.Format = DXGI_FORMAT_D24_UNORM_S8_UINT;
    depthDesc.SampleDesc = {1, 0};
    depthDesc.Usage = D3D11_USAGE_DEFAULT;
    depthDesc.BindFlags = D3D11_BIND_DEPTH_STENCIL;
    ID3D11Texture2D* depthTexture = nullptr;
    result = gD3D11.device->CreateTexture2D(&depthDesc, nullptr, &depthTexture);
    if (SUCCEEDED(result))
    {
        D3D11_DEPTH_STENCIL_VIEW_DESC view = {};
        view.Format = depthDesc.Format;
        // With the sample count of 1 set above, this picks the plain 2D view.
        view.ViewDimension = depthDesc.SampleDesc.Count >= 2 ? D3D11_DSV_DIMENSION_TEXTURE2DMS : D3D11_DSV_DIMENSION_TEXTURE2D;
        view.Texture2D.MipSlice = 0;
        result = gD3D11.device->CreateDepthStencilView(depthTexture, &view, &gD3D11.depthView);
    }
    // The view keeps the texture alive; the depth texture reference is not kept apart from it.
    ReleaseD3D11Object(depthTexture);
    // Reports a failed texture as well as a failed view, since the view step is skipped when there
    // is no texture.
    if (FAILED(result))
    {
        PrintLog("d3d11: failed to create depth buffer [0x%X]\n", unsigned(result));
        gD3D11.depthView = nullptr;
        ReleaseD3D11Object(gD3D11.backBufferView);
        ReleaseD3D11Object(gD3D11.swapChain);
        return false;
    }
    // Replaces the empty binding set at the start of the call.
    gD3D11.context->OMSetRenderTargets(1, &gD3D11.backBufferView, gD3D11.depthView);
    return true;
}

ID3D11Device* GetD3D11Device()
{
    return gD3D11.device;
}

ID3D11DeviceContext* GetD3D11Context()
{
    return gD3D11.context;
}

IDXGISwapChain* GetD3D11SwapChain()
{
    return gD3D11.swapChain;
}

ID3D11RenderTargetView* GetD3D11BackBufferView()
{
    return gD3D11.backBufferView;
}

ID3D11DepthStencilView* GetD3D11DepthStencilView()
{
    return gD3D11.depthView;
}

// Returned by reference, so an assignment through it changes the shared record that later callers
// see.
D3D11VertexBytecode& GetD3D11CurrentVertexBytecode()
{
    return gD3D11VertexBytecode;
}
