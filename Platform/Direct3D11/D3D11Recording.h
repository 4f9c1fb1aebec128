#pragma once
// A Direct3D 11 runtime of our own that records: adapter profiles of several feature levels
// (description, vendor, device, dedicated video memory), a device and immediate context that
// record every call with its arguments, resources backed by real memory (maps hand out exactly
// the resource's bytes; copies and clears change them, so tests read back what was drawn into
// them) with the runtime's rules for usages, maps and copies, DXGI objects (adapter, factory,
// swap chain with a back buffer) and failure injection: device creation and any named call.
// Calls the runtime would drop with a debug-layer message (bad copies, unmapping what is not
// mapped, draws reading past their buffers) are counted as invalid.
//
// Tests register it as "d3d11.dll" through the Windows layer's stand-in libraries
// (RegisterRecordingD3D11Library); nothing registers it in the player itself.

#include <cstdint>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "Platform/Direct3D11/D3D11Interfaces.h"
#include "Platform/Recording/RecordedCallLog.h"

using RecordedD3D11Call = RecordedCall;

struct D3D11AdapterProfile
{
    std::wstring description = L"Scripted Adapter";
    UINT vendorId = 0x10DE;
    UINT deviceId = 0x0600;
    uint64_t dedicatedVideoMemory = uint64_t(512) << 20;
    D3D_FEATURE_LEVEL featureLevel = D3D_FEATURE_LEVEL_11_0;

    // An adapter of feature level 11.0 (NVIDIA, 1024 MB).
    static D3D11AdapterProfile FeatureLevel11();
    // Feature level 10.0 (ATI, 512 MB).
    static D3D11AdapterProfile FeatureLevel10();
    // Feature level 9.1 (Intel, 128 MB).
    static D3D11AdapterProfile FeatureLevel9_1();
};

class RecordingDevice11;
class RecordingContext11;

// State the immediate context holds, as the last calls left it.
struct RecordingD3D11Bindings
{
    ID3D11RenderTargetView* renderTarget = nullptr;
    ID3D11DepthStencilView* depthStencil = nullptr;
    ID3D11DepthStencilState* depthState = nullptr;
    UINT stencilRef = 0;
    D3D11_VIEWPORT viewport = {};
    int viewportCount = 0;
    ID3D11VertexShader* vertexShader = nullptr;
    ID3D11PixelShader* pixelShader = nullptr;
    ID3D11Buffer* vertexConstants = nullptr; // slot 0
    ID3D11Buffer* vertexBuffer = nullptr;    // slot 0
    UINT vertexStride = 0;
    UINT vertexOffset = 0;
    ID3D11InputLayout* inputLayout = nullptr;
    ID3D11Buffer* indexBuffer = nullptr;
    DXGI_FORMAT indexFormat = DXGI_FORMAT_UNKNOWN;
    UINT indexOffset = 0;
    D3D11_PRIMITIVE_TOPOLOGY topology = D3D11_PRIMITIVE_TOPOLOGY_UNDEFINED;
};

// The device (also the DXGI device). Every call of the device, its context and its objects is
// recorded here, then answered from its own state: a failure injected for the call's name,
// invalid arguments and video memory refuse as the runtime does.
class RecordingDevice11 : public ID3D11Device, public IDXGIDevice, public RecordedCallLog
{
public:
    RecordingDevice11(const D3D11AdapterProfile& adapter, D3D_FEATURE_LEVEL featureLevel);

    // ---- What tests script ----
    // Bytes of non-staging resources the device can hold (from the adapter's video memory).
    void SetVideoMemoryBytes(int64_t bytes) { m_VideoMemoryBytes = bytes; }

    // ---- What tests read ----
    // Calls the runtime drops as invalid, and the last one's explanation.
    int GetInvalidCallCount() const { return m_InvalidCalls; }
    const std::string& GetLastInvalidCall() const { return m_LastInvalid; }
    int GetPresentCount() const { return m_Presents; }
    int64_t GetVideoMemoryUsed() const { return m_VideoMemoryUsed; }
    const D3D11AdapterProfile& GetAdapterProfile() const { return m_Profile; }
    RecordingContext11* GetImmediateContext() const { return m_Context; }
    const RecordingD3D11Bindings& GetBindings() const;

    // ---- IUnknown (one for both interfaces) ----
    HRESULT QueryInterface(REFIID iid, void** object) override;
    ULONG AddRef() override { return ++m_References; }
    ULONG Release() override;

    // ---- ID3D11Device ----
    HRESULT CreateBuffer(const D3D11_BUFFER_DESC* desc, const D3D11_SUBRESOURCE_DATA* initialData, ID3D11Buffer** buffer) override;
    HRESULT CreateTexture2D(const D3D11_TEXTURE2D_DESC* desc, const D3D11_SUBRESOURCE_DATA* initialData, ID3D11Texture2D** texture) override;
    HRESULT CreateRenderTargetView(ID3D11Resource* resource, const D3D11_RENDER_TARGET_VIEW_DESC* desc, ID3D11RenderTargetView** view) override;
    HRESULT CreateDepthStencilView(ID3D11Resource* resource, const D3D11_DEPTH_STENCIL_VIEW_DESC* desc, ID3D11DepthStencilView** view) override;
    HRESULT CreateInputLayout(const D3D11_INPUT_ELEMENT_DESC* elements, UINT count, const void* bytecode, SIZE_T length,
                              ID3D11InputLayout** layout) override;
    HRESULT CreateVertexShader(const void* bytecode, SIZE_T length, ID3D11ClassLinkage* linkage, ID3D11VertexShader** shader) override;
    HRESULT CreatePixelShader(const void* bytecode, SIZE_T length, ID3D11ClassLinkage* linkage, ID3D11PixelShader** shader) override;
    HRESULT CreateBlendState(const D3D11_BLEND_DESC* desc, ID3D11BlendState** state) override;
    HRESULT CreateDepthStencilState(const D3D11_DEPTH_STENCIL_DESC* desc, ID3D11DepthStencilState** state) override;
    HRESULT CreateRasterizerState(const D3D11_RASTERIZER_DESC* desc, ID3D11RasterizerState** state) override;
    D3D_FEATURE_LEVEL GetFeatureLevel() override;

    // ---- IDXGIObject, IDXGIDevice ----
    HRESULT GetParent(REFIID iid, void** parent) override;
    HRESULT GetAdapter(IDXGIAdapter** adapter) override;

    // ---- For the context and the objects ----
    void Invalid(const std::string& why);
    // Accounts a resource's bytes (staging resources do not count); false when they do not fit.
    bool Reserve(D3D11_USAGE usage, int64_t bytes);
    void Unreserve(D3D11_USAGE usage, int64_t bytes);
    void CountPresent() { ++m_Presents; }
    IDXGIAdapter* GetDXGIAdapter() const { return m_Adapter; }

private:
    virtual ~RecordingDevice11();

    D3D11AdapterProfile m_Profile;
    D3D_FEATURE_LEVEL m_FeatureLevel;
    ULONG m_References = 1;
    IDXGIAdapter* m_Adapter = nullptr; // owned reference
    RecordingContext11* m_Context = nullptr; // owned

    int m_InvalidCalls = 0;
    std::string m_LastInvalid;
    int m_Presents = 0;
    int64_t m_VideoMemoryBytes = 0;
    int64_t m_VideoMemoryUsed = 0;
};

// The immediate context: records each call into its device and keeps the bindings. It lives as
// long as its device (its references are the device's); a bound object that goes away is
// unbound.
class RecordingContext11 : public ID3D11DeviceContext
{
public:
    explicit RecordingContext11(RecordingDevice11* device);

    HRESULT QueryInterface(REFIID iid, void** object) override;
    ULONG AddRef() override;
    ULONG Release() override;
    // Unbinds an object that is going away.
    void Forget(IUnknown* object);

    HRESULT Map(ID3D11Resource* resource, UINT subresource, D3D11_MAP type, UINT flags, D3D11_MAPPED_SUBRESOURCE* mapped) override;
    void Unmap(ID3D11Resource* resource, UINT subresource) override;
    void CopyResource(ID3D11Resource* destination, ID3D11Resource* source) override;
    void ClearRenderTargetView(ID3D11RenderTargetView* view, const float color[4]) override;
    void ClearDepthStencilView(ID3D11DepthStencilView* view, UINT flags, float depth, UINT8 stencil) override;
    void OMSetRenderTargets(UINT count, ID3D11RenderTargetView* const* views, ID3D11DepthStencilView* depthView) override;
    void OMSetDepthStencilState(ID3D11DepthStencilState* state, UINT stencilRef) override;
    void RSSetViewports(UINT count, const D3D11_VIEWPORT* viewports) override;
    void VSSetShader(ID3D11VertexShader* shader, ID3D11ClassInstance* const* instances, UINT instanceCount) override;
    void PSSetShader(ID3D11PixelShader* shader, ID3D11ClassInstance* const* instances, UINT instanceCount) override;
    void VSSetConstantBuffers(UINT startSlot, UINT count, ID3D11Buffer* const* buffers) override;
    void IASetVertexBuffers(UINT startSlot, UINT count, ID3D11Buffer* const* buffers, const UINT* strides, const UINT* offsets) override;
    void IASetInputLayout(ID3D11InputLayout* layout) override;
    void IASetIndexBuffer(ID3D11Buffer* buffer, DXGI_FORMAT format, UINT offset) override;
    void IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY topology) override;
    void DrawIndexed(UINT indexCount, UINT startIndex, int baseVertex) override;

    const RecordingD3D11Bindings& GetBindings() const { return m_Bindings; }
    int GetDrawCount() const { return m_Draws; }

private:
    friend class RecordingDevice11;
    virtual ~RecordingContext11();

    RecordingDevice11* m_Device;
    RecordingD3D11Bindings m_Bindings;
    int m_Draws = 0;
};

// The memory behind a buffer or 2D texture (level 0 first, then the smaller levels).
struct RecordingD3D11Memory
{
    std::vector<uint8_t> bytes;
    D3D11_USAGE usage = D3D11_USAGE_DEFAULT;
    UINT cpuAccess = 0;
    UINT bindFlags = 0;
    UINT rowPitch = 0;
    bool mapped = false;
};
// The memory of a resource the recording runtime made; null for anything else.
RecordingD3D11Memory* GetRecordingD3D11Memory(ID3D11Resource* resource);
// The bytecode a recorded shader or input layout was made with, and a layout's elements.
const std::vector<uint8_t>* GetRecordingD3D11Bytecode(IUnknown* shaderOrLayout);
std::vector<D3D11_INPUT_ELEMENT_DESC> GetRecordingD3D11InputElements(ID3D11InputLayout* layout);
// Objects of the recording runtime alive now (devices, contexts, DXGI objects, resources, views,
// states, shaders and layouts).
int GetLiveRecordingD3D11Objects();

// Registers the recording runtime as "d3d11.dll" with this adapter (replacing an earlier
// registration); the devices it makes from then on use it.
void RegisterRecordingD3D11Library(const D3D11AdapterProfile& adapter);
void UnregisterRecordingD3D11Library();
// The device the registered runtime made last (null before any); valid while it lives.
RecordingDevice11* GetLastRecordingD3D11Device();
// The next count device creations of the registered runtime fail with result.
void FailNextRecordingD3D11DeviceCreation(HRESULT result, int count = 1);
// The arguments of the last D3D11CreateDevice call: driver type, flags, SDK version, whether an
// adapter, a feature-level list and a feature-level out were given.
struct RecordingD3D11Creation
{
    int driverType = -1;
    UINT flags = 0;
    UINT sdkVersion = 0;
    bool adapterGiven = false;
    bool levelsGiven = false;
    bool levelOutGiven = false;
};
const RecordingD3D11Creation& GetLastRecordingD3D11Creation();
