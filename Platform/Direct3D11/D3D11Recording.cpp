/*
 * Plays the Direct3D 11 runtime in memory, behind a virtual d3d11.dll whose one export makes
 * recording devices. Registering the library stores an adapter profile, and later device creations
 * take their feature level and video memory budget from it. Device create calls share one order:
 * record the arguments, clear the out pointer, return an injected failure if there is one,
 * validate, answer S_FALSE for a null out pointer, and only then make the object, with buffers and
 * textures first reserving memory. The device owns its context and adapter, and the adapter owns
 * the factory that makes swap chains. Accessors at the end let a caller inspect objects and script
 * creation failures.
 */
#include "Platform/Direct3D11/D3D11Recording.h"

#include <algorithm>
#include <cstring>

#include "Platform/Direct3D11/D3D11RecordingObjects.h"
#include "Platform/Windows/Library.h"

namespace
{
int gRecordingD3D11Live = 0;
D3D11AdapterProfile gRecordingD3D11Adapter;
// Not a counted reference. It goes back to null when this device is destroyed or the library is
// unregistered, and never falls back to an older device that is still alive.
RecordingDevice11* gRecordingD3D11LastDevice = nullptr;
HRESULT gRecordingD3D11CreationFailure = E_FAIL;
int gRecordingD3D11CreationFailures = 0;
RecordingD3D11Creation gRecordingD3D11Creation;

// Bytes per texel of the formats textures are made in; 0 for the others.
UINT RecordingD3D11TexelBytes(DXGI_FORMAT format)
{
    switch (format)
    {
    case DXGI_FORMAT_R8G8B8A8_UNORM:
    case DXGI_FORMAT_D24_UNORM_S8_UINT: return 4;
    case DXGI_FORMAT_R32G32B32A32_FLOAT: return 16;
    // CreateTexture2D refuses a format that gets 0 here, so supporting another format starts with
    // its size in this switch.
    default: return 0;
    }
}

// Largest 2D texture side of a feature level.
UINT RecordingD3D11MaxTextureSize(D3D_FEATURE_LEVEL level)
{
    // Levels compare as numbers and are tested from the highest down, so those in between take the
    // limit below them: 10_1 gets 8192 and 9_2 gets 2048.
    if (level >= D3D_FEATURE_LEVEL_11_0)
        return 16384;
    if (level >= D3D_FEATURE_LEVEL_10_0)
        return 8192;
    if (level >= D3D_FEATURE_LEVEL_9_3)
        return 4096;
    return 2048;
}

// Taken as int so that values outside the enum can be tested. A zeroed description fails, because
// D3D11_BLEND_ZERO is 1.
bool RecordingD3D11ValidBlend(int blend)
{
    return blend >= D3D11_BLEND_ZERO && blend <= 19;
}

bool RecordingD3D11ValidCompare(int func)
{
    return func >= D3D11_COMPARISON_NEVER && func <= D3D11_COMPARISON_ALWAYS;
}

bool RecordingD3D11ValidInputFormat(DXGI_FORMAT format)
{
    return format == DXGI_FORMAT_R32G32B32A32_FLOAT || format == DXGI_FORMAT_R32G32B32_FLOAT || format == DXGI_FORMAT_R32G32_FLOAT ||
           format == DXGI_FORMAT_R8G8B8A8_UNORM;
}

// Lets a float stand in an integer argument list without loss, where a plain conversion would turn
// 0.5 into 0. 1.0f gives 0x3F800000, and -1.0f gives 0xBF800000 as a positive number because the
// bits pass through uint32_t.
int64_t RecordingD3D11FloatBits(float f)
{
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    return bits;
}

class RecordingFactory11 : public RecordingChild11<IDXGIFactory>
{
public:
    RecordingFactory11() : RecordingChild11(nullptr) {}
    HRESULT GetParent(REFIID, void** parent) override
    {
        if (parent != nullptr)
            *parent = nullptr;
        return E_NOINTERFACE;
    }
    // Defined further down, since it needs RecordingSwapChain11 to be a complete type.
    HRESULT CreateSwapChain(IUnknown* device, DXGI_SWAP_CHAIN_DESC* desc, IDXGISwapChain** swapChain) override;

protected:
    bool Answers(REFIID iid) const override { return iid == IID_IDXGIFactory || iid == IID_IDXGIObject; }
};

class RecordingAdapter11 : public RecordingChild11<IDXGIAdapter>
{
public:
    // Takes over the caller's reference to the factory without adding one; the destructor gives it
    // back.
    RecordingAdapter11(const D3D11AdapterProfile& profile, RecordingFactory11* factory) : RecordingChild11(nullptr), m_Profile(profile), m_Factory(factory)
    {
    }
    HRESULT GetParent(REFIID iid, void** parent) override
    {
        if (parent == nullptr)
            return E_POINTER;
        // The factory itself decides which interface ids succeed, and its QueryInterface supplies
        // the caller's reference.
        return m_Factory->QueryInterface(iid, parent);
    }
    HRESULT GetDesc(DXGI_ADAPTER_DESC* desc) override
    {
        if (desc == nullptr)
            return E_INVALIDARG;
        std::memset(desc, 0, sizeof(*desc));
        // Description holds 128 characters. Copying at most 127 leaves the last one at the zero
        // written by memset, so a 200 character name is cut but still terminated.
        const size_t n = std::min<size_t>(m_Profile.description.size(), 127);
        std::copy(m_Profile.description.begin(), m_Profile.description.begin() + n, desc->Description);
        desc->VendorId = m_Profile.vendorId;
        desc->DeviceId = m_Profile.deviceId;
        desc->DedicatedVideoMemory = m_Profile.dedicatedVideoMemory;
        return S_OK;
    }

protected:
    bool Answers(REFIID iid) const override { return iid == IID_IDXGIAdapter || iid == IID_IDXGIObject; }

private:
    ~RecordingAdapter11() override { m_Factory->Release(); }
    D3D11AdapterProfile m_Profile;
    RecordingFactory11* m_Factory; // owned reference
};

class RecordingSwapChain11 : public RecordingChild11<IDXGISwapChain>
{
public:
    // Takes over the back buffer's reference, which the destructor releases.
    RecordingSwapChain11(RecordingDevice11* device, RecordingTexture2D11* backBuffer) : RecordingChild11(device), m_BackBuffer(backBuffer) {}
    HRESULT GetParent(REFIID, void** parent) override
    {
        if (parent != nullptr)
            *parent = nullptr;
        return E_NOINTERFACE;
    }
    HRESULT Present(UINT syncInterval, UINT flags) override
    {
        // Recorded before the failure checks, so a failed present still shows in the record, while
        // CountPresent counts just the successful ones.
        m_Device->Record("Present", {syncInterval, flags});
        if (HRESULT failed = m_Device->Injected("Present"); FAILED(failed))
            return failed;
        if (syncInterval > 4)
            return DXGI_ERROR_INVALID_CALL;
        m_Device->CountPresent();
        return S_OK;
    }
    HRESULT GetBuffer(UINT index, REFIID iid, void** surface) override
    {
        m_Device->Record("GetBuffer", {index});
        if (surface == nullptr)
            return E_POINTER;
        *surface = nullptr;
        // One texture stands for the whole chain, so index 0 is the only one accepted, whatever
        // BufferCount was asked for.
        if (index != 0)
            return DXGI_ERROR_INVALID_CALL;
        return m_BackBuffer->QueryInterface(iid, surface);
    }

protected:
    bool Answers(REFIID iid) const override { return iid == IID_IDXGIObject; }

private:
    ~RecordingSwapChain11() override { m_BackBuffer->Release(); }
    RecordingTexture2D11* m_BackBuffer; // owned reference
};

HRESULT RecordingFactory11::CreateSwapChain(IUnknown* deviceObject, DXGI_SWAP_CHAIN_DESC* desc, IDXGISwapChain** swapChain)
{
    if (swapChain == nullptr || desc == nullptr || deviceObject == nullptr)
        return DXGI_ERROR_INVALID_CALL;
    *swapChain = nullptr;
    void* asDevice = nullptr;
    // A successful query adds a reference to the device. From here on failures are carried in
    // result instead of returned, so that the single Release at the end always runs.
    if (FAILED(deviceObject->QueryInterface(IID_ID3D11Device, &asDevice)))
        return DXGI_ERROR_INVALID_CALL;
    // The void pointer came from an ID3D11Device pointer, so it must be cast back to that type
    // first. The device has more than one interface base, and a direct cast to RecordingDevice11
    // could give a wrong address.
    RecordingDevice11* device = static_cast<RecordingDevice11*>(static_cast<ID3D11Device*>(asDevice));
    device->Record("CreateSwapChain", {desc->BufferDesc.Width, desc->BufferDesc.Height, desc->BufferDesc.RefreshRate.Numerator,
                                       desc->BufferDesc.RefreshRate.Denominator, desc->BufferDesc.Format, desc->SampleDesc.Count,
                                       desc->BufferUsage, desc->BufferCount, desc->Windowed, desc->SwapEffect, desc->Flags});
    HRESULT result = device->Injected("CreateSwapChain");
    // Checked only while result is still a success, so an injected error code is not overwritten
    // by DXGI_ERROR_INVALID_CALL.
    if (SUCCEEDED(result) && (desc->BufferCount == 0 || desc->SampleDesc.Count == 0 || desc->BufferDesc.Format != DXGI_FORMAT_R8G8B8A8_UNORM ||
                              (desc->BufferUsage & DXGI_USAGE_RENDER_TARGET_OUTPUT) == 0 || desc->BufferDesc.Width == 0 ||
                              desc->BufferDesc.Height == 0))
        result = DXGI_ERROR_INVALID_CALL;
    // The back buffer is the chain's own: made without a recorded or injectable device call.
    RecordingTexture2D11* backBuffer = nullptr;
    if (SUCCEEDED(result))
    {
        D3D11_TEXTURE2D_DESC t = {};
        t.Width = desc->BufferDesc.Width;
        t.Height = desc->BufferDesc.Height;
        t.MipLevels = 1;
        t.ArraySize = 1;
        t.Format = desc->BufferDesc.Format;
        t.SampleDesc = desc->SampleDesc;
        t.Usage = D3D11_USAGE_DEFAULT;
        t.BindFlags = D3D11_BIND_RENDER_TARGET;
        // The 4 is the texel size of R8G8B8A8, the only format let through above. 1280 by 720 with
        // 4 samples takes 1280 * 720 * 4 * 4 = 14,745,600 bytes. Widening Width first keeps the
        // product out of 32-bit arithmetic.
        const size_t bytes = size_t(t.Width) * t.Height * 4 * t.SampleDesc.Count;
        if (!device->Reserve(t.Usage, int64_t(bytes)))
            result = E_OUTOFMEMORY;
        else
            backBuffer = new RecordingTexture2D11(device, t, bytes, t.Width * 4);
    }
    // The chain now owns the back buffer reference. On failure the out pointer stays at the null
    // set on entry.
    if (SUCCEEDED(result))
        *swapChain = new RecordingSwapChain11(device, backBuffer);
    device->Release();
    return result;
}

HRESULT RecordingD3D11CreateDevice(IDXGIAdapter* adapter, D3D_DRIVER_TYPE driverType, HMODULE software, UINT flags,
                                   const D3D_FEATURE_LEVEL* featureLevels, UINT featureLevelCount, UINT sdkVersion, ID3D11Device** device,
                                   D3D_FEATURE_LEVEL* featureLevel, ID3D11DeviceContext** context)
{
    // Filled in before anything can fail, so refused calls can be inspected too. For the pointer
    // arguments it notes only whether they were given.
    RecordingD3D11Creation& c = gRecordingD3D11Creation;
    c.driverType = driverType;
    c.flags = flags;
    c.sdkVersion = sdkVersion;
    c.adapterGiven = adapter != nullptr;
    c.levelsGiven = featureLevels != nullptr;
    c.levelOutGiven = featureLevel != nullptr;
    if (device != nullptr)
        *device = nullptr;
    if (context != nullptr)
        *context = nullptr;
    // Scripted failures come before the argument checks, so a call with bad arguments uses one up
    // as well.
    if (gRecordingD3D11CreationFailures > 0)
    {
        --gRecordingD3D11CreationFailures;
        return gRecordingD3D11CreationFailure;
    }
    // An explicit adapter goes with D3D_DRIVER_TYPE_UNKNOWN, and no adapter goes with some other
    // type. The equality is true for the two wrong pairings: an adapter with a hardware type, or
    // no adapter with the unknown type.
    if (sdkVersion != D3D11_SDK_VERSION || software != nullptr || (adapter != nullptr) == (driverType != D3D_DRIVER_TYPE_UNKNOWN) ||
        (featureLevels == nullptr && featureLevelCount != 0))
        return E_INVALIDARG;
    // The first listed level the adapter reaches; the adapter's own without a list.
    D3D_FEATURE_LEVEL level = gRecordingD3D11Adapter.featureLevel;
    if (featureLevels != nullptr)
    {
        // The list is in the caller's order of preference. An adapter at 10_0 given 11_0, 10_0,
        // 9_3 yields 10_0; given 11_0 alone, or a list with a count of 0, the search reaches the
        // end and the call fails.
        const D3D_FEATURE_LEVEL* found = std::find_if(featureLevels, featureLevels + featureLevelCount,
                                                      [&](D3D_FEATURE_LEVEL l) { return l <= gRecordingD3D11Adapter.featureLevel; });
        if (found == featureLevels + featureLevelCount)
            return E_INVALIDARG;
        level = *found;
    }
    if (featureLevel != nullptr)
        *featureLevel = level;
    if (device == nullptr)
        return S_FALSE; // only asks whether a device could be made
    RecordingDevice11* made = new RecordingDevice11(gRecordingD3D11Adapter, level);
    gRecordingD3D11LastDevice = made;
    *device = made;
    if (context != nullptr)
    {
        // The device holds the context in m_Context, so the caller's reference has to be added
        // here.
        made->GetImmediateContext()->AddRef();
        *context = made->GetImmediateContext();
    }
    return S_OK;
}

// Resolves an export by name; an unknown name gives null. The cast to void pointer drops the
// signature, so the compiler won't notice if RecordingD3D11CreateDevice and
// D3D11CreateDeviceFunction drift apart.
void* LookupRecordingD3D11(const char* name, void*)
{
    if (std::strcmp(name, "D3D11CreateDevice") == 0)
        return reinterpret_cast<void*>(&RecordingD3D11CreateDevice);
    return nullptr;
}
} // namespace

void CountRecordingD3D11Object(int delta)
{
    gRecordingD3D11Live += delta;
}

// Registering or unregistering the library does not reset this count. A leak check therefore
// compares it before and after, or expects zero once everything has been released.
int GetLiveRecordingD3D11Objects()
{
    return gRecordingD3D11Live;
}

namespace
{
D3D11AdapterProfile MakeAdapterProfile(const wchar_t* description, UINT vendorId, UINT deviceId, uint64_t videoMemoryMB,
                                       D3D_FEATURE_LEVEL featureLevel)
{
    D3D11AdapterProfile p;
    p.description = description;
    p.vendorId = vendorId;
    p.deviceId = deviceId;
    // Megabytes to bytes: 1024 << 20 is 1,073,741,824. The parameter is 64 bits wide, so 4096 MB
    // and more do not overflow.
    p.dedicatedVideoMemory = videoMemoryMB << 20;
    p.featureLevel = featureLevel;
    return p;
}
}

D3D11AdapterProfile D3D11AdapterProfile::FeatureLevel11()
{
    return MakeAdapterProfile(L"Scripted Feature Level 11 Adapter", 0x10DE, 0x06C0, 1024, D3D_FEATURE_LEVEL_11_0);
}

D3D11AdapterProfile D3D11AdapterProfile::FeatureLevel10()
{
    return MakeAdapterProfile(L"Scripted Feature Level 10 Adapter", 0x1002, 0x9400, 512, D3D_FEATURE_LEVEL_10_0);
}

// The tightest of the three profiles, with sides up to 2048 and 128 MB. A single-level 2048 by
// 2048 texture at 4 bytes per texel takes 16 MB, so eight fill the budget and a ninth gets
// E_OUTOFMEMORY.
D3D11AdapterProfile D3D11AdapterProfile::FeatureLevel9_1()
{
    return MakeAdapterProfile(L"Scripted Feature Level 9.1 Adapter", 0x8086, 0x2A42, 128, D3D_FEATURE_LEVEL_9_1);
}

// ---------------------------------------------------------------------------------------------

RecordingDevice11::RecordingDevice11(const D3D11AdapterProfile& adapter, D3D_FEATURE_LEVEL featureLevel)
    : m_Profile(adapter), m_FeatureLevel(featureLevel), m_VideoMemoryBytes(int64_t(adapter.dedicatedVideoMemory))
{
    CountRecordingD3D11Object(1);
    // The factory's first reference passes to the adapter, and the adapter's stays with the device
    // until its destructor.
    m_Adapter = new RecordingAdapter11(adapter, new RecordingFactory11());
    m_Context = new RecordingContext11(this);
}

RecordingDevice11::~RecordingDevice11()
{
    // Deleted, not released: the context's life ends with the device, whatever references to it
    // were counted.
    delete m_Context;
    m_Adapter->Release();
    // Destroying an older device must not clear the pointer to a newer one.
    if (gRecordingD3D11LastDevice == this)
        gRecordingD3D11LastDevice = nullptr;
    CountRecordingD3D11Object(-1);
}

// The casts matter because the two interface bases sit at different addresses within the object.
// IUnknown is answered through the ID3D11Device base, so repeated queries give the same identity
// pointer, and CreateSwapChain relies on that base when it casts back.
HRESULT RecordingDevice11::QueryInterface(REFIID iid, void** object)
{
    if (object == nullptr)
        return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_ID3D11Device)
        *object = static_cast<ID3D11Device*>(this);
    else if (iid == IID_IDXGIDevice || iid == IID_IDXGIObject)
        *object = static_cast<IDXGIDevice*>(this);
    else
    {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

ULONG RecordingDevice11::Release()
{
    // The count is copied to a local because the member is gone after delete this.
    const ULONG left = --m_References;
    if (left == 0)
        delete this;
    return left;
}

const RecordingD3D11Bindings& RecordingDevice11::GetBindings() const
{
    return m_Context->GetBindings();
}

// Keeps a running count but just the newest reason. The create calls in this file don't report
// here; they return an error code.
void RecordingDevice11::Invalid(const std::string& why)
{
    ++m_InvalidCalls;
    m_LastInvalid = why;
}

// Staging resources live in system memory and are not charged. A request that fills the budget to
// the last byte succeeds, and a refused one leaves the total unchanged.
bool RecordingDevice11::Reserve(D3D11_USAGE usage, int64_t bytes)
{
    if (usage == D3D11_USAGE_STAGING)
        return true;
    if (m_VideoMemoryUsed + bytes > m_VideoMemoryBytes)
        return false;
    m_VideoMemoryUsed += bytes;
    return true;
}

// Needs the same usage and byte count that were passed to Reserve, or the running total drifts.
void RecordingDevice11::Unreserve(D3D11_USAGE usage, int64_t bytes)
{
    if (usage != D3D11_USAGE_STAGING)
        m_VideoMemoryUsed -= bytes;
}

HRESULT RecordingDevice11::CreateBuffer(const D3D11_BUFFER_DESC* desc, const D3D11_SUBRESOURCE_DATA* initialData, ID3D11Buffer** buffer)
{
    // With no fields to read, the call is recorded as a single 0 and returns before the out
    // pointer is touched or Injected is asked.
    if (desc == nullptr)
    {
        Record("CreateBuffer", {0});
        return E_INVALIDARG;
    }
    Record("CreateBuffer", {desc->ByteWidth, desc->Usage, desc->BindFlags, desc->CPUAccessFlags, initialData != nullptr});
    if (buffer != nullptr)
        *buffer = nullptr;
    if (HRESULT failed = Injected("CreateBuffer"); FAILED(failed))
        return failed;
    const D3D11_BUFFER_DESC& d = *desc;
    bool valid = d.ByteWidth > 0 && (initialData == nullptr || initialData->pSysMem != nullptr);
    // Usage fixes who may access the buffer. Immutable needs its data now, since nothing can write
    // it later; dynamic must be CPU writable and bound to some stage; staging needs CPU access and
    // can't be bound.
    switch (d.Usage)
    {
    case D3D11_USAGE_DEFAULT: valid = valid && d.CPUAccessFlags == 0; break;
    case D3D11_USAGE_IMMUTABLE: valid = valid && d.CPUAccessFlags == 0 && initialData != nullptr; break;
    case D3D11_USAGE_DYNAMIC: valid = valid && d.CPUAccessFlags == D3D11_CPU_ACCESS_WRITE && d.BindFlags != 0; break;
    case D3D11_USAGE_STAGING: valid = valid && d.CPUAccessFlags != 0 && d.BindFlags == 0; break;
    default: valid = false;
    }
    // Constant buffers are made of 16-byte registers and can't share another bind flag: 100 bytes
    // is refused, 112 is accepted, and 65536 bytes, or 4096 registers, is the limit.
    if ((d.BindFlags & D3D11_BIND_CONSTANT_BUFFER) != 0)
        valid = valid && d.BindFlags == D3D11_BIND_CONSTANT_BUFFER && d.ByteWidth % 16 == 0 && d.ByteWidth <= 65536;
    if (!valid)
        return E_INVALIDARG;
    if (buffer == nullptr)
        return S_FALSE;
    // Reserving is the last step that can refuse the call, so no error path has to hand the bytes
    // back.
    if (!Reserve(d.Usage, d.ByteWidth))
        return E_OUTOFMEMORY;
    RecordingBuffer11* made = new RecordingBuffer11(this, d);
    // Reads ByteWidth bytes, so the caller's memory has to be at least that long.
    if (initialData != nullptr)
        std::memcpy(made->memory.bytes.data(), initialData->pSysMem, d.ByteWidth);
    *buffer = made;
    return S_OK;
}

HRESULT RecordingDevice11::CreateTexture2D(const D3D11_TEXTURE2D_DESC* desc, const D3D11_SUBRESOURCE_DATA* initialData, ID3D11Texture2D** texture)
{
    if (desc == nullptr)
    {
        Record("CreateTexture2D", {0});
        return E_INVALIDARG;
    }
    Record("CreateTexture2D", {desc->Width, desc->Height, desc->MipLevels, desc->ArraySize, desc->Format, desc->SampleDesc.Count,
                               desc->SampleDesc.Quality, desc->Usage, desc->BindFlags, desc->CPUAccessFlags, initialData != nullptr});
    if (texture != nullptr)
        *texture = nullptr;
    if (HRESULT failed = Injected("CreateTexture2D"); FAILED(failed))
        return failed;
    const D3D11_TEXTURE2D_DESC& d = *desc;
    const UINT texel = RecordingD3D11TexelBytes(d.Format);
    const UINT maxSize = RecordingD3D11MaxTextureSize(m_FeatureLevel);
    // 15 levels is the full chain of the largest side, 16384, counted down to 1.
    bool valid = texel != 0 && d.Width > 0 && d.Height > 0 && d.Width <= maxSize && d.Height <= maxSize && d.ArraySize == 1 &&
                 d.SampleDesc.Count >= 1 && d.MipLevels <= 15;
    if ((d.BindFlags & D3D11_BIND_DEPTH_STENCIL) != 0)
        valid = valid && d.Format == DXGI_FORMAT_D24_UNORM_S8_UINT && (d.BindFlags & D3D11_BIND_RENDER_TARGET) == 0;
    if (d.Usage == D3D11_USAGE_DEFAULT)
        valid = valid && d.CPUAccessFlags == 0;
    // A multisampled texture has a single level and can't be given initial data; it is filled by
    // drawing.
    if (d.SampleDesc.Count > 1)
        valid = valid && d.MipLevels == 1 && initialData == nullptr;
    if (!valid)
        return E_INVALIDARG;
    if (texture == nullptr)
        return S_FALSE;
    // Every level of the chain (MipLevels 0 is the full chain), each level's side halving.
    size_t bytes = 0;
    UINT w = d.Width, h = d.Height;
    // 32 is just a bound the loop never reaches, as it stops at 1 by 1. A full chain of 4 by 2 at
    // 4 bytes per texel is 8 + 2 + 1 = 11 texels, or 44 bytes. Clamping to 1 keeps the shorter
    // side from halving to 0 and dropping the remaining levels from the sum.
    const UINT levels = d.MipLevels == 0 ? 32 : d.MipLevels;
    for (UINT level = 0; level < levels; ++level)
    {
        bytes += size_t(w) * h * texel * d.SampleDesc.Count;
        if (w == 1 && h == 1)
            break;
        w = std::max(1u, w / 2);
        h = std::max(1u, h / 2);
    }
    if (!Reserve(d.Usage, int64_t(bytes)))
        return E_OUTOFMEMORY;
    RecordingTexture2D11* made = new RecordingTexture2D11(this, d, bytes, d.Width * texel);
    // Copied row by row because source rows lie SysMemPitch apart while stored rows are packed. At
    // width 3 with 4-byte texels and a pitch of 16, each row copies 12 bytes and skips 4.
    if (initialData != nullptr && initialData->pSysMem != nullptr)
        for (UINT row = 0; row < d.Height; ++row)
            std::memcpy(made->memory.bytes.data() + size_t(row) * d.Width * texel,
                        static_cast<const uint8_t*>(initialData->pSysMem) + size_t(row) * initialData->SysMemPitch, size_t(d.Width) * texel);
    *texture = made;
    return S_OK;
}

HRESULT RecordingDevice11::CreateRenderTargetView(ID3D11Resource* resource, const D3D11_RENDER_TARGET_VIEW_DESC* desc, ID3D11RenderTargetView** view)
{
    Record("CreateRenderTargetView", {resource != nullptr, desc != nullptr});
    if (view != nullptr)
        *view = nullptr;
    if (HRESULT failed = Injected("CreateRenderTargetView"); FAILED(failed))
        return failed;
    // The cast gives null for a null resource and for a buffer, so one test below refuses both.
    RecordingTexture2D11* texture = dynamic_cast<RecordingTexture2D11*>(resource);
    if (texture == nullptr || desc != nullptr || (texture->Desc().BindFlags & D3D11_BIND_RENDER_TARGET) == 0)
        return E_INVALIDARG;
    if (view == nullptr)
        return S_FALSE;
    *view = new RecordingRenderTargetView11(this, texture);
    return S_OK;
}

HRESULT RecordingDevice11::CreateDepthStencilView(ID3D11Resource* resource, const D3D11_DEPTH_STENCIL_VIEW_DESC* desc, ID3D11DepthStencilView** view)
{
    // Fields of a null desc are recorded as -1, which keeps them apart from a desc filled with
    // zeros.
    Record("CreateDepthStencilView", {resource != nullptr, desc != nullptr ? desc->Format : -1, desc != nullptr ? desc->ViewDimension : -1,
                                      desc != nullptr ? desc->Texture2D.MipSlice : -1});
    if (view != nullptr)
        *view = nullptr;
    if (HRESULT failed = Injected("CreateDepthStencilView"); FAILED(failed))
        return failed;
    RecordingTexture2D11* texture = dynamic_cast<RecordingTexture2D11*>(resource);
    if (texture == nullptr || (texture->Desc().BindFlags & D3D11_BIND_DEPTH_STENCIL) == 0)
        return E_INVALIDARG;
    if (desc != nullptr)
    {
        // The view dimension has to follow the texture's sample count: 4 samples need TEXTURE2DMS,
        // 1 sample needs TEXTURE2D.
        const D3D11_DSV_DIMENSION expected = texture->Desc().SampleDesc.Count > 1 ? D3D11_DSV_DIMENSION_TEXTURE2DMS : D3D11_DSV_DIMENSION_TEXTURE2D;
        if (desc->Format != texture->Desc().Format || desc->ViewDimension != expected || desc->Texture2D.MipSlice != 0)
            return E_INVALIDARG;
    }
    if (view == nullptr)
        return S_FALSE;
    *view = new RecordingDepthStencilView11(this, texture);
    return S_OK;
}

HRESULT RecordingDevice11::CreateInputLayout(const D3D11_INPUT_ELEMENT_DESC* elements, UINT count, const void* bytecode, SIZE_T length,
                                             ID3D11InputLayout** layout)
{
    Record("CreateInputLayout", {count, int64_t(length)});
    if (layout != nullptr)
        *layout = nullptr;
    if (HRESULT failed = Injected("CreateInputLayout"); FAILED(failed))
        return failed;
    if (elements == nullptr || count == 0 || count > 32 || bytecode == nullptr || length == 0)
        return E_INVALIDARG;
    // Elements are all checked before the object is made, so a bad one leaves nothing to undo.
    // Input slots run from 0 to 15.
    for (UINT i = 0; i < count; ++i)
        if (elements[i].SemanticName == nullptr || !RecordingD3D11ValidInputFormat(elements[i].Format) || elements[i].InputSlot >= 16)
            return E_INVALIDARG;
    if (layout == nullptr)
        return S_FALSE;
    auto* made = new RecordingBytecodeObject11<ID3D11InputLayout>(this, bytecode, length);
    // The elements point into these strings through c_str(). Without the reserve, a growing vector
    // would move the strings, and short ones stored inside the string object would leave earlier
    // SemanticName pointers dangling.
    made->semanticNames.reserve(count);
    for (UINT i = 0; i < count; ++i)
    {
        made->semanticNames.push_back(elements[i].SemanticName);
        made->elements.push_back(elements[i]);
        made->elements.back().SemanticName = made->semanticNames.back().c_str();
    }
    *layout = made;
    return S_OK;
}

namespace
{
// Compiled shaders start with the container's four-character code.
bool RecordingD3D11IsShaderContainer(const void* bytecode, SIZE_T length)
{
    // The length test comes before memcmp, so a shorter block is not read past its end. Nothing
    // beyond the first four bytes is examined.
    return bytecode != nullptr && length >= 4 && std::memcmp(bytecode, "DXBC", 4) == 0;
}
}

// The new object keeps the bytecode in a vector of its own, which GetRecordingD3D11Bytecode later
// returns.
HRESULT RecordingDevice11::CreateVertexShader(const void* bytecode, SIZE_T length, ID3D11ClassLinkage* linkage, ID3D11VertexShader** shader)
{
    Record("CreateVertexShader", {int64_t(length), linkage != nullptr});
    if (shader != nullptr)
        *shader = nullptr;
    if (HRESULT failed = Injected("CreateVertexShader"); FAILED(failed))
        return failed;
    if (!RecordingD3D11IsShaderContainer(bytecode, length))
        return E_INVALIDARG;
    if (shader == nullptr)
        return S_FALSE;
    *shader = new RecordingBytecodeObject11<ID3D11VertexShader>(this, bytecode, length);
    return S_OK;
}

HRESULT RecordingDevice11::CreatePixelShader(const void* bytecode, SIZE_T length, ID3D11ClassLinkage* linkage, ID3D11PixelShader** shader)
{
    Record("CreatePixelShader", {int64_t(length), linkage != nullptr});
    if (shader != nullptr)
        *shader = nullptr;
    if (HRESULT failed = Injected("CreatePixelShader"); FAILED(failed))
        return failed;
    if (!RecordingD3D11IsShaderContainer(bytecode, length))
        return E_INVALIDARG;
    if (shader == nullptr)
        return S_FALSE;
    *shader = new RecordingBytecodeObject11<ID3D11PixelShader>(this, bytecode, length);
    return S_OK;
}

HRESULT RecordingDevice11::CreateBlendState(const D3D11_BLEND_DESC* desc, ID3D11BlendState** state)
{
    if (desc == nullptr)
    {
        Record("CreateBlendState", {0});
        return E_INVALIDARG;
    }
    const D3D11_RENDER_TARGET_BLEND_DESC& t = desc->RenderTarget[0];
    Record("CreateBlendState", {desc->AlphaToCoverageEnable, desc->IndependentBlendEnable, t.BlendEnable, t.SrcBlend, t.DestBlend, t.BlendOp,
                                t.SrcBlendAlpha, t.DestBlendAlpha, t.BlendOpAlpha, t.RenderTargetWriteMask});
    if (state != nullptr)
        *state = nullptr;
    if (HRESULT failed = Injected("CreateBlendState"); FAILED(failed))
        return failed;
    // Without independent blending the first target's settings apply to every target, so the other
    // seven entries are not looked at and may hold anything.
    const int targets = desc->IndependentBlendEnable ? 8 : 1;
    for (int i = 0; i < targets; ++i)
    {
        const D3D11_RENDER_TARGET_BLEND_DESC& r = desc->RenderTarget[i];
        // Factors and operations count only while blending is on, so a target with blending off
        // may leave them zero. The write mask is checked either way: one bit for each of four
        // channels, hence at most 15.
        if (r.BlendEnable && (!RecordingD3D11ValidBlend(r.SrcBlend) || !RecordingD3D11ValidBlend(r.DestBlend) ||
                              !RecordingD3D11ValidBlend(r.SrcBlendAlpha) || !RecordingD3D11ValidBlend(r.DestBlendAlpha) || r.BlendOp < 1 ||
                              r.BlendOp > 5 || r.BlendOpAlpha < 1 || r.BlendOpAlpha > 5))
            return E_INVALIDARG;
        if (r.RenderTargetWriteMask > 15)
            return E_INVALIDARG;
    }
    if (state == nullptr)
        return S_FALSE;
    *state = new RecordingState11<ID3D11BlendState, D3D11_BLEND_DESC>(this, *desc);
    return S_OK;
}

HRESULT RecordingDevice11::CreateDepthStencilState(const D3D11_DEPTH_STENCIL_DESC* desc, ID3D11DepthStencilState** state)
{
    if (desc == nullptr)
    {
        Record("CreateDepthStencilState", {0});
        return E_INVALIDARG;
    }
    Record("CreateDepthStencilState", {desc->DepthEnable, desc->DepthWriteMask, desc->DepthFunc, desc->StencilEnable, desc->StencilReadMask,
                                       desc->StencilWriteMask});
    if (state != nullptr)
        *state = nullptr;
    if (HRESULT failed = Injected("CreateDepthStencilState"); FAILED(failed))
        return failed;
    // The depth comparison matters only with depth testing on, so it may stay zero otherwise. The
    // stencil comparisons below follow the same rule, with both faces required to be valid.
    if (desc->DepthWriteMask > D3D11_DEPTH_WRITE_MASK_ALL || (desc->DepthEnable && !RecordingD3D11ValidCompare(desc->DepthFunc)))
        return E_INVALIDARG;
    if (desc->StencilEnable && (!RecordingD3D11ValidCompare(desc->FrontFace.StencilFunc) || !RecordingD3D11ValidCompare(desc->BackFace.StencilFunc)))
        return E_INVALIDARG;
    if (state == nullptr)
        return S_FALSE;
    *state = new RecordingState11<ID3D11DepthStencilState, D3D11_DEPTH_STENCIL_DESC>(this, *desc);
    return S_OK;
}

HRESULT RecordingDevice11::CreateRasterizerState(const D3D11_RASTERIZER_DESC* desc, ID3D11RasterizerState** state)
{
    if (desc == nullptr)
    {
        Record("CreateRasterizerState", {0});
        return E_INVALIDARG;
    }
    Record("CreateRasterizerState", {desc->FillMode, desc->CullMode, desc->FrontCounterClockwise, desc->DepthBias,
                                     RecordingD3D11FloatBits(desc->DepthBiasClamp), RecordingD3D11FloatBits(desc->SlopeScaledDepthBias),
                                     desc->DepthClipEnable, desc->ScissorEnable, desc->MultisampleEnable, desc->AntialiasedLineEnable});
    if (state != nullptr)
        *state = nullptr;
    if (HRESULT failed = Injected("CreateRasterizerState"); FAILED(failed))
        return failed;
    // A zeroed description is refused, as neither fill mode is 0 and D3D11_CULL_NONE is 1.
    if ((desc->FillMode != D3D11_FILL_SOLID && desc->FillMode != D3D11_FILL_WIREFRAME) || desc->CullMode < D3D11_CULL_NONE ||
        desc->CullMode > D3D11_CULL_BACK)
        return E_INVALIDARG;
    if (state == nullptr)
        return S_FALSE;
    *state = new RecordingState11<ID3D11RasterizerState, D3D11_RASTERIZER_DESC>(this, *desc);
    return S_OK;
}

D3D_FEATURE_LEVEL RecordingDevice11::GetFeatureLevel()
{
    Record("GetFeatureLevel", {});
    return m_FeatureLevel;
}

HRESULT RecordingDevice11::GetParent(REFIID iid, void** parent)
{
    if (parent == nullptr)
        return E_POINTER;
    // The parent of a device is its adapter. A caller who wants the factory goes one step further,
    // through the adapter's own GetParent.
    return m_Adapter->QueryInterface(iid, parent);
}

HRESULT RecordingDevice11::GetAdapter(IDXGIAdapter** adapter)
{
    if (adapter == nullptr)
        return E_POINTER;
    m_Adapter->AddRef();
    *adapter = m_Adapter;
    return S_OK;
}

// ---------------------------------------------------------------------------------------------

RecordingD3D11Memory* GetRecordingD3D11Memory(ID3D11Resource* resource)
{
    // The result points into the resource and is good only while that lives. A null resource
    // matches neither cast and gives null.
    if (auto* buffer = dynamic_cast<RecordingBuffer11*>(resource))
        return &buffer->memory;
    if (auto* texture = dynamic_cast<RecordingTexture2D11*>(resource))
        return &texture->memory;
    return nullptr;
}

// Each interface has its own instance of the object template, so each needs its own cast. The
// vector still belongs to the object.
const std::vector<uint8_t>* GetRecordingD3D11Bytecode(IUnknown* object)
{
    if (auto* vs = dynamic_cast<RecordingBytecodeObject11<ID3D11VertexShader>*>(object))
        return &vs->bytecode;
    if (auto* ps = dynamic_cast<RecordingBytecodeObject11<ID3D11PixelShader>*>(object))
        return &ps->bytecode;
    if (auto* layout = dynamic_cast<RecordingBytecodeObject11<ID3D11InputLayout>*>(object))
        return &layout->bytecode;
    return nullptr;
}

// The vector is a copy, but its SemanticName pointers still lead to strings held by the layout, so
// the layout must outlive their use.
std::vector<D3D11_INPUT_ELEMENT_DESC> GetRecordingD3D11InputElements(ID3D11InputLayout* layout)
{
    if (auto* made = dynamic_cast<RecordingBytecodeObject11<ID3D11InputLayout>*>(layout))
        return made->elements;
    return {};
}

// Starts a fresh script: pending failures and the last creation's arguments are cleared. The state
// is set before the library is registered, so the first device creation already finds the new
// profile.
void RegisterRecordingD3D11Library(const D3D11AdapterProfile& adapter)
{
    gRecordingD3D11Adapter = adapter;
    gRecordingD3D11CreationFailures = 0;
    gRecordingD3D11Creation = RecordingD3D11Creation();
    RegisterVirtualLibrary("d3d11.dll", &LookupRecordingD3D11, nullptr);
}

// Forgets the last device without releasing it; a device still referenced elsewhere lives on.
void UnregisterRecordingD3D11Library()
{
    UnregisterVirtualLibrary("d3d11.dll");
    gRecordingD3D11LastDevice = nullptr;
    gRecordingD3D11CreationFailures = 0;
}

// Adds no reference, and gives null before the first creation or once that device is gone.
RecordingDevice11* GetLastRecordingD3D11Device()
{
    return gRecordingD3D11LastDevice;
}

// Call this after registering, which sets the count back to 0. A count of 2 fails the next two
// creations with result; 0 cancels what is pending.
void FailNextRecordingD3D11DeviceCreation(HRESULT result, int count)
{
    gRecordingD3D11CreationFailure = result;
    gRecordingD3D11CreationFailures = count;
}

// Refers to the shared record itself, so the next creation call overwrites what the caller sees.
const RecordingD3D11Creation& GetLastRecordingD3D11Creation()
{
    return gRecordingD3D11Creation;
}
