#pragma once
// A Direct3D 9 runtime of our own that records: adapter profiles of several generations (vendor,
// device, driver, capabilities, display modes, the formats and multisample types it accepts,
// video memory), a device that records every call with its arguments, resources backed by real
// memory (locks hand out exactly the locked bytes; clears and copies between surfaces change
// them, so read-back returns them) with the runtime's limits, and failure injection: device
// creation, lost devices, resets, out of video memory, any named call.
//
// Tests register it as "d3d9.dll" through the Windows layer's stand-in libraries
// (RegisterRecordingD3D9Library); nothing registers it in the player itself.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Direct3D9/D3D9Interfaces.h"
#include "Platform/Recording/RecordedCallLog.h"

using RecordedD3D9Call = RecordedCall;

struct D3D9AdapterProfile
{
    std::string description = "Scripted Adapter";
    std::string driver = "scripted.dll";
    std::string deviceName = "\\\\.\\DISPLAY1";
    DWORD vendorId = 0x10DE;
    DWORD deviceId = 0x0100;
    uint64_t driverVersion = (uint64_t(6) << 48) | (uint64_t(14) << 32) | (uint64_t(11) << 16) | 8000;
    D3DCAPS9 caps;
    D3DDISPLAYMODE desktop = {1280, 1024, 60, D3DFMT_X8R8G8B8};
    std::vector<D3DDISPLAYMODE> modes;            // every format's modes
    std::vector<DWORD> textureFormats;            // accepted as textures (usage 0)
    std::vector<DWORD> renderTargetFormats;       // as render-target textures
    std::vector<DWORD> depthTextureFormats;       // as depth-stencil textures
    std::vector<DWORD> depthSurfaceFormats;       // as depth-stencil surfaces
    std::vector<DWORD> renderTargetSurfaceFormats; // as render-target surfaces (NULL, RESZ ...)
    std::vector<DWORD> vertexTextureFormats;      // with the vertex-texture query usage
    std::vector<DWORD> backBufferFormats;         // CheckDeviceType accepts these
    std::vector<int> multiSampleTypes = {0};      // accepted for every format
    std::vector<std::pair<DWORD, int>> depthMultiSampleRefusals; // depth format and type refused together
    int videoMemoryMB = 256;

    // A shader model 3 adapter: hardware transform and lighting, vertex and pixel shader 3.0, 16
    // textures, 8 stages, every optional format, 8x multisampling, 256 MB.
    static D3D9AdapterProfile ShaderModel3();
    // Shader model 2: pixel shader 2.0, vertex shader 2.0, no INTZ, 128 MB.
    static D3D9AdapterProfile ShaderModel2();
    // A fixed-function adapter: no hardware transform and lighting, 2 textures, no shaders, no
    // DXT or cube maps, power-of-two textures, 2048 maximum size, 32 MB.
    static D3D9AdapterProfile FixedFunction();
};

class RecordingDevice9;

// The runtime object. Adapters come from the profiles it was made with.
class RecordingDirect3D9 : public IDirect3D9
{
public:
    explicit RecordingDirect3D9(std::vector<D3D9AdapterProfile> adapters);

    HRESULT QueryInterface(REFIID, void** object) override;
    ULONG AddRef() override { return ++m_References; }
    ULONG Release() override;

    UINT GetAdapterCount() override { return UINT(m_Adapters.size()); }
    HRESULT GetAdapterIdentifier(UINT adapter, DWORD flags, D3DADAPTER_IDENTIFIER9* identifier) override;
    UINT GetAdapterModeCount(UINT adapter, D3DFORMAT format) override;
    HRESULT EnumAdapterModes(UINT adapter, D3DFORMAT format, UINT mode, D3DDISPLAYMODE* displayMode) override;
    HRESULT GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* mode) override;
    HRESULT CheckDeviceType(UINT adapter, D3DDEVTYPE type, D3DFORMAT displayFormat, D3DFORMAT backBufferFormat, bool windowed) override;
    HRESULT CheckDeviceFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, DWORD usage, D3DRESOURCETYPE resourceType,
                              D3DFORMAT checkFormat) override;
    HRESULT CheckDeviceMultiSampleType(UINT adapter, D3DDEVTYPE type, D3DFORMAT surfaceFormat, bool windowed, D3DMULTISAMPLE_TYPE multiSample,
                                       DWORD* qualityLevels) override;
    HRESULT CheckDepthStencilMatch(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, D3DFORMAT renderTargetFormat,
                                   D3DFORMAT depthStencilFormat) override;
    HRESULT GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS9* caps) override;
    HMONITOR GetAdapterMonitor(UINT adapter) override;
    HRESULT CreateDevice(UINT adapter, D3DDEVTYPE type, HWND focusWindow, DWORD behaviorFlags, D3DPRESENT_PARAMETERS* parameters,
                         IDirect3DDevice9** device) override;

    const std::vector<D3D9AdapterProfile>& GetAdapters() const { return m_Adapters; }

private:
    virtual ~RecordingDirect3D9() = default;
    const D3D9AdapterProfile* Find(UINT adapter) const;

    std::vector<D3D9AdapterProfile> m_Adapters;
    ULONG m_References = 1;
};

class RecordingResource9;
class RecordingSurface9;

// The device. Every call is recorded (unless recording is off), then answered from its own
// state: a failure injected for the call's name, a lost device, invalid arguments (sizes, rects
// and ranges outside the resource, locks of resources that cannot be locked, resets while
// default-pool resources live) and video memory all refuse as the runtime does.
class RecordingDevice9 : public IDirect3DDevice9, public RecordedCallLog
{
public:
    RecordingDevice9(RecordingDirect3D9* owner, const D3D9AdapterProfile& adapter, D3DDEVTYPE type, DWORD behaviorFlags,
                     const D3DPRESENT_PARAMETERS& parameters);

    // ---- What tests script ----
    // The device is lost: TestCooperativeLevel and Present report D3DERR_DEVICELOST until
    // MakeResettable; then D3DERR_DEVICENOTRESET until a Reset succeeds.
    void LoseDevice();
    void MakeResettable();
    bool IsLost() const { return m_LostState != 0; }
    // Event queries report done after this many polls.
    void SetQueryLatency(int polls) { m_QueryLatency = polls; }
    // Bytes of default-pool resources the device can hold (from the adapter's video memory).
    void SetVideoMemoryBytes(int64_t bytes) { m_VideoMemoryBytes = bytes; }

    // ---- What tests read ----
    // Last value written to a render state (-1 when never written).
    int64_t GetRenderState(D3DRENDERSTATETYPE state) const;
    IDirect3DBaseTexture9* GetBoundTexture(DWORD sampler) const;
    IDirect3DSurface9* GetCurrentRenderTarget() const;
    IDirect3DSurface9* GetCurrentDepthStencil() const;
    // Live resources of a pool, and their bytes.
    int GetLiveResourceCount(D3DPOOL pool) const { return m_LiveCount[pool]; }
    int64_t GetDefaultPoolBytes() const { return m_DefaultPoolBytes; }
    const D3DPRESENT_PARAMETERS& GetPresentParameters() const { return m_Parameters; }
    DWORD GetBehaviorFlags() const { return m_BehaviorFlags; }
    int GetResetCount() const { return m_Resets; }
    int GetPresentCount() const { return m_Presents; }
    D3DDEVTYPE GetDeviceType() const { return m_Type; }
    const D3D9AdapterProfile& GetAdapter() const { return m_Adapter; }
    // Depth resolves the driver made: the RESZ code written to the point size with a depth
    // texture on sampler 0 and a depth buffer bound, on an adapter that offers RESZ.
    int GetDepthResolveCount() const { return m_DepthResolves; }
    bool IsInScene() const { return m_InScene; }
    bool GetSoftwareVertexProcessing() const { return m_SoftwareVP; }
    // Shaders made so far (released ones included), in creation order: their token streams.
    const std::vector<std::vector<DWORD>>& GetCreatedVertexShaders() const { return m_VertexShaderTokens; }
    const std::vector<std::vector<DWORD>>& GetCreatedPixelShaders() const { return m_PixelShaderTokens; }
    // The elements (end marker left off) of every declaration made so far, in creation order.
    const std::vector<std::vector<D3DVERTEXELEMENT9>>& GetCreatedVertexDeclarations() const { return m_DeclarationElements; }
    // The token stream of a shader this device made (null for others).
    static const std::vector<DWORD>* GetShaderTokens(IUnknown* shader);
    // Values last uploaded to a constant register (float registers 0-255, integer 0-15).
    const float* GetVertexConstant(int index) const { return m_VertexConstants[index & 255]; }
    const float* GetPixelConstant(int index) const { return m_PixelConstants[index & 255]; }
    const int* GetVertexConstantI(int index) const { return m_VertexConstantsI[index & 15]; }
    IDirect3DVertexShader9* GetBoundVertexShader() const { return m_VertexShader; }
    // The fixed-function material, lights (0-7) and whether each is enabled, as last set.
    const D3DMATERIAL9& GetMaterial() const { return m_Material; }
    const D3DLIGHT9& GetLight(int index) const { return m_Lights[index & 7]; }
    bool IsLightEnabled(int index) const { return m_LightsEnabled[index & 7]; }
    IDirect3DPixelShader9* GetBoundPixelShader() const { return m_PixelShader; }

    // ---- IUnknown ----
    HRESULT QueryInterface(REFIID, void** object) override;
    ULONG AddRef() override { return ++m_References; }
    ULONG Release() override;

    // ---- IDirect3DDevice9 ----
    HRESULT TestCooperativeLevel() override;
    HRESULT Reset(D3DPRESENT_PARAMETERS* parameters) override;
    HRESULT Present(const RECT* source, const RECT* dest, HWND overrideWindow, const void* dirtyRegion) override;
    HRESULT CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool, IDirect3DTexture9** texture,
                          void* shared) override;
    HRESULT CreateVolumeTexture(UINT width, UINT height, UINT depth, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                IDirect3DVolumeTexture9** texture, void* shared) override;
    HRESULT CreateCubeTexture(UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool, IDirect3DCubeTexture9** texture,
                              void* shared) override;
    HRESULT CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool, IDirect3DVertexBuffer9** buffer, void* shared) override;
    HRESULT CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool, IDirect3DIndexBuffer9** buffer, void* shared) override;
    HRESULT CreateRenderTarget(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE multiSample, DWORD quality, bool lockable,
                               IDirect3DSurface9** surface, void* shared) override;
    HRESULT CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE multiSample, DWORD quality, bool discard,
                                      IDirect3DSurface9** surface, void* shared) override;
    HRESULT CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool, IDirect3DSurface9** surface,
                                        void* shared) override;
    HRESULT StretchRect(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* dest, const RECT* destRect,
                        D3DTEXTUREFILTERTYPE filter) override;
    HRESULT GetRenderTargetData(IDirect3DSurface9* renderTarget, IDirect3DSurface9* destSurface) override;
    HRESULT SetRenderTarget(DWORD index, IDirect3DSurface9* surface) override;
    HRESULT GetRenderTarget(DWORD index, IDirect3DSurface9** surface) override;
    HRESULT SetDepthStencilSurface(IDirect3DSurface9* surface) override;
    HRESULT BeginScene() override;
    HRESULT EndScene() override;
    HRESULT Clear(DWORD count, const void* rects, DWORD flags, DWORD color, float z, DWORD stencil) override;
    HRESULT SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) override;
    HRESULT SetViewport(const D3DVIEWPORT9* viewport) override;
    HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value) override;
    HRESULT SetTexture(DWORD sampler, IDirect3DBaseTexture9* texture) override;
    HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) override;
    HRESULT SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) override;
    HRESULT SetScissorRect(const RECT* rect) override;
    HRESULT SetSoftwareVertexProcessing(bool software) override;
    HRESULT SetMaterial(const D3DMATERIAL9* material) override;
    HRESULT SetLight(DWORD index, const D3DLIGHT9* light) override;
    HRESULT LightEnable(DWORD index, bool enable) override;
    HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT primitiveCount) override;
    HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE type, int baseVertex, UINT minIndex, UINT vertexCount, UINT startIndex,
                                 UINT primitiveCount) override;
    HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* vertices, UINT stride) override;
    HRESULT DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT minIndex, UINT vertexCount, UINT primitiveCount, const void* indices,
                                   D3DFORMAT indexFormat, const void* vertices, UINT stride) override;
    HRESULT CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements, IDirect3DVertexDeclaration9** declaration) override;
    HRESULT SetVertexDeclaration(IDirect3DVertexDeclaration9* declaration) override;
    HRESULT CreateVertexShader(const DWORD* function, IDirect3DVertexShader9** shader) override;
    HRESULT CreatePixelShader(const DWORD* function, IDirect3DPixelShader9** shader) override;
    HRESULT SetVertexShader(IDirect3DVertexShader9* shader) override;
    HRESULT SetVertexShaderConstantF(UINT startRegister, const float* data, UINT vector4fCount) override;
    HRESULT SetVertexShaderConstantI(UINT startRegister, const int* data, UINT vector4iCount) override;
    HRESULT SetPixelShader(IDirect3DPixelShader9* shader) override;
    HRESULT SetPixelShaderConstantF(UINT startRegister, const float* data, UINT vector4fCount) override;
    HRESULT SetStreamSource(UINT stream, IDirect3DVertexBuffer9* buffer, UINT offset, UINT stride) override;
    HRESULT SetIndices(IDirect3DIndexBuffer9* indices) override;
    HRESULT CreateQuery(D3DQUERYTYPE type, IDirect3DQuery9** query) override;

    // ---- For the resources ----
    // Accounts a resource made (bytes only count in the default pool); false when it does not fit
    // the video memory.
    bool Reserve(D3DPOOL pool, int64_t bytes);
    void Unreserve(D3DPOOL pool, int64_t bytes);
    int GetQueryLatency() const { return m_QueryLatency; }

private:
    virtual ~RecordingDevice9();
    HRESULT MakeBackBuffer();
    void ReleaseBindings();
    bool ResolvesDepth() const;
    int LiveTotal() const;

    RecordingDirect3D9* m_Owner;
    D3D9AdapterProfile m_Adapter;
    D3DDEVTYPE m_Type;
    DWORD m_BehaviorFlags;
    D3DPRESENT_PARAMETERS m_Parameters;
    ULONG m_References = 1;
    bool m_ReleasingBindings = false;

    int m_LostState = 0; // 0 working, 1 lost, 2 lost and resettable
    int m_QueryLatency = 0;
    int64_t m_VideoMemoryBytes = 0;
    int64_t m_DefaultPoolBytes = 0;
    int m_LiveCount[4] = {};
    int m_Resets = 0;
    int m_Presents = 0;
    int m_DepthResolves = 0;
    bool m_InScene = false;
    bool m_SoftwareVP = false;

    std::map<int, DWORD> m_RenderStates;
    RecordingSurface9* m_BackBuffer = nullptr;      // owned reference
    RecordingSurface9* m_RenderTarget = nullptr;    // bound reference
    RecordingSurface9* m_DepthStencil = nullptr;    // bound reference
    std::map<DWORD, IDirect3DBaseTexture9*> m_Textures; // bound references
    IDirect3DVertexBuffer9* m_Stream = nullptr;        // bound reference
    UINT m_StreamStride = 0;
    IDirect3DIndexBuffer9* m_Indices = nullptr;       // bound reference
    IDirect3DVertexDeclaration9* m_Declaration = nullptr; // bound reference
    IDirect3DVertexShader9* m_VertexShader = nullptr;     // bound reference
    IDirect3DPixelShader9* m_PixelShader = nullptr;       // bound reference
    std::vector<std::vector<DWORD>> m_VertexShaderTokens, m_PixelShaderTokens;
    std::vector<std::vector<D3DVERTEXELEMENT9>> m_DeclarationElements;
    float m_VertexConstants[256][4] = {};
    float m_PixelConstants[256][4] = {};
    int m_VertexConstantsI[16][4] = {};
    D3DMATERIAL9 m_Material = {};
    D3DLIGHT9 m_Lights[8] = {};
    bool m_LightsEnabled[8] = {};
};

// Registers the recording runtime as "d3d9.dll" with these adapters (replacing an earlier
// registration); the runtime objects it makes from then on use them.
void RegisterRecordingD3D9Library(const std::vector<D3D9AdapterProfile>& adapters);
void UnregisterRecordingD3D9Library();
// The device the registered runtime made last (null before any); valid while it lives.
RecordingDevice9* GetLastRecordingD3D9Device();
// The next count device creations of the registered runtime fail with result.
void FailNextRecordingD3D9DeviceCreation(HRESULT result, int count = 1);
