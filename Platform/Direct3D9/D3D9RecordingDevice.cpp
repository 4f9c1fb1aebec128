/*
 * Implements the recording device: calls are logged, checked against the adapter profile and the
 * bound state, and then change that state or create a resource. In the calls that support it, an
 * injected failure is returned after logging and before any state changes. Creation goes through
 * Reserve, which tracks live resources by pool and the default-pool bytes, and Unreserve takes
 * them back when a resource goes. Those counts decide whether Reset is allowed and when a released
 * device can be deleted. Bindings hold references of their own, so Reset and the final Release
 * must drop them before looking at the counts.
 */
#include <algorithm>
#include <cstring>
#include <sstream>

#include "Platform/Direct3D9/D3D9RecordingResources.h"
#include "Platform/Direct3D9/D3D9ShaderAssembler.h"

namespace
{
// Puts a float into the integer argument log without rounding: 1.0f is logged as 0x3F800000. Going
// through an unsigned 32-bit value keeps the result nonnegative, also for negative floats. To
// compare a logged value, convert the expected float the same way.
int64_t FloatBits(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    return bits;
}

// Makes a binding own a reference. The new object is referenced before the old one is released, so
// binding the same object again cannot drop its count to zero in between. Null empties the slot;
// such calls name T explicitly because it cannot be deduced from nullptr.
template <class T>
void Rebind(T*& slot, T* object)
{
    if (object != nullptr)
        object->AddRef();
    if (slot != nullptr)
        slot->Release();
    slot = object;
}

// Pointers differ from run to run, so the log holds only whether one was given.
int64_t NonNull(const void* pointer)
{
    return pointer != nullptr ? 1 : 0;
}

// Works in rows of the format and not in pixels, so block-compressed formats are counted by their
// block rows. The product is formed in 64 bits.
int64_t ImageBytes(D3DFORMAT format, UINT width, UINT height)
{
    return int64_t(D3DFormatRowBytes(format, int(width))) * D3DFormatRowCount(format, int(height));
}

// Adds up the levels while halving each dimension down to a minimum of 1. A 4 by 4 image with
// four-byte pixels and tightly packed rows takes 64 + 16 + 4 = 84 bytes for 3 levels. Cube
// textures multiply the result by 6.
int64_t ChainBytes(D3DFORMAT format, UINT width, UINT height, UINT depth, UINT levels)
{
    int64_t total = 0;
    for (UINT i = 0; i < levels; ++i)
    {
        total += ImageBytes(format, width, height) * depth;
        width = std::max(width / 2, 1u);
        height = std::max(height / 2, 1u);
        depth = std::max(depth / 2, 1u);
    }
    return total;
}

// Vertices a primitive count covers.
UINT VerticesOf(D3DPRIMITIVETYPE type, UINT primitives)
{
    // Lists use separate vertices and strips or fans share them: 10 triangles need 30 vertices as
    // a list and 12 as a strip. An unknown type gives 0.
    switch (type)
    {
    case D3DPT_POINTLIST: return primitives;
    case D3DPT_LINELIST: return primitives * 2;
    case D3DPT_LINESTRIP: return primitives + 1;
    case D3DPT_TRIANGLELIST: return primitives * 3;
    case D3DPT_TRIANGLESTRIP:
    case D3DPT_TRIANGLEFAN: return primitives + 2;
    }
    return 0;
}

// Copies the source rectangle into the destination rectangle (same format), nearest sample.
void CopyRect(RecordingImage9& source, const RECT& s, RecordingImage9& dest, const RECT& d)
{
    const int bytes = D3DFormatBitsPerPixel(source.desc.Format) / 8;
    // Both rectangles must have passed InsideImage: that keeps the divisors dw and dh above zero
    // and the addresses within the images.
    const LONG dw = d.right - d.left, dh = d.bottom - d.top, sw = s.right - s.left, sh = s.bottom - s.top;
    for (LONG y = 0; y < dh; ++y)
    {
        // Scales the destination offset to the source and rounds down. Shrinking 4 rows to 2 reads
        // source rows 0 and 2; enlarging 2 rows to 4 reads 0, 0, 1, 1.
        const LONG sy = s.top + y * sh / dh;
        for (LONG x = 0; x < dw; ++x)
        {
            const LONG sx = s.left + x * sw / dw;
            std::memcpy(dest.bits.get() + size_t(d.top + y) * dest.pitch + size_t(d.left + x) * bytes,
                        source.bits.get() + size_t(sy) * source.pitch + size_t(sx) * bytes, size_t(bytes));
        }
    }
}

// Right and bottom are exclusive, so they may equal the width and height. Empty and mirrored
// rectangles are refused as well.
bool InsideImage(const RECT& r, const D3DSURFACE_DESC& desc)
{
    return r.left >= 0 && r.top >= 0 && r.left < r.right && r.top < r.bottom && r.right <= LONG(desc.Width) && r.bottom <= LONG(desc.Height);
}

RECT WholeImage(const D3DSURFACE_DESC& desc)
{
    return RECT{0, 0, LONG(desc.Width), LONG(desc.Height)};
}
}

RecordingDevice9::RecordingDevice9(RecordingDirect3D9* owner, const D3D9AdapterProfile& adapter, D3DDEVTYPE type, DWORD behaviorFlags,
                                   const D3DPRESENT_PARAMETERS& parameters)
    : m_Owner(owner), m_Adapter(adapter), m_Type(type), m_BehaviorFlags(behaviorFlags), m_Parameters(parameters)
{
    // The device keeps the runtime alive until its destructor, whatever the application does with
    // its own reference.
    m_Owner->AddRef();
    // The profile counts in megabytes; widening before the multiplication keeps 2048 MB and more
    // from overflowing an int.
    m_VideoMemoryBytes = int64_t(adapter.videoMemoryMB) * 1024 * 1024;
    MakeBackBuffer();
}

// Reached through delete in Release or Unreserve, after the bindings were dropped. What remains
// are the back buffer's own reference and the one on the runtime.
RecordingDevice9::~RecordingDevice9()
{
    if (m_BackBuffer != nullptr)
        m_BackBuffer->Release();
    m_Owner->Release();
}

HRESULT RecordingDevice9::MakeBackBuffer()
{
    // Gives up the device's own reference to the old back buffer. If it is still bound or held by
    // the application, it lives on until that reference goes too.
    if (m_BackBuffer != nullptr)
        m_BackBuffer->Release();
    // The back buffer is made without Reserve, so it uses none of the video memory budget and does
    // not count as a live resource. An application that still holds it therefore does not block a
    // Reset through the live count.
    D3DSURFACE_DESC desc;
    desc.Format = m_Parameters.BackBufferFormat;
    desc.Type = D3DRTYPE_SURFACE;
    desc.Usage = D3DUSAGE_RENDERTARGET;
    desc.Pool = D3DPOOL_DEFAULT;
    desc.MultiSampleType = m_Parameters.MultiSampleType;
    desc.MultiSampleQuality = m_Parameters.MultiSampleQuality;
    desc.Width = m_Parameters.BackBufferWidth;
    desc.Height = m_Parameters.BackBufferHeight;
    // The swap chain owns it; it holds no reference on the device.
    m_BackBuffer = new RecordingSurface9(nullptr, desc, false, nullptr);
    // A new or reset device starts with the back buffer as its render target. The surface then has
    // two holders here, m_BackBuffer and the binding.
    Rebind<RecordingSurface9>(m_RenderTarget, m_BackBuffer);
    return D3D_OK;
}

// Drops the references held by bindings but not the back buffer's own. A resource the application
// already released can be destroyed in here, which calls back into Unreserve.
void RecordingDevice9::ReleaseBindings()
{
    Rebind<RecordingSurface9>(m_RenderTarget, nullptr);
    Rebind<RecordingSurface9>(m_DepthStencil, nullptr);
    for (auto& entry : m_Textures)
        if (entry.second != nullptr)
            entry.second->Release();
    m_Textures.clear();
    Rebind<IDirect3DVertexBuffer9>(m_Stream, nullptr);
    Rebind<IDirect3DIndexBuffer9>(m_Indices, nullptr);
    Rebind<IDirect3DVertexDeclaration9>(m_Declaration, nullptr);
    Rebind<IDirect3DVertexShader9>(m_VertexShader, nullptr);
    Rebind<IDirect3DPixelShader9>(m_PixelShader, nullptr);
}

HRESULT RecordingDevice9::QueryInterface(REFIID, void** object)
{
    if (object != nullptr)
        *object = nullptr;
    return E_NOINTERFACE;
}

// A count of zero does not always delete the device: resources the application still holds keep it
// in memory, and the last Unreserve then deletes it. The count is copied to a local because the
// object may be gone at the return.
ULONG RecordingDevice9::Release()
{
    ULONG left = --m_References;
    if (left == 0)
    {
        // The caller let go: the device drops what it had bound, and goes once no resource it
        // made lives on (their releases still reach it).
        m_ReleasingBindings = true;
        // The flag around this call stops Unreserve from deleting the device while the bindings
        // are still being walked. The deletion test is made once afterwards instead.
        ReleaseBindings();
        m_ReleasingBindings = false;
        if (LiveTotal() == 0)
            delete this;
    }
    return left;
}

int RecordingDevice9::LiveTotal() const
{
    return m_LiveCount[0] + m_LiveCount[1] + m_LiveCount[2] + m_LiveCount[3];
}

void RecordingDevice9::LoseDevice()
{
    m_LostState = 1;
}

// Has an effect only on a lost device, so a working one cannot be pushed into the not-reset state.
// Tests call LoseDevice first.
void RecordingDevice9::MakeResettable()
{
    if (m_LostState != 0)
        m_LostState = 2;
}

// Must succeed before a resource is built, and a refusal changes neither count. With a budget of
// 1000 bytes and 900 in use, 100 more fit and 101 do not. Other pools are counted but have no
// limit. The pool indexes m_LiveCount directly, so it must be 0 to 3.
bool RecordingDevice9::Reserve(D3DPOOL pool, int64_t bytes)
{
    if (pool == D3DPOOL_DEFAULT)
    {
        if (m_DefaultPoolBytes + bytes > m_VideoMemoryBytes)
            return false;
        m_DefaultPoolBytes += bytes;
    }
    ++m_LiveCount[pool];
    return true;
}

// Has to be called with the same pool and bytes as the matching Reserve, or the budget drifts.
void RecordingDevice9::Unreserve(D3DPOOL pool, int64_t bytes)
{
    if (pool == D3DPOOL_DEFAULT)
        m_DefaultPoolBytes -= bytes;
    --m_LiveCount[pool];
    // This is the delayed end of Release: the application has let go of the device and its last
    // resource has just died. Nothing may touch the device after this call, since it may no longer
    // exist.
    if (m_References == 0 && !m_ReleasingBindings && LiveTotal() == 0)
        delete this;
}

// The 64-bit result keeps -1 apart from every DWORD value: a state set to 0xFFFFFFFF reads back as
// 4294967295.
int64_t RecordingDevice9::GetRenderState(D3DRENDERSTATETYPE state) const
{
    auto it = m_RenderStates.find(state);
    return it == m_RenderStates.end() ? -1 : int64_t(it->second);
}

IDirect3DBaseTexture9* RecordingDevice9::GetBoundTexture(DWORD sampler) const
{
    auto it = m_Textures.find(sampler);
    return it == m_Textures.end() ? nullptr : it->second;
}

// Adds no reference, unlike GetRenderTarget, so the caller must not release the result.
IDirect3DSurface9* RecordingDevice9::GetCurrentRenderTarget() const
{
    return m_RenderTarget;
}

IDirect3DSurface9* RecordingDevice9::GetCurrentDepthStencil() const
{
    return m_DepthStencil;
}

HRESULT RecordingDevice9::TestCooperativeLevel()
{
    Record("TestCooperativeLevel", {});
    if (m_LostState == 1)
        return D3DERR_DEVICELOST;
    if (m_LostState == 2)
        return D3DERR_DEVICENOTRESET;
    return D3D_OK;
}

HRESULT RecordingDevice9::Reset(D3DPRESENT_PARAMETERS* parameters)
{
    // The pointer is tested while logging because the call is recorded even with null parameters,
    // as a size of 0 by 0.
    Record("Reset", {parameters != nullptr ? parameters->BackBufferWidth : 0, parameters != nullptr ? parameters->BackBufferHeight : 0});
    if (HRESULT hr = Injected("Reset"); hr != D3D_OK)
        return hr;
    if (parameters == nullptr)
        return D3DERR_INVALIDCALL;
    // A device that is lost but not yet resettable refuses before its bindings are touched, so
    // they survive this attempt.
    if (m_LostState == 1)
        return D3DERR_DEVICELOST;
    // The device lets go of what it had bound; the runtime then refuses to reset while the
    // application still holds default-pool resources.
    ReleaseBindings();
    if (m_LiveCount[D3DPOOL_DEFAULT] != 0)
    {
        // A refused reset leaves the device in the not-reset state even if it was working before.
        // Its bindings are already gone at this point; the application must release its
        // default-pool resources and call Reset again.
        m_LostState = 2;
        return D3DERR_INVALIDCALL;
    }
    m_Parameters = *parameters;
    // Render states return to never written, so GetRenderState gives -1 until they are set again.
    // Shader constants, material and lights are not cleared here.
    m_RenderStates.clear();
    MakeBackBuffer();
    m_LostState = 0;
    m_InScene = false;
    m_SoftwareVP = false;
    ++m_Resets;
    return D3D_OK;
}

HRESULT RecordingDevice9::Present(const RECT*, const RECT*, HWND overrideWindow, const void*)
{
    Record("Present", {NonNull(overrideWindow)});
    if (HRESULT hr = Injected("Present"); hr != D3D_OK)
        return hr;
    // Reports a lost device in both lost states; only TestCooperativeLevel tells them apart.
    if (m_LostState != 0)
        return D3DERR_DEVICELOST;
    // A frame must be closed with EndScene before it can be presented.
    if (m_InScene)
        return D3DERR_INVALIDCALL;
    ++m_Presents;
    return D3D_OK;
}

HRESULT RecordingDevice9::CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                        IDirect3DTexture9** texture, void*)
{
    // Logged with the arguments as given, before checks and defaults, so a levels value of 0 stays
    // 0 in the log. The other create calls follow the same order: log, injected failure, null
    // check, clearing the result, limits, memory.
    Record("CreateTexture", {width, height, levels, usage, format, pool});
    if (HRESULT hr = Injected("CreateTexture"); hr != D3D_OK)
        return hr;
    if (texture == nullptr)
        return D3DERR_INVALIDCALL;
    *texture = nullptr;
    if (width == 0 || height == 0 || width > m_Adapter.caps.MaxTextureWidth || height > m_Adapter.caps.MaxTextureHeight ||
        D3DFormatBitsPerPixel(format) == 0 || pool == D3DPOOL_SCRATCH)
        return D3DERR_INVALIDCALL;
    // The GPU writes to these textures, so they are accepted in the default pool only.
    if ((usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL)) != 0 && pool != D3DPOOL_DEFAULT)
        return D3DERR_INVALIDCALL;
    // A power of two has one bit set, so clearing its lowest bit gives 0: 64 & 63 is 0, but 96 &
    // 95 is 64. Other sizes pass only when the adapter lacks the restriction or also has the
    // conditional bit.
    if ((m_Adapter.caps.TextureCaps & D3DPTEXTURECAPS_POW2) != 0 &&
        ((width & (width - 1)) != 0 || (height & (height - 1)) != 0) &&
        (m_Adapter.caps.TextureCaps & D3DPTEXTURECAPS_NONPOW2CONDITIONAL) == 0)
        return D3DERR_INVALIDCALL;
    const UINT full = FullMipChainLength(width, height, 1);
    // Zero asks for the full chain and too many levels become 0, which the next test refuses. With
    // a full chain of 9, 0 becomes 9, 3 stays 3 and 12 is refused.
    if (levels == 0 || levels > full)
        levels = levels == 0 ? full : 0;
    if (levels == 0)
        return D3DERR_INVALIDCALL;
    // The byte count is also handed to the texture, which has to give back exactly the amount
    // reserved here.
    const int64_t bytes = ChainBytes(format, width, height, 1, levels);
    if (!Reserve(pool, bytes))
        return D3DERR_OUTOFVIDEOMEMORY;
    *texture = new RecordingTexture9(this, width, height, levels, usage, format, pool, bytes);
    return D3D_OK;
}

HRESULT RecordingDevice9::CreateVolumeTexture(UINT width, UINT height, UINT depth, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                              IDirect3DVolumeTexture9** texture, void*)
{
    Record("CreateVolumeTexture", {width, height, depth, levels, usage, format, pool});
    if (HRESULT hr = Injected("CreateVolumeTexture"); hr != D3D_OK)
        return hr;
    if (texture == nullptr)
        return D3DERR_INVALIDCALL;
    *texture = nullptr;
    // One limit applies to all three dimensions. An adapter with an extent of 0 therefore offers
    // no volume textures at all.
    const UINT extent = m_Adapter.caps.MaxVolumeExtent;
    if (width == 0 || height == 0 || depth == 0 || width > extent || height > extent || depth > extent || D3DFormatBitsPerPixel(format) == 0 ||
        IsD3DBlockFormat(format))
        return D3DERR_INVALIDCALL;
    const UINT full = FullMipChainLength(width, height, depth);
    if (levels == 0)
        levels = full;
    // Unlike a levels value of 0, a chain longer than the size allows is an error and is not
    // shortened.
    if (levels > full)
        return D3DERR_INVALIDCALL;
    const int64_t bytes = ChainBytes(format, width, height, depth, levels);
    if (!Reserve(pool, bytes))
        return D3DERR_OUTOFVIDEOMEMORY;
    *texture = new RecordingVolumeTexture9(this, width, height, depth, levels, usage, format, pool, bytes);
    return D3D_OK;
}

HRESULT RecordingDevice9::CreateCubeTexture(UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                            IDirect3DCubeTexture9** texture, void*)
{
    Record("CreateCubeTexture", {edge, levels, usage, format, pool});
    if (HRESULT hr = Injected("CreateCubeTexture"); hr != D3D_OK)
        return hr;
    if (texture == nullptr)
        return D3DERR_INVALIDCALL;
    *texture = nullptr;
    if (edge == 0 || edge > m_Adapter.caps.MaxTextureWidth || D3DFormatBitsPerPixel(format) == 0 ||
        (m_Adapter.caps.TextureCaps & D3DPTEXTURECAPS_CUBEMAP) == 0)
        return D3DERR_INVALIDCALL;
    const UINT full = FullMipChainLength(edge, edge, 1);
    if (levels == 0)
        levels = full;
    if (levels > full)
        return D3DERR_INVALIDCALL;
    // Six faces, each with its own chain: an edge of 4 with four-byte pixels, tight rows and 3
    // levels takes 84 * 6 = 504 bytes.
    const int64_t bytes = ChainBytes(format, edge, edge, 1, levels) * 6;
    if (!Reserve(pool, bytes))
        return D3DERR_OUTOFVIDEOMEMORY;
    *texture = new RecordingCubeTexture9(this, edge, levels, usage, format, pool, bytes);
    return D3D_OK;
}

HRESULT RecordingDevice9::CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool, IDirect3DVertexBuffer9** buffer, void*)
{
    Record("CreateVertexBuffer", {length, usage, fvf, pool});
    if (HRESULT hr = Injected("CreateVertexBuffer"); hr != D3D_OK)
        return hr;
    if (buffer == nullptr)
        return D3DERR_INVALIDCALL;
    *buffer = nullptr;
    // Direct3D 9 does not allow dynamic usage in the managed pool, and index buffers have the same
    // rule.
    if (length == 0 || ((usage & D3DUSAGE_DYNAMIC) != 0 && pool == D3DPOOL_MANAGED))
        return D3DERR_INVALIDCALL;
    if (!Reserve(pool, length))
        return D3DERR_OUTOFVIDEOMEMORY;
    *buffer = new RecordingVertexBuffer9(this, D3DRTYPE_VERTEXBUFFER, length, usage, D3DFMT_UNKNOWN, pool);
    return D3D_OK;
}

HRESULT RecordingDevice9::CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool, IDirect3DIndexBuffer9** buffer, void*)
{
    Record("CreateIndexBuffer", {length, usage, format, pool});
    if (HRESULT hr = Injected("CreateIndexBuffer"); hr != D3D_OK)
        return hr;
    if (buffer == nullptr)
        return D3DERR_INVALIDCALL;
    *buffer = nullptr;
    // The format also sets the index size that DrawIndexedPrimitive later uses for its range
    // check, hence only the two index formats are accepted.
    if (length == 0 || (format != D3DFMT_INDEX16 && format != D3DFMT_INDEX32) || ((usage & D3DUSAGE_DYNAMIC) != 0 && pool == D3DPOOL_MANAGED))
        return D3DERR_INVALIDCALL;
    if (!Reserve(pool, length))
        return D3DERR_OUTOFVIDEOMEMORY;
    *buffer = new RecordingIndexBuffer9(this, D3DRTYPE_INDEXBUFFER, length, usage, format, pool);
    return D3D_OK;
}

HRESULT RecordingDevice9::CreateRenderTarget(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE multiSample, DWORD quality,
                                             bool lockable, IDirect3DSurface9** surface, void*)
{
    Record("CreateRenderTarget", {width, height, format, multiSample, quality, lockable});
    if (HRESULT hr = Injected("CreateRenderTarget"); hr != D3D_OK)
        return hr;
    if (surface == nullptr)
        return D3DERR_INVALIDCALL;
    *surface = nullptr;
    if (width == 0 || height == 0 || width > m_Adapter.caps.MaxTextureWidth || height > m_Adapter.caps.MaxTextureHeight)
        return D3DERR_INVALIDCALL;
    // The NULL format has no bits per pixel, so it needs its own exception beside the ordinary
    // formats.
    const bool known = D3DFormatBitsPerPixel(format) != 0 || format == D3DFMT_NULL;
    if (!known)
        return D3DERR_INVALIDCALL;
    // The NULL format takes no memory.
    const D3DFORMAT stored = format == D3DFMT_NULL ? D3DFMT_UNKNOWN : format;
    const int64_t bytes = ImageBytes(stored, width, height);
    if (!Reserve(D3DPOOL_DEFAULT, bytes))
        return D3DERR_OUTOFVIDEOMEMORY;
    D3DSURFACE_DESC desc;
    // The surface reports the format that was asked for, also for NULL; the substitute above
    // serves only the byte count.
    desc.Format = format;
    desc.Usage = D3DUSAGE_RENDERTARGET;
    desc.Pool = D3DPOOL_DEFAULT;
    desc.MultiSampleType = multiSample;
    desc.MultiSampleQuality = quality;
    desc.Width = width;
    desc.Height = height;
    *surface = new RecordingSurface9(this, desc, lockable, nullptr);
    return D3D_OK;
}

HRESULT RecordingDevice9::CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE multiSample, DWORD quality,
                                                    bool discard, IDirect3DSurface9** surface, void*)
{
    Record("CreateDepthStencilSurface", {width, height, format, multiSample, quality, discard});
    if (HRESULT hr = Injected("CreateDepthStencilSurface"); hr != D3D_OK)
        return hr;
    if (surface == nullptr)
        return D3DERR_INVALIDCALL;
    *surface = nullptr;
    // Only a zero size or a format without known bits is refused here. The discard flag goes to
    // the log and has no other effect.
    if (width == 0 || height == 0 || D3DFormatBitsPerPixel(format) == 0)
        return D3DERR_INVALIDCALL;
    const int64_t bytes = ImageBytes(format, width, height);
    if (!Reserve(D3DPOOL_DEFAULT, bytes))
        return D3DERR_OUTOFVIDEOMEMORY;
    D3DSURFACE_DESC desc;
    desc.Format = format;
    desc.Usage = D3DUSAGE_DEPTHSTENCIL;
    desc.Pool = D3DPOOL_DEFAULT;
    desc.MultiSampleType = multiSample;
    desc.MultiSampleQuality = quality;
    desc.Width = width;
    desc.Height = height;
    *surface = new RecordingSurface9(this, desc, format == D3DFMT_D16_LOCKABLE, nullptr);
    return D3D_OK;
}

HRESULT RecordingDevice9::CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool, IDirect3DSurface9** surface,
                                                      void*)
{
    Record("CreateOffscreenPlainSurface", {width, height, format, pool});
    if (HRESULT hr = Injected("CreateOffscreenPlainSurface"); hr != D3D_OK)
        return hr;
    if (surface == nullptr)
        return D3DERR_INVALIDCALL;
    *surface = nullptr;
    // Plain surfaces cannot be managed. System memory is the pool GetRenderTargetData needs for
    // its destination, and every surface made here is lockable.
    if (width == 0 || height == 0 || D3DFormatBitsPerPixel(format) == 0 || pool == D3DPOOL_MANAGED)
        return D3DERR_INVALIDCALL;
    if (!Reserve(pool, ImageBytes(format, width, height)))
        return D3DERR_OUTOFVIDEOMEMORY;
    D3DSURFACE_DESC desc;
    desc.Format = format;
    desc.Pool = pool;
    desc.Width = width;
    desc.Height = height;
    *surface = new RecordingSurface9(this, desc, true, nullptr);
    return D3D_OK;
}

HRESULT RecordingDevice9::StretchRect(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* dest, const RECT* destRect,
                                      D3DTEXTUREFILTERTYPE filter)
{
    // A missing rectangle is logged as -1 in its fields, which a valid rectangle cannot contain.
    // For the destination only the left and top are logged.
    Record("StretchRect", {sourceRect != nullptr ? sourceRect->left : -1, sourceRect != nullptr ? sourceRect->top : -1,
                           sourceRect != nullptr ? sourceRect->right : -1, sourceRect != nullptr ? sourceRect->bottom : -1,
                           destRect != nullptr ? destRect->left : -1, destRect != nullptr ? destRect->top : -1, filter});
    if (HRESULT hr = Injected("StretchRect"); hr != D3D_OK)
        return hr;
    // The casts are unchecked, so surfaces passed to this device must come from the recording
    // runtime.
    auto* s = static_cast<RecordingSurface9*>(source);
    auto* d = static_cast<RecordingSurface9*>(dest);
    if (s == nullptr || d == nullptr || s == d)
        return D3DERR_INVALIDCALL;
    RecordingImage9& si = s->Image();
    RecordingImage9& di = d->Image();
    // Both sides live in video memory; the destination is a render target (or its texture's level).
    if (si.desc.Pool != D3DPOOL_DEFAULT || di.desc.Pool != D3DPOOL_DEFAULT || (di.desc.Usage & D3DUSAGE_RENDERTARGET) == 0 ||
        di.desc.MultiSampleType != D3DMULTISAMPLE_NONE || si.desc.Format != di.desc.Format)
        return D3DERR_INVALIDCALL;
    // The whole image stands in for a missing rectangle, so the later checks and the copy need no
    // special case.
    const RECT sr = sourceRect != nullptr ? *sourceRect : WholeImage(si.desc);
    const RECT dr = destRect != nullptr ? *destRect : WholeImage(di.desc);
    if (!InsideImage(sr, si.desc) || !InsideImage(dr, di.desc))
        return D3DERR_INVALIDCALL;
    // A surface without memory, such as one of the NULL format, makes the call succeed without
    // copying. The filter is only logged; the copy takes the nearest sample whatever it says.
    if (si.size != 0 && di.size != 0)
        CopyRect(si, sr, di, dr);
    return D3D_OK;
}

HRESULT RecordingDevice9::GetRenderTargetData(IDirect3DSurface9* renderTarget, IDirect3DSurface9* destSurface)
{
    Record("GetRenderTargetData", {});
    if (HRESULT hr = Injected("GetRenderTargetData"); hr != D3D_OK)
        return hr;
    auto* s = static_cast<RecordingSurface9*>(renderTarget);
    auto* d = static_cast<RecordingSurface9*>(destSurface);
    if (s == nullptr || d == nullptr)
        return D3DERR_INVALIDCALL;
    RecordingImage9& si = s->Image();
    RecordingImage9& di = d->Image();
    // Reading back needs a source without multisampling and a system-memory destination of equal
    // format and size. There is no scaling or conversion.
    if (si.desc.MultiSampleType != D3DMULTISAMPLE_NONE || di.desc.Pool != D3DPOOL_SYSTEMMEM || si.desc.Format != di.desc.Format ||
        si.desc.Width != di.desc.Width || si.desc.Height != di.desc.Height)
        return D3DERR_INVALIDCALL;
    // Format and size agree, so the image can be copied as one block; the smaller size keeps the
    // copy within both buffers.
    std::memcpy(di.bits.get(), si.bits.get(), std::min(si.size, di.size));
    return D3D_OK;
}

HRESULT RecordingDevice9::SetRenderTarget(DWORD index, IDirect3DSurface9* surface)
{
    Record("SetRenderTarget", {index, NonNull(surface)});
    if (HRESULT hr = Injected("SetRenderTarget"); hr != D3D_OK)
        return hr;
    // Only target 0 exists, and it cannot be unbound with null, whereas SetDepthStencilSurface
    // accepts null.
    if (index != 0 || surface == nullptr)
        return D3DERR_INVALIDCALL;
    auto* s = static_cast<RecordingSurface9*>(surface);
    if ((s->Image().desc.Usage & D3DUSAGE_RENDERTARGET) == 0)
        return D3DERR_INVALIDCALL;
    Rebind<RecordingSurface9>(m_RenderTarget, s);
    return D3D_OK;
}

HRESULT RecordingDevice9::GetRenderTarget(DWORD index, IDirect3DSurface9** surface)
{
    Record("GetRenderTarget", {index});
    if (HRESULT hr = Injected("GetRenderTarget"); hr != D3D_OK)
        return hr;
    if (surface == nullptr || index != 0 || m_RenderTarget == nullptr)
        return D3DERR_NOTFOUND;
    // The caller receives a reference of its own and must release it.
    m_RenderTarget->AddRef();
    *surface = m_RenderTarget;
    return D3D_OK;
}

HRESULT RecordingDevice9::SetDepthStencilSurface(IDirect3DSurface9* surface)
{
    Record("SetDepthStencilSurface", {NonNull(surface)});
    if (HRESULT hr = Injected("SetDepthStencilSurface"); hr != D3D_OK)
        return hr;
    auto* s = static_cast<RecordingSurface9*>(surface);
    if (s != nullptr && (s->Image().desc.Usage & D3DUSAGE_DEPTHSTENCIL) == 0)
        return D3DERR_INVALIDCALL;
    Rebind<RecordingSurface9>(m_DepthStencil, s);
    return D3D_OK;
}

// Scenes do not nest: a second BeginScene without EndScene fails and leaves the first one open.
HRESULT RecordingDevice9::BeginScene()
{
    Record("BeginScene", {});
    if (m_InScene)
        return D3DERR_INVALIDCALL;
    m_InScene = true;
    return D3D_OK;
}

HRESULT RecordingDevice9::EndScene()
{
    Record("EndScene", {});
    if (!m_InScene)
        return D3DERR_INVALIDCALL;
    m_InScene = false;
    return D3D_OK;
}

HRESULT RecordingDevice9::Clear(DWORD count, const void* rects, DWORD flags, DWORD color, float z, DWORD stencil)
{
    Record("Clear", {count, flags, color, FloatBits(z), stencil});
    if (HRESULT hr = Injected("Clear"); hr != D3D_OK)
        return hr;
    // A count without rectangles and rectangles without a count are both refused; the two must
    // come together or not at all.
    if ((count != 0) != (rects != nullptr))
        return D3DERR_INVALIDCALL;
    if ((flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) != 0 && m_DepthStencil == nullptr)
        return D3DERR_INVALIDCALL;
    // Clearing stencil needs a depth format with stencil bits, so a D16 or D24X8 buffer refuses
    // the whole call and the color stays unchanged too.
    if ((flags & D3DCLEAR_STENCIL) != 0 && m_DepthStencil != nullptr)
    {
        const D3DFORMAT f = m_DepthStencil->Image().desc.Format;
        if (f != D3DFMT_D24S8 && f != D3DFMT_D15S1 && f != D3DFMT_D24X4S4)
            return D3DERR_INVALIDCALL;
    }
    // Fills the entire target with the color, whatever rectangles were given. On a lost device the
    // call still succeeds but leaves the pixels alone. Depth and stencil clears are checked and
    // logged without changing memory.
    if ((flags & D3DCLEAR_TARGET) != 0 && m_RenderTarget != nullptr && m_LostState == 0)
        m_RenderTarget->Fill(color);
    return D3D_OK;
}

HRESULT RecordingDevice9::SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix)
{
    // Tested before recording because the logged arguments are read through the pointer. A null
    // call therefore leaves no trace in the log, and the same holds for the viewport, scissor,
    // material and light setters.
    if (matrix == nullptr)
        return D3DERR_INVALIDCALL;
    // The log entry has 17 values: the transform state, then the matrix row by row as float bits.
    std::vector<int64_t> args = {state};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            args.push_back(FloatBits(matrix->m[r][c]));
    Record("SetTransform", std::move(args));
    return D3D_OK;
}

HRESULT RecordingDevice9::SetViewport(const D3DVIEWPORT9* viewport)
{
    if (viewport == nullptr)
        return D3DERR_INVALIDCALL;
    Record("SetViewport", {viewport->X, viewport->Y, viewport->Width, viewport->Height, FloatBits(viewport->MinZ), FloatBits(viewport->MaxZ)});
    return D3D_OK;
}

HRESULT RecordingDevice9::SetRenderState(D3DRENDERSTATETYPE state, DWORD value)
{
    Record("SetRenderState", {state, value});
    m_RenderStates[state] = value;
    // The resolve is triggered by this write alone, so the depth texture and the depth buffer must
    // be bound beforehand. Each write of the code counts again, even when the state already had
    // that value.
    if (state == D3DRS_POINTSIZE && value == RESZ_CODE && ResolvesDepth())
        ++m_DepthResolves;
    return D3D_OK;
}

// The common profiles do not list RESZ among their surface formats, so a test has to add it before
// resolves are counted.
bool RecordingDevice9::ResolvesDepth() const
{
    const auto& formats = m_Adapter.renderTargetSurfaceFormats;
    if (m_DepthStencil == nullptr || std::find(formats.begin(), formats.end(), DWORD(D3DFMT_RESZ)) == formats.end())
        return false;
    auto bound = m_Textures.find(0);
    // The type is checked first because the cast below is valid only for a 2D texture. The entry
    // needs no null test, since SetTexture erases emptied slots.
    if (bound == m_Textures.end() || bound->second->GetType() != D3DRTYPE_TEXTURE)
        return false;
    D3DSURFACE_DESC desc;
    // Level 0 tells whether the texture was made for depth-stencil use; an ordinary color texture
    // on sampler 0 does not count as a resolve.
    return SUCCEEDED(static_cast<IDirect3DTexture9*>(bound->second)->GetLevelDesc(0, &desc)) && (desc.Usage & D3DUSAGE_DEPTHSTENCIL) != 0;
}

HRESULT RecordingDevice9::SetTexture(DWORD sampler, IDirect3DBaseTexture9* texture)
{
    Record("SetTexture", {sampler, NonNull(texture)});
    // Samplers 0 to 15 and the four vertex texture samplers are valid. The check comes before the
    // map access, which would otherwise create an entry for a bad index.
    if (sampler >= 16 && (sampler < D3DVERTEXTEXTURESAMPLER0 || sampler > D3DVERTEXTEXTURESAMPLER0 + 3))
        return D3DERR_INVALIDCALL;
    IDirect3DBaseTexture9*& slot = m_Textures[sampler];
    Rebind(slot, texture);
    // Keeps the map free of null entries, so finding a sampler in it means that a texture is
    // bound. The reference into the map must not be used after the erase.
    if (slot == nullptr)
        m_Textures.erase(sampler);
    return D3D_OK;
}

HRESULT RecordingDevice9::SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value)
{
    Record("SetTextureStageState", {stage, type, value});
    return stage < 8 ? D3D_OK : D3DERR_INVALIDCALL;
}

HRESULT RecordingDevice9::SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value)
{
    Record("SetSamplerState", {sampler, type, value});
    return D3D_OK;
}

HRESULT RecordingDevice9::SetScissorRect(const RECT* rect)
{
    if (rect == nullptr)
        return D3DERR_INVALIDCALL;
    Record("SetScissorRect", {rect->left, rect->top, rect->right, rect->bottom});
    return D3D_OK;
}

HRESULT RecordingDevice9::SetSoftwareVertexProcessing(bool software)
{
    Record("SetSoftwareVertexProcessing", {software});
    // Switching is possible only on a device created for mixed processing; pure software and pure
    // hardware devices refuse it.
    if ((m_BehaviorFlags & D3DCREATE_MIXED_VERTEXPROCESSING) == 0)
        return D3DERR_INVALIDCALL;
    m_SoftwareVP = software;
    return D3D_OK;
}

// The fixed-function lighting state: recorded with the light's index and type (the values are
// read through the getters); lights beyond the eight the profiles offer are refused.
HRESULT RecordingDevice9::SetMaterial(const D3DMATERIAL9* material)
{
    if (material == nullptr)
        return D3DERR_INVALIDCALL;
    Record("SetMaterial", {FloatBits(material->Power)});
    m_Material = *material;
    return D3D_OK;
}

HRESULT RecordingDevice9::SetLight(DWORD index, const D3DLIGHT9* light)
{
    if (light == nullptr)
        return D3DERR_INVALIDCALL;
    Record("SetLight", {index, light->Type});
    // Tested after recording, so a light index of 8 or more shows up in the log but does not reach
    // the array.
    if (index >= 8)
        return D3DERR_INVALIDCALL;
    m_Lights[index] = *light;
    return D3D_OK;
}

HRESULT RecordingDevice9::LightEnable(DWORD index, bool enable)
{
    Record("LightEnable", {index, enable});
    if (index >= 8)
        return D3DERR_INVALIDCALL;
    m_LightsEnabled[index] = enable;
    return D3D_OK;
}

HRESULT RecordingDevice9::DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT primitiveCount)
{
    Record("DrawPrimitive", {type, startVertex, primitiveCount});
    // A draw needs a vertex buffer, a declaration and a nonzero stride. Nothing is rasterized: a
    // valid draw leaves the render target's memory as it was.
    if (m_Stream == nullptr || m_Declaration == nullptr || primitiveCount == 0 || m_StreamStride == 0)
        return D3DERR_INVALIDCALL;
    D3DBUFFER_DESC desc;
    m_Stream->GetDesc(&desc);
    // The sum is widened to 64 bits so a large start vertex cannot wrap. Starting at vertex 4, 2
    // listed triangles with a stride of 32 need (4 + 6) * 32 = 320 bytes, which a buffer of 320
    // just satisfies.
    if ((uint64_t(startVertex) + VerticesOf(type, primitiveCount)) * m_StreamStride > desc.Size)
        return D3DERR_INVALIDCALL;
    return D3D_OK;
}

HRESULT RecordingDevice9::DrawIndexedPrimitive(D3DPRIMITIVETYPE type, int baseVertex, UINT minIndex, UINT vertexCount, UINT startIndex,
                                               UINT primitiveCount)
{
    Record("DrawIndexedPrimitive", {type, baseVertex, minIndex, vertexCount, startIndex, primitiveCount});
    if (m_Stream == nullptr || m_Indices == nullptr || m_Declaration == nullptr || primitiveCount == 0)
        return D3DERR_INVALIDCALL;
    D3DBUFFER_DESC desc;
    m_Indices->GetDesc(&desc);
    const UINT indexBytes = desc.Format == D3DFMT_INDEX32 ? 4 : 2;
    // Checks only the range of the index buffer, not the vertices the indices point to. From index
    // 6, 2 listed triangles with 16-bit indices need (6 + 6) * 2 = 24 bytes.
    if ((uint64_t(startIndex) + VerticesOf(type, primitiveCount)) * indexBytes > desc.Size)
        return D3DERR_INVALIDCALL;
    return D3D_OK;
}

HRESULT RecordingDevice9::DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* vertices, UINT stride)
{
    Record("DrawPrimitiveUP", {type, primitiveCount, stride});
    if (vertices == nullptr || primitiveCount == 0 || stride == 0 || m_Declaration == nullptr)
        return D3DERR_INVALIDCALL;
    // Drawing from memory unbinds stream 0, as the runtime does.
    Rebind<IDirect3DVertexBuffer9>(m_Stream, nullptr);
    return D3D_OK;
}

HRESULT RecordingDevice9::DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT minIndex, UINT vertexCount, UINT primitiveCount,
                                                 const void* indices, D3DFORMAT indexFormat, const void* vertices, UINT stride)
{
    Record("DrawIndexedPrimitiveUP", {type, minIndex, vertexCount, primitiveCount, indexFormat, stride});
    if (indices == nullptr || vertices == nullptr || primitiveCount == 0 || stride == 0 || m_Declaration == nullptr)
        return D3DERR_INVALIDCALL;
    // Both bindings are lost, so SetStreamSource and SetIndices have to be called again before the
    // next DrawIndexedPrimitive. A refused call keeps them.
    Rebind<IDirect3DVertexBuffer9>(m_Stream, nullptr);
    Rebind<IDirect3DIndexBuffer9>(m_Indices, nullptr);
    return D3D_OK;
}

HRESULT RecordingDevice9::CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements, IDirect3DVertexDeclaration9** declaration)
{
    int count = 0;
    // Counts up to the end marker, whose stream is 0xFF. The cap at 64 stops the loop on a list
    // without one; a count that reaches it is refused below, so at most 63 elements are accepted.
    while (elements != nullptr && elements[count].Stream != 0xFF && count < 64)
        ++count;
    Record("CreateVertexDeclaration", {count});
    if (HRESULT hr = Injected("CreateVertexDeclaration"); hr != D3D_OK)
        return hr;
    if (elements == nullptr || declaration == nullptr || count >= 64)
        return D3DERR_INVALIDCALL;
    // Stores a copy without the end marker, which stays readable after the declaration object is
    // released.
    m_DeclarationElements.emplace_back(elements, elements + count);
    *declaration = new RecordingPlainObject9<IDirect3DVertexDeclaration9>(this);
    // Declarations and shaders take no video memory, so they are counted as managed without a
    // Reserve. They do not block a Reset, but they keep a released device in memory.
    ++m_LiveCount[D3DPOOL_MANAGED];
    return D3D_OK;
}

HRESULT RecordingDevice9::SetVertexDeclaration(IDirect3DVertexDeclaration9* declaration)
{
    Record("SetVertexDeclaration", {NonNull(declaration)});
    Rebind(m_Declaration, declaration);
    return D3D_OK;
}

namespace
{
// The shader stream up to its end token when the disassembler reads it (the runtime also refuses
// streams it cannot parse); empty otherwise. The stream is read up to its end token only.
std::vector<DWORD> RecordingShaderStream(const DWORD* function, bool pixel)
{
    // The high word of the first token tells the two shader kinds apart, so a pixel shader given
    // to CreateVertexShader yields an empty stream and is refused.
    if (function == nullptr || (function[0] >> 16) != (pixel ? 0xFFFFu : 0xFFFEu))
        return {};
    // The limit is 65536 tokens. A measured length of 0 produces an empty vector, which callers
    // treat as an unreadable shader.
    const size_t count = MeasureD3D9ShaderTokens(function, 1u << 16);
    return std::vector<DWORD>(function, function + count);
}
} // namespace

HRESULT RecordingDevice9::CreateVertexShader(const DWORD* function, IDirect3DVertexShader9** shader)
{
    std::vector<DWORD> tokens = RecordingShaderStream(function, false);
    Record("CreateVertexShader", {int64_t(tokens.size())});
    if (HRESULT hr = Injected("CreateVertexShader"); hr != D3D_OK)
        return hr;
    if (shader == nullptr || tokens.empty())
        return D3DERR_INVALIDCALL;
    const int major = int((tokens[0] >> 8) & 0xFF);
    // Rebuilds the version with the vertex marker and compares it as one number, major before
    // minor. A 3.0 shader (0xFFFE0300) exceeds a 2.0 adapter (0xFFFE0200) and is refused, while
    // older versions pass.
    if (DWORD(0xFFFE0000u | (tokens[0] & 0xFFFF)) > m_Adapter.caps.VertexShaderVersion)
        return D3DERR_INVALIDCALL;
    (void)major;
    // The list keeps a copy before the tokens are moved into the shader object, so the stream can
    // still be read after the shader is released. Refused shaders are not added.
    m_VertexShaderTokens.push_back(tokens);
    *shader = new RecordingShader9<IDirect3DVertexShader9>(this, std::move(tokens));
    ++m_LiveCount[D3DPOOL_MANAGED];
    return D3D_OK;
}

HRESULT RecordingDevice9::CreatePixelShader(const DWORD* function, IDirect3DPixelShader9** shader)
{
    std::vector<DWORD> tokens = RecordingShaderStream(function, true);
    Record("CreatePixelShader", {int64_t(tokens.size())});
    if (HRESULT hr = Injected("CreatePixelShader"); hr != D3D_OK)
        return hr;
    if (shader == nullptr || tokens.empty())
        return D3DERR_INVALIDCALL;
    // The same comparison as for vertex shaders, with the pixel marker 0xFFFF and the adapter's
    // pixel shader version.
    if (DWORD(0xFFFF0000u | (tokens[0] & 0xFFFF)) > m_Adapter.caps.PixelShaderVersion)
        return D3DERR_INVALIDCALL;
    m_PixelShaderTokens.push_back(tokens);
    *shader = new RecordingShader9<IDirect3DPixelShader9>(this, std::move(tokens));
    ++m_LiveCount[D3DPOOL_MANAGED];
    return D3D_OK;
}

namespace
{
// Copies four-component constants into a register table; a range past the registers the shader
// model has (limit) is refused, also when start plus count would wrap.
template <class T, size_t N>
HRESULT StoreConstants(T (&table)[N][4], UINT start, const T* data, UINT count, UINT limit)
{
    static_assert(N >= 16);
    // Subtracting start from the limit cannot wrap once start is known to be within it, while
    // adding start and count could. With a limit of 256 and start 250, 6 registers fit and 7 are
    // refused. A refused call writes nothing.
    if (data == nullptr || limit > N || start > limit || count > limit - start)
        return D3DERR_INVALIDCALL;
    std::memcpy(table[start], data, sizeof(T) * 4 * count);
    return D3D_OK;
}
}

// Tries both shader kinds by dynamic cast, so null and foreign objects give null instead of a bad
// access. The result points into the shader and is valid only while the shader lives.
const std::vector<DWORD>* RecordingDevice9::GetShaderTokens(IUnknown* shader)
{
    if (auto* vs = dynamic_cast<RecordingShader9<IDirect3DVertexShader9>*>(shader))
        return &vs->GetTokens();
    if (auto* ps = dynamic_cast<RecordingShader9<IDirect3DPixelShader9>*>(shader))
        return &ps->GetTokens();
    return nullptr;
}

HRESULT RecordingDevice9::SetVertexShader(IDirect3DVertexShader9* shader)
{
    Record("SetVertexShader", {NonNull(shader)});
    Rebind(m_VertexShader, shader);
    return D3D_OK;
}

HRESULT RecordingDevice9::SetVertexShaderConstantF(UINT startRegister, const float* data, UINT vector4fCount)
{
    Record("SetVertexShaderConstantF", {startRegister, vector4fCount});
    return StoreConstants(m_VertexConstants, startRegister, data, vector4fCount, 256);
}

HRESULT RecordingDevice9::SetVertexShaderConstantI(UINT startRegister, const int* data, UINT vector4iCount)
{
    Record("SetVertexShaderConstantI", {startRegister, vector4iCount});
    return StoreConstants(m_VertexConstantsI, startRegister, data, vector4iCount, 16);
}

HRESULT RecordingDevice9::SetPixelShader(IDirect3DPixelShader9* shader)
{
    Record("SetPixelShader", {NonNull(shader)});
    Rebind(m_PixelShader, shader);
    return D3D_OK;
}

HRESULT RecordingDevice9::SetPixelShaderConstantF(UINT startRegister, const float* data, UINT vector4fCount)
{
    Record("SetPixelShaderConstantF", {startRegister, vector4fCount});
    // The table has 256 rows like the vertex one, but only registers 0 to 223 can be written, the
    // float constant count of pixel shader 3.0. The others keep their initial zeros.
    return StoreConstants(m_PixelConstants, startRegister, data, vector4fCount, 224);
}

HRESULT RecordingDevice9::SetStreamSource(UINT stream, IDirect3DVertexBuffer9* buffer, UINT offset, UINT stride)
{
    Record("SetStreamSource", {stream, NonNull(buffer), offset, stride});
    // Only stream 0 is modeled. The buffer and stride stored here are what DrawPrimitive checks
    // its vertex range against.
    if (stream != 0)
        return D3DERR_INVALIDCALL;
    Rebind(m_Stream, buffer);
    m_StreamStride = stride;
    return D3D_OK;
}

HRESULT RecordingDevice9::SetIndices(IDirect3DIndexBuffer9* indices)
{
    Record("SetIndices", {NonNull(indices)});
    Rebind(m_Indices, indices);
    return D3D_OK;
}

HRESULT RecordingDevice9::CreateQuery(D3DQUERYTYPE type, IDirect3DQuery9** query)
{
    Record("CreateQuery", {type});
    if (HRESULT hr = Injected("CreateQuery"); hr != D3D_OK)
        return hr;
    // Event queries are the one supported kind. A null result pointer, the usual way to ask
    // whether a type is supported, also answers not available.
    if (query == nullptr || type != D3DQUERYTYPE_EVENT)
        return D3DERR_NOTAVAILABLE;
    // Reserving 0 bytes counts the query as a live default-pool resource, so an unreleased query
    // makes Reset refuse. The result can be ignored because adding nothing does not exceed the
    // budget unless a test lowered it below the bytes in use.
    Reserve(D3DPOOL_DEFAULT, 0);
    *query = new RecordingQuery9(this);
    return D3D_OK;
}
