/*
 * Declares the runtime as abstract interfaces, with control passing from the runtime object to a
 * device and from there to resources, shaders and queries. The runtime object is asked first what
 * an adapter supports, then makes the device. The device keeps the current targets, states,
 * textures, shaders and streams, and a draw call uses whatever is set at that moment, so setting
 * calls must come before the draw. Failures come back as HRESULT values. A class that implements
 * one of these interfaces must define each of its pure virtual calls before it can be created.
 */
#pragma once
// The Direct3D 9 runtime as the back-end calls it: the runtime object that answers adapter
// questions and makes devices, the device, and the resources a device makes. Objects are
// reference counted; every object handed out through an out pointer carries one reference for
// the caller. Only the calls the back-end makes are declared.

#include "Platform/Direct3D9/D3D9Types.h"

struct IDirect3DDevice9;

struct IDirect3DResource9 : IUnknown
{
    // The pool decides what a device reset means for the resource: those in the default pool must
    // be released before it, managed ones survive.
    virtual D3DPOOL GetPool() = 0;
};

struct IDirect3DSurface9 : IDirect3DResource9
{
    virtual HRESULT GetDesc(D3DSURFACE_DESC* desc) = 0;
    // rect null: the whole surface.
    virtual HRESULT LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) = 0;
    // Ends the lock; the pointer obtained from LockRect must not be used afterwards.
    virtual HRESULT UnlockRect() = 0;
};

struct IDirect3DBaseTexture9 : IDirect3DResource9
{
    // Tells which of the three derived texture interfaces a base pointer really is, so ask before
    // casting down.
    virtual D3DRESOURCETYPE GetType() = 0;
    virtual DWORD GetLevelCount() = 0;
};

struct IDirect3DTexture9 : IDirect3DBaseTexture9
{
    virtual HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) = 0;
    // The surface comes with a reference of its own and must be released separately from the
    // texture.
    virtual HRESULT GetSurfaceLevel(UINT level, IDirect3DSurface9** surface) = 0;
    virtual HRESULT LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) = 0;
    virtual HRESULT UnlockRect(UINT level) = 0;
};

struct IDirect3DCubeTexture9 : IDirect3DBaseTexture9
{
    virtual HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) = 0;
    // A cube level is six separate surfaces, so both face and level are needed to name one.
    virtual HRESULT GetCubeMapSurface(D3DCUBEMAP_FACES face, UINT level, IDirect3DSurface9** surface) = 0;
    virtual HRESULT LockRect(D3DCUBEMAP_FACES face, UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) = 0;
    virtual HRESULT UnlockRect(D3DCUBEMAP_FACES face, UINT level) = 0;
};

struct IDirect3DVolumeTexture9 : IDirect3DBaseTexture9
{
    virtual HRESULT GetLevelDesc(UINT level, D3DVOLUME_DESC* desc) = 0;
    // box null: the whole level.
    virtual HRESULT LockBox(UINT level, D3DLOCKED_BOX* locked, const D3DBOX* box, DWORD flags) = 0;
    virtual HRESULT UnlockBox(UINT level) = 0;
};

struct IDirect3DVertexBuffer9 : IDirect3DResource9
{
    virtual HRESULT GetDesc(D3DBUFFER_DESC* desc) = 0;
    // size 0 with offset 0: the whole buffer.
    virtual HRESULT Lock(UINT offset, UINT size, void** data, DWORD flags) = 0;
    virtual HRESULT Unlock() = 0;
};

struct IDirect3DIndexBuffer9 : IDirect3DResource9
{
    virtual HRESULT GetDesc(D3DBUFFER_DESC* desc) = 0;
    // Offset and size are in bytes, not indices: the third 16-bit index starts at offset 4.
    virtual HRESULT Lock(UINT offset, UINT size, void** data, DWORD flags) = 0;
    virtual HRESULT Unlock() = 0;
};

// This and the two shader types add no calls. They are handles to pass back to the device, and
// being distinct types keeps a pixel shader from being passed where a vertex shader is expected.
struct IDirect3DVertexDeclaration9 : IUnknown
{
};
struct IDirect3DVertexShader9 : IUnknown
{
};
struct IDirect3DPixelShader9 : IUnknown
{
};

struct IDirect3DQuery9 : IUnknown
{
    // Marks the start or end of the query according to the flags; the result is then polled with
    // GetData, since the GPU works behind the CPU.
    virtual HRESULT Issue(DWORD flags) = 0;
    // S_OK when done, S_FALSE while not.
    virtual HRESULT GetData(void* data, DWORD size, DWORD flags) = 0;
};

struct IDirect3DDevice9 : IUnknown
{
    // Polled after the device is lost: it reports whether to keep waiting or whether Reset may now
    // be called.
    virtual HRESULT TestCooperativeLevel() = 0;
    // Fails while default-pool resources are still held. On success the device states are back at
    // their defaults, so any copy of them kept by the caller is out of date and they must be set
    // again.
    virtual HRESULT Reset(D3DPRESENT_PARAMETERS* parameters) = 0;
    // Null rectangles mean the whole surface, and a null window means the device's own. Call it
    // after EndScene, not within a scene.
    virtual HRESULT Present(const RECT* source, const RECT* dest, HWND overrideWindow, const void* dirtyRegion) = 0;

    // 0 levels asks for the full mip chain, so a 256x256 texture gets 9 levels, from 256 down to
    // 1.
    virtual HRESULT CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                  IDirect3DTexture9** texture, void* shared) = 0;
    virtual HRESULT CreateVolumeTexture(UINT width, UINT height, UINT depth, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                        IDirect3DVolumeTexture9** texture, void* shared) = 0;
    virtual HRESULT CreateCubeTexture(UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool, IDirect3DCubeTexture9** texture,
                                      void* shared) = 0;
    // The length is in bytes. An fvf of 0 leaves the vertex layout to a vertex declaration.
    virtual HRESULT CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool, IDirect3DVertexBuffer9** buffer, void* shared) = 0;
    virtual HRESULT CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool, IDirect3DIndexBuffer9** buffer,
                                      void* shared) = 0;
    virtual HRESULT CreateRenderTarget(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE multiSample, DWORD quality,
                                       bool lockable, IDirect3DSurface9** surface, void* shared) = 0;
    virtual HRESULT CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE multiSample, DWORD quality,
                                              bool discard, IDirect3DSurface9** surface, void* shared) = 0;
    // In the system memory pool, such a surface can be the destination of GetRenderTargetData,
    // which render targets themselves cannot.
    virtual HRESULT CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool, IDirect3DSurface9** surface,
                                                void* shared) = 0;
    virtual HRESULT StretchRect(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* dest, const RECT* destRect,
                                D3DTEXTUREFILTERTYPE filter) = 0;
    // Source and destination must agree in size and format. The CPU may have to wait for the GPU
    // to finish, so it is costly in the middle of a frame.
    virtual HRESULT GetRenderTargetData(IDirect3DSurface9* renderTarget, IDirect3DSurface9* destSurface) = 0;
    // Setting target 0 also resets the viewport to the full surface, so SetViewport has to follow
    // it. Target 0 cannot be null, whereas higher indices take null to unbind.
    virtual HRESULT SetRenderTarget(DWORD index, IDirect3DSurface9* surface) = 0;
    // Adds a reference to the surface; without a matching release it would stay alive and block a
    // later Reset.
    virtual HRESULT GetRenderTarget(DWORD index, IDirect3DSurface9** surface) = 0;
    virtual HRESULT SetDepthStencilSurface(IDirect3DSurface9* surface) = 0;

    // Draw calls belong between this and EndScene, and scenes do not nest.
    virtual HRESULT BeginScene() = 0;
    virtual HRESULT EndScene() = 0;
    // With count 0 and null rects the whole viewport is cleared, not necessarily the whole target.
    virtual HRESULT Clear(DWORD count, const void* rects, DWORD flags, DWORD color, float z, DWORD stencil) = 0;
    virtual HRESULT SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) = 0;
    virtual HRESULT SetViewport(const D3DVIEWPORT9* viewport) = 0;
    // Every state travels as a DWORD. Float states pass their bit pattern, not a converted number:
    // 1.0f goes in as 0x3F800000.
    virtual HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value) = 0;
    virtual HRESULT SetTexture(DWORD sampler, IDirect3DBaseTexture9* texture) = 0;
    virtual HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) = 0;
    virtual HRESULT SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) = 0;
    virtual HRESULT SetScissorRect(const RECT* rect) = 0;
    // Takes effect on devices created for mixed vertex processing, where it switches between
    // software and hardware.
    virtual HRESULT SetSoftwareVertexProcessing(bool software) = 0;
    virtual HRESULT SetMaterial(const D3DMATERIAL9* material) = 0;
    virtual HRESULT SetLight(DWORD index, const D3DLIGHT9* light) = 0;
    virtual HRESULT LightEnable(DWORD index, bool enable) = 0;

    // Counts primitives, not vertices: 2 triangles read 6 vertices as a list but 4 as a strip.
    virtual HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT primitiveCount) = 0;
    // baseVertex is added to each index after it is read, while minIndex and vertexCount describe
    // the range before that. Indices 0 to 3 with baseVertex 100 read vertices 100 to 103, with
    // minIndex 0 and vertexCount 4.
    virtual HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE type, int baseVertex, UINT minIndex, UINT vertexCount, UINT startIndex,
                                         UINT primitiveCount) = 0;
    // Reads vertices straight from the caller's memory and leaves stream 0 unset, so a later
    // buffered draw must set its stream again. The indexed form below also clears the index
    // buffer.
    virtual HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* vertices, UINT stride) = 0;
    virtual HRESULT DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT minIndex, UINT vertexCount, UINT primitiveCount, const void* indices,
                                           D3DFORMAT indexFormat, const void* vertices, UINT stride) = 0;

    // The array has no count; it must finish with the end marker element.
    virtual HRESULT CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements, IDirect3DVertexDeclaration9** declaration) = 0;
    virtual HRESULT SetVertexDeclaration(IDirect3DVertexDeclaration9* declaration) = 0;
    // function: a shader token stream (version token to end token).
    virtual HRESULT CreateVertexShader(const DWORD* function, IDirect3DVertexShader9** shader) = 0;
    virtual HRESULT CreatePixelShader(const DWORD* function, IDirect3DPixelShader9** shader) = 0;
    virtual HRESULT SetVertexShader(IDirect3DVertexShader9* shader) = 0;
    // Counts registers of four floats: a count of 3 reads 12 floats and fills three registers from
    // startRegister on.
    virtual HRESULT SetVertexShaderConstantF(UINT startRegister, const float* data, UINT vector4fCount) = 0;
    virtual HRESULT SetVertexShaderConstantI(UINT startRegister, const int* data, UINT vector4iCount) = 0;
    virtual HRESULT SetPixelShader(IDirect3DPixelShader9* shader) = 0;
    virtual HRESULT SetPixelShaderConstantF(UINT startRegister, const float* data, UINT vector4fCount) = 0;
    // Offset and stride are in bytes; the stride must match the vertex layout declared for this
    // stream.
    virtual HRESULT SetStreamSource(UINT stream, IDirect3DVertexBuffer9* buffer, UINT offset, UINT stride) = 0;
    virtual HRESULT SetIndices(IDirect3DIndexBuffer9* indices) = 0;
    // A null out pointer just asks whether the query type is supported, without creating anything.
    virtual HRESULT CreateQuery(D3DQUERYTYPE type, IDirect3DQuery9** query) = 0;
};

struct IDirect3D9 : IUnknown
{
    virtual UINT GetAdapterCount() = 0;
    virtual HRESULT GetAdapterIdentifier(UINT adapter, DWORD flags, D3DADAPTER_IDENTIFIER9* identifier) = 0;
    virtual UINT GetAdapterModeCount(UINT adapter, D3DFORMAT format) = 0;
    // The mode index runs from 0 to one below GetAdapterModeCount for the same adapter and format.
    virtual HRESULT EnumAdapterModes(UINT adapter, D3DFORMAT format, UINT mode, D3DDISPLAYMODE* displayMode) = 0;
    virtual HRESULT GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* mode) = 0;
    virtual HRESULT CheckDeviceType(UINT adapter, D3DDEVTYPE type, D3DFORMAT displayFormat, D3DFORMAT backBufferFormat, bool windowed) = 0;
    // Support depends on usage and resource type as well as format, so a format that works as a
    // plain texture must be asked about again as a render target.
    virtual HRESULT CheckDeviceFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, DWORD usage, D3DRESOURCETYPE resourceType,
                                      D3DFORMAT checkFormat) = 0;
    virtual HRESULT CheckDeviceMultiSampleType(UINT adapter, D3DDEVTYPE type, D3DFORMAT surfaceFormat, bool windowed,
                                               D3DMULTISAMPLE_TYPE multiSample, DWORD* qualityLevels) = 0;
    // Complements CheckDeviceFormat: a depth format may be supported and still not work together
    // with a given render target format.
    virtual HRESULT CheckDepthStencilMatch(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, D3DFORMAT renderTargetFormat,
                                           D3DFORMAT depthStencilFormat) = 0;
    virtual HRESULT GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS9* caps) = 0;
    virtual HMONITOR GetAdapterMonitor(UINT adapter) = 0;
    // The parameters are not const because the runtime writes back what it chose, such as the back
    // buffer size when 0 was given for a windowed device.
    virtual HRESULT CreateDevice(UINT adapter, D3DDEVTYPE type, HWND focusWindow, DWORD behaviorFlags, D3DPRESENT_PARAMETERS* parameters,
                                 IDirect3DDevice9** device) = 0;
};

// The runtime module's creation entry point, "Direct3DCreate9".
typedef IDirect3D9* (*Direct3DCreate9Function)(UINT sdkVersion);
