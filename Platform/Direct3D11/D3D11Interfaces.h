/*
 * Declares the abstract types through which resources, state and draws pass, so the implementation
 * is whatever stands behind the device creation function typed at the end. That function yields a
 * device and its immediate context; the device makes resources, views, states and shaders, and the
 * context binds them and draws. The window side is reached by climbing: query the device for
 * IDXGIDevice, take its adapter, ask the adapter's parent for the factory, and let that make the
 * swap chain. Buffer 0 of the chain then becomes a render target through CreateRenderTargetView.
 */
#pragma once
// The Direct3D 11 runtime and DXGI as the back-end calls them: the device that makes resources,
// views, state objects and shaders, its immediate context that draws, and the DXGI adapter,
// factory and swap chain. Objects are reference counted; every object handed out through an out
// pointer carries one reference for the caller. Only the calls the back-end makes are declared.

#include "Platform/Direct3D11/D3D11Types.h"

struct ID3D11Device;

struct ID3D11DeviceChild : IUnknown
{
};

// Map, CopyResource and the view creation calls take this base, so one signature serves buffers
// and textures alike.
struct ID3D11Resource : ID3D11DeviceChild
{
    virtual D3D11_RESOURCE_DIMENSION GetType() = 0;
};

struct ID3D11Buffer : ID3D11Resource
{
    virtual void GetDesc(D3D11_BUFFER_DESC* desc) = 0;
};

struct ID3D11Texture2D : ID3D11Resource
{
    virtual void GetDesc(D3D11_TEXTURE2D_DESC* desc) = 0;
};

// The context clears and binds targets through views, not resources, so a texture needs a view
// before it can be drawn to.
struct ID3D11View : ID3D11DeviceChild
{
    // The viewed resource, with one reference for the caller.
    virtual void GetResource(ID3D11Resource** resource) = 0;
};

struct ID3D11RenderTargetView : ID3D11View
{
};
struct ID3D11DepthStencilView : ID3D11View
{
};

// State objects are made whole from a description and have no setters: a different setting means
// another object.
struct ID3D11BlendState : ID3D11DeviceChild
{
    virtual void GetDesc(D3D11_BLEND_DESC* desc) = 0;
};
struct ID3D11DepthStencilState : ID3D11DeviceChild
{
    virtual void GetDesc(D3D11_DEPTH_STENCIL_DESC* desc) = 0;
};
struct ID3D11RasterizerState : ID3D11DeviceChild
{
    virtual void GetDesc(D3D11_RASTERIZER_DESC* desc) = 0;
};

struct ID3D11InputLayout : ID3D11DeviceChild
{
};
struct ID3D11VertexShader : ID3D11DeviceChild
{
};
struct ID3D11PixelShader : ID3D11DeviceChild
{
};
struct ID3D11ClassLinkage : ID3D11DeviceChild
{
};
struct ID3D11ClassInstance : ID3D11DeviceChild
{
};

// What the set calls bind stays in force for later draws until it is replaced.
struct ID3D11DeviceContext : ID3D11DeviceChild
{
    // The pointer returned in mapped is good only until the matching Unmap. Texture rows have to
    // be stepped by the returned RowPitch, which may exceed width times texel size.
    virtual HRESULT Map(ID3D11Resource* resource, UINT subresource, D3D11_MAP type, UINT flags, D3D11_MAPPED_SUBRESOURCE* mapped) = 0;
    virtual void Unmap(ID3D11Resource* resource, UINT subresource) = 0;
    virtual void CopyResource(ID3D11Resource* destination, ID3D11Resource* source) = 0;
    virtual void ClearRenderTargetView(ID3D11RenderTargetView* view, const float color[4]) = 0;
    virtual void ClearDepthStencilView(ID3D11DepthStencilView* view, UINT flags, float depth, UINT8 stencil) = 0;
    virtual void OMSetRenderTargets(UINT count, ID3D11RenderTargetView* const* views, ID3D11DepthStencilView* depthView) = 0;
    virtual void OMSetDepthStencilState(ID3D11DepthStencilState* state, UINT stencilRef) = 0;
    virtual void RSSetViewports(UINT count, const D3D11_VIEWPORT* viewports) = 0;
    virtual void VSSetShader(ID3D11VertexShader* shader, ID3D11ClassInstance* const* instances, UINT instanceCount) = 0;
    virtual void PSSetShader(ID3D11PixelShader* shader, ID3D11ClassInstance* const* instances, UINT instanceCount) = 0;
    virtual void VSSetConstantBuffers(UINT startSlot, UINT count, ID3D11Buffer* const* buffers) = 0;
    // The three arrays run in parallel, one entry per slot from startSlot on; strides and offsets
    // are in bytes.
    virtual void IASetVertexBuffers(UINT startSlot, UINT count, ID3D11Buffer* const* buffers, const UINT* strides, const UINT* offsets) = 0;
    virtual void IASetInputLayout(ID3D11InputLayout* layout) = 0;
    virtual void IASetIndexBuffer(ID3D11Buffer* buffer, DXGI_FORMAT format, UINT offset) = 0;
    virtual void IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY topology) = 0;
    // startIndex counts indices, not bytes, and baseVertex is added to the index values read:
    // index 3 with baseVertex 100 fetches vertex 103.
    virtual void DrawIndexed(UINT indexCount, UINT startIndex, int baseVertex) = 0;
};

// A create call given a null out pointer only checks its arguments and answers S_FALSE when they
// are valid, so success has to be told from S_OK where an object is needed.
struct ID3D11Device : IUnknown
{
    virtual HRESULT CreateBuffer(const D3D11_BUFFER_DESC* desc, const D3D11_SUBRESOURCE_DATA* initialData, ID3D11Buffer** buffer) = 0;
    virtual HRESULT CreateTexture2D(const D3D11_TEXTURE2D_DESC* desc, const D3D11_SUBRESOURCE_DATA* initialData, ID3D11Texture2D** texture) = 0;
    // desc null: a view of the whole resource in its own format.
    virtual HRESULT CreateRenderTargetView(ID3D11Resource* resource, const D3D11_RENDER_TARGET_VIEW_DESC* desc, ID3D11RenderTargetView** view) = 0;
    virtual HRESULT CreateDepthStencilView(ID3D11Resource* resource, const D3D11_DEPTH_STENCIL_VIEW_DESC* desc, ID3D11DepthStencilView** view) = 0;
    // The bytecode is that of a vertex shader, whose input signature the elements are matched
    // against.
    virtual HRESULT CreateInputLayout(const D3D11_INPUT_ELEMENT_DESC* elements, UINT count, const void* bytecode, SIZE_T length,
                                      ID3D11InputLayout** layout) = 0;
    virtual HRESULT CreateVertexShader(const void* bytecode, SIZE_T length, ID3D11ClassLinkage* linkage, ID3D11VertexShader** shader) = 0;
    virtual HRESULT CreatePixelShader(const void* bytecode, SIZE_T length, ID3D11ClassLinkage* linkage, ID3D11PixelShader** shader) = 0;
    virtual HRESULT CreateBlendState(const D3D11_BLEND_DESC* desc, ID3D11BlendState** state) = 0;
    virtual HRESULT CreateDepthStencilState(const D3D11_DEPTH_STENCIL_DESC* desc, ID3D11DepthStencilState** state) = 0;
    virtual HRESULT CreateRasterizerState(const D3D11_RASTERIZER_DESC* desc, ID3D11RasterizerState** state) = 0;
    virtual D3D_FEATURE_LEVEL GetFeatureLevel() = 0;
};

struct IDXGIObject : IUnknown
{
    virtual HRESULT GetParent(REFIID iid, void** parent) = 0;
};

struct IDXGIAdapter : IDXGIObject
{
    virtual HRESULT GetDesc(DXGI_ADAPTER_DESC* desc) = 0;
};

struct IDXGIDevice : IDXGIObject
{
    virtual HRESULT GetAdapter(IDXGIAdapter** adapter) = 0;
};

struct IDXGISwapChain : IDXGIObject
{
    // syncInterval 0 presents without waiting; 1 to 4 waits for that many vertical blanks.
    virtual HRESULT Present(UINT syncInterval, UINT flags) = 0;
    virtual HRESULT GetBuffer(UINT index, REFIID iid, void** surface) = 0;
};

struct IDXGIFactory : IDXGIObject
{
    // device: the Direct3D device the swap chain presents for.
    virtual HRESULT CreateSwapChain(IUnknown* device, DXGI_SWAP_CHAIN_DESC* desc, IDXGISwapChain** swapChain) = 0;
};

// The runtime module's device creation entry point, "D3D11CreateDevice".
typedef HRESULT (*D3D11CreateDeviceFunction)(IDXGIAdapter* adapter, D3D_DRIVER_TYPE driverType, HMODULE software, UINT flags,
                                             const D3D_FEATURE_LEVEL* featureLevels, UINT featureLevelCount, UINT sdkVersion,
                                             ID3D11Device** device, D3D_FEATURE_LEVEL* featureLevel, ID3D11DeviceContext** context);
