/*
 * Gives Direct3D 9 surfaces, textures, volumes, buffers and queries plain zero-filled heap memory
 * in place of video memory. A lock call first records its arguments on the device, then returns
 * any failure the device injects, and only then validates, so a refused call still shows in the
 * record. Textures build one RecordingSurface9 per mip level and forward their locks to that
 * level's RecordingImage9, which checks the rectangle and computes the pointer. A level or buffer
 * holds one lock at a time: a second lock, or an unlock without a lock, returns
 * D3DERR_INVALIDCALL.
 */
#include "Platform/Direct3D9/D3D9RecordingResources.h"

#include <algorithm>
#include <cstring>

// Halves the dimensions together, rounding down and stopping each at 1, until all are 1. The
// largest one therefore decides: 256x64x1 gives 9 levels, 5x3x1 goes 5x3, 2x1, 1x1 and gives 3. A
// zero dimension counts as 1.
UINT FullMipChainLength(UINT width, UINT height, UINT depth)
{
    UINT levels = 1;
    while (width > 1 || height > 1 || depth > 1)
    {
        width = std::max(width / 2, 1u);
        height = std::max(height / 2, 1u);
        depth = std::max(depth / 2, 1u);
        ++levels;
    }
    return levels;
}

// Replaces the description and the memory, but leaves the lockable and locked flags as they are.
void RecordingImage9::Allocate(const D3DSURFACE_DESC& d)
{
    desc = d;
    pitch = D3DFormatRowBytes(d.Format, int(d.Width));
    rows = D3DFormatRowCount(d.Format, int(d.Height));
    // The size may be 0, while the allocation below has at least one byte, so that bits is never
    // null. Lock refuses an image of size 0.
    size = size_t(pitch) * size_t(rows);
    // Exactly the image's bytes, so that a write past them shows under the address sanitizer.
    bits.reset(new uint8_t[std::max<size_t>(size, 1)]);
    std::memset(bits.get(), 0, std::max<size_t>(size, 1));
}

// Returns the address of the rectangle's first byte inside the image. The flags have no effect
// here, and a refused call leaves the locked state unchanged.
HRESULT RecordingImage9::Lock(D3DLOCKED_RECT* out, const RECT* rect, DWORD)
{
    if (out == nullptr || !lockable || locked || size == 0)
        return D3DERR_INVALIDCALL;
    LONG left = 0, top = 0;
    if (rect != nullptr)
    {
        // Rectangles are half-open, so right and bottom may equal the image size, while empty or
        // inverted ones are refused. These bounds keep the offsets computed below inside the
        // allocation.
        if (rect->left < 0 || rect->top < 0 || rect->left >= rect->right || rect->top >= rect->bottom || rect->right > LONG(desc.Width) ||
            rect->bottom > LONG(desc.Height))
            return D3DERR_INVALIDCALL;
        if (IsD3DBlockFormat(desc.Format))
        {
            // An edge must lie on a multiple of 4 or on the image's own border. The second case
            // lets a 2x2 mip level be locked with the rectangle 0, 0, 2, 2, although it is smaller
            // than a block.
            auto onEdge = [](LONG v, UINT limit) { return v % 4 == 0 || v == LONG(limit); };
            if (!onEdge(rect->left, desc.Width) || !onEdge(rect->top, desc.Height) || !onEdge(rect->right, desc.Width) ||
                !onEdge(rect->bottom, desc.Height))
                return D3DERR_INVALIDCALL;
            left = rect->left / 4;
            top = rect->top / 4;
            // Here left and top count 4x4 blocks, of 8 bytes in DXT1 and 16 bytes in the other
            // block formats. In DXT1 a rectangle at x 8, y 4 becomes block column 2, row 1, which
            // is one pitch plus 16 bytes.
            out->pBits = bits.get() + size_t(top) * pitch + size_t(left) * (desc.Format == D3DFMT_DXT1 ? 8 : 16);
        }
        else
        {
            left = rect->left;
            top = rect->top;
            // With 32 bits per pixel, a rectangle at x 3, y 2 starts at two pitches plus 12 bytes.
            out->pBits = bits.get() + size_t(top) * pitch + size_t(left) * (D3DFormatBitsPerPixel(desc.Format) / 8);
        }
    }
    else
    {
        out->pBits = bits.get();
    }
    // The pitch is that of the whole image even for a partial lock, so the caller steps from row
    // to row of the full surface.
    out->Pitch = pitch;
    locked = true;
    return D3D_OK;
}

HRESULT RecordingImage9::Unlock()
{
    if (!locked)
        return D3DERR_INVALIDCALL;
    locked = false;
    return D3D_OK;
}

// A surface of its own passes its byte count to the base class, which gives it back to the device
// at the last release. A texture level passes 0, since its texture accounts for the whole chain.
// The cast on the first factor makes the product 64 bits wide.
RecordingSurface9::RecordingSurface9(RecordingDevice9* device, const D3DSURFACE_DESC& desc, bool lockable, IUnknown* container)
    : RecordingObject9<IDirect3DSurface9>(device, desc.Pool, container == nullptr ? int64_t(D3DFormatRowBytes(desc.Format, int(desc.Width))) *
                                                                                        D3DFormatRowCount(desc.Format, int(desc.Height))
                                                                                  : 0,
                                          container)
{
    m_Image.Allocate(desc);
    m_Image.lockable = lockable;
}

HRESULT RecordingSurface9::GetDesc(D3DSURFACE_DESC* desc)
{
    if (desc == nullptr)
        return D3DERR_INVALIDCALL;
    *desc = m_Image.desc;
    return D3D_OK;
}

// A surface without a device skips both recording and injection. A null rectangle is recorded as
// four times -1, which tells it apart from a rectangle that covers the image.
HRESULT RecordingSurface9::LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags)
{
    if (m_Device != nullptr)
    {
        m_Device->Record("Surface::LockRect", {rect != nullptr ? rect->left : -1, rect != nullptr ? rect->top : -1,
                                               rect != nullptr ? rect->right : -1, rect != nullptr ? rect->bottom : -1, flags});
        if (HRESULT hr = m_Device->Injected("Surface::LockRect"); hr != D3D_OK)
            return hr;
    }
    return m_Image.Lock(locked, rect, flags);
}

// Leaves no entry in the device's record, unlike the texture's UnlockRect.
HRESULT RecordingSurface9::UnlockRect()
{
    return m_Image.Unlock();
}

// Converts the color to one pixel of the surface's format and repeats it over the whole memory,
// whether or not the surface is lockable or locked.
void RecordingSurface9::Fill(DWORD argb)
{
    const uint32_t a = argb >> 24, r = (argb >> 16) & 0xFF, g = (argb >> 8) & 0xFF, b = argb & 0xFF;
    uint32_t value = 0;
    int bytes = 0;
    switch (m_Image.desc.Format)
    {
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
        // An ARGB color already has this layout. The X8 format gets the alpha byte too, in its
        // unused bits.
        value = argb;
        bytes = 4;
        break;
    case D3DFMT_R5G6B5:
        // Keeps the top 5, 6 and 5 bits: 0xFFFF8000 has r 255, g 128, b 0 and becomes 0xF800 +
        // 0x0400 = 0xFC00.
        value = ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3);
        bytes = 2;
        break;
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5:
        // The single alpha bit is set from alpha 128 upwards.
        value = ((a >> 7) << 15) | ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3);
        bytes = 2;
        break;
    case D3DFMT_A4R4G4B4:
        value = ((a >> 4) << 12) | ((r >> 4) << 8) | ((g >> 4) << 4) | (b >> 4);
        bytes = 2;
        break;
    default:
        return;
    }
    uint8_t pixel[4];
    // Splits the value lowest byte first, the order in which Direct3D stores pixels, so the result
    // does not depend on the host's byte order. A 16-bit format uses just the first two bytes.
    for (int i = 0; i < 4; ++i)
        pixel[i] = uint8_t(value >> (8 * i));
    for (size_t offset = 0; offset + size_t(bytes) <= m_Image.size; offset += size_t(bytes))
        std::memcpy(m_Image.bits.get() + offset, pixel, size_t(bytes));
}

namespace
{
// Render targets and depth buffers cannot be locked in any pool. Other textures can, except those
// in the default pool without dynamic usage.
bool IsLockableTexture(D3DPOOL pool, DWORD usage)
{
    if (usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL))
        return false;
    return pool != D3DPOOL_DEFAULT || (usage & D3DUSAGE_DYNAMIC) != 0;
}

D3DSURFACE_DESC LevelDesc(D3DFORMAT format, D3DRESOURCETYPE type, DWORD usage, D3DPOOL pool, UINT width, UINT height)
{
    D3DSURFACE_DESC desc;
    desc.Format = format;
    desc.Type = type;
    desc.Usage = usage;
    desc.Pool = pool;
    desc.Width = width;
    desc.Height = height;
    return desc;
}
}

// The byte count is the caller's figure for the whole chain. The levels get this texture as their
// container, so references taken on a level count on the texture.
RecordingTexture9::RecordingTexture9(RecordingDevice9* device, UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
                                     D3DPOOL pool, int64_t bytes)
    : RecordingObject9<IDirect3DTexture9>(device, pool, bytes, nullptr)
{
    for (UINT i = 0; i < levels; ++i)
    {
        m_Levels.push_back(new RecordingSurface9(device, LevelDesc(format, D3DRTYPE_SURFACE, usage, pool, width, height),
                                                 IsLockableTexture(pool, usage), this));
        // Each dimension stops at 1 on its own: 8x2 goes to 4x1, 2x1 and 1x1.
        width = std::max(width / 2, 1u);
        height = std::max(height / 2, 1u);
    }
}

// Levels are deleted directly, because their Release would go to this texture, which is already
// being destroyed.
RecordingTexture9::~RecordingTexture9()
{
    for (RecordingSurface9* level : m_Levels)
        level->Destroy();
}

HRESULT RecordingTexture9::GetLevelDesc(UINT level, D3DSURFACE_DESC* desc)
{
    if (level >= m_Levels.size())
        return D3DERR_INVALIDCALL;
    return m_Levels[level]->GetDesc(desc);
}

// The AddRef on the level lands on the texture, so a caller holding just the surface keeps the
// whole texture alive, and releasing the surface drops that texture reference.
HRESULT RecordingTexture9::GetSurfaceLevel(UINT level, IDirect3DSurface9** surface)
{
    if (surface == nullptr || level >= m_Levels.size())
        return D3DERR_INVALIDCALL;
    m_Levels[level]->AddRef();
    *surface = m_Levels[level];
    return D3D_OK;
}

// Locks the level's image rather than calling the surface's LockRect, so that one call makes one
// record entry and meets one injection point. The level index is checked afterwards, so an index
// out of range is recorded too.
HRESULT RecordingTexture9::LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags)
{
    m_Device->Record("Texture::LockRect", {level, rect != nullptr ? rect->left : -1, rect != nullptr ? rect->top : -1,
                                           rect != nullptr ? rect->right : -1, rect != nullptr ? rect->bottom : -1, flags});
    if (HRESULT hr = m_Device->Injected("Texture::LockRect"); hr != D3D_OK)
        return hr;
    if (level >= m_Levels.size())
        return D3DERR_INVALIDCALL;
    return m_Levels[level]->Image().Lock(locked, rect, flags);
}

HRESULT RecordingTexture9::UnlockRect(UINT level)
{
    m_Device->Record("Texture::UnlockRect", {level});
    if (level >= m_Levels.size())
        return D3DERR_INVALIDCALL;
    return m_Levels[level]->Image().Unlock();
}

// Builds the same number of square levels for each of the six faces, so one face can answer
// questions about the size of a level.
RecordingCubeTexture9::RecordingCubeTexture9(RecordingDevice9* device, UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                             int64_t bytes)
    : RecordingObject9<IDirect3DCubeTexture9>(device, pool, bytes, nullptr)
{
    for (auto& face : m_Faces)
    {
        UINT size = edge;
        for (UINT i = 0; i < levels; ++i)
        {
            face.push_back(new RecordingSurface9(device, LevelDesc(format, D3DRTYPE_SURFACE, usage, pool, size, size),
                                                 IsLockableTexture(pool, usage), this));
            size = std::max(size / 2, 1u);
        }
    }
}

RecordingCubeTexture9::~RecordingCubeTexture9()
{
    for (auto& face : m_Faces)
        for (RecordingSurface9* level : face)
            level->Destroy();
}

// Returns null for a face or level out of range. The face is tested first, because it indexes the
// array whose size the level is compared with.
RecordingSurface9* RecordingCubeTexture9::Level(D3DCUBEMAP_FACES face, UINT level) const
{
    if (int(face) < 0 || int(face) >= 6 || level >= m_Faces[face].size())
        return nullptr;
    return m_Faces[face][level];
}

// All faces have the same sizes, so the positive X face stands for the others.
HRESULT RecordingCubeTexture9::GetLevelDesc(UINT level, D3DSURFACE_DESC* desc)
{
    RecordingSurface9* surface = Level(D3DCUBEMAP_FACE_POSITIVE_X, level);
    return surface != nullptr ? surface->GetDesc(desc) : D3DERR_INVALIDCALL;
}

HRESULT RecordingCubeTexture9::GetCubeMapSurface(D3DCUBEMAP_FACES face, UINT level, IDirect3DSurface9** out)
{
    RecordingSurface9* surface = Level(face, level);
    if (surface == nullptr || out == nullptr)
        return D3DERR_INVALIDCALL;
    // Counts on the cube texture, which is the level's container.
    surface->AddRef();
    *out = surface;
    return D3D_OK;
}

// The record holds the face, level and flags but not the rectangle, which is still checked by the
// image's Lock.
HRESULT RecordingCubeTexture9::LockRect(D3DCUBEMAP_FACES face, UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags)
{
    m_Device->Record("CubeTexture::LockRect", {face, level, flags});
    if (HRESULT hr = m_Device->Injected("CubeTexture::LockRect"); hr != D3D_OK)
        return hr;
    RecordingSurface9* surface = Level(face, level);
    return surface != nullptr ? surface->Image().Lock(locked, rect, flags) : D3DERR_INVALIDCALL;
}

HRESULT RecordingCubeTexture9::UnlockRect(D3DCUBEMAP_FACES face, UINT level)
{
    RecordingSurface9* surface = Level(face, level);
    return surface != nullptr ? surface->Image().Unlock() : D3DERR_INVALIDCALL;
}

// Volume levels are plain structures inside the vector, not COM objects as in the other textures,
// so each one carries its own memory and locked flag.
RecordingVolumeTexture9::RecordingVolumeTexture9(RecordingDevice9* device, UINT width, UINT height, UINT depth, UINT levels, DWORD usage,
                                                 D3DFORMAT format, D3DPOOL pool, int64_t bytes)
    : RecordingObject9<IDirect3DVolumeTexture9>(device, pool, bytes, nullptr)
{
    for (UINT i = 0; i < levels; ++i)
    {
        Level level;
        level.desc.Format = format;
        level.desc.Usage = usage;
        level.desc.Pool = pool;
        level.desc.Width = width;
        level.desc.Height = height;
        level.desc.Depth = depth;
        level.rowPitch = D3DFormatRowBytes(format, int(width));
        level.slicePitch = level.rowPitch * D3DFormatRowCount(format, int(height));
        // The cast comes before the multiplication by the depth, so the product is computed in
        // size_t.
        const size_t bytesOfLevel = std::max<size_t>(size_t(level.slicePitch) * depth, 1);
        level.bits.reset(new uint8_t[bytesOfLevel]);
        std::memset(level.bits.get(), 0, bytesOfLevel);
        // Must be moved, since a level owns its memory through a unique_ptr and cannot be copied.
        m_Levels.push_back(std::move(level));
        width = std::max(width / 2, 1u);
        height = std::max(height / 2, 1u);
        depth = std::max(depth / 2, 1u);
    }
}

HRESULT RecordingVolumeTexture9::GetLevelDesc(UINT level, D3DVOLUME_DESC* desc)
{
    if (desc == nullptr || level >= m_Levels.size())
        return D3DERR_INVALIDCALL;
    *desc = m_Levels[level].desc;
    return D3D_OK;
}

// Locks whole levels only: a call with a box is refused, even if the box covers the level. The
// flags are recorded and otherwise unused.
HRESULT RecordingVolumeTexture9::LockBox(UINT level, D3DLOCKED_BOX* locked, const D3DBOX* box, DWORD flags)
{
    m_Device->Record("VolumeTexture::LockBox", {level, flags});
    if (HRESULT hr = m_Device->Injected("VolumeTexture::LockBox"); hr != D3D_OK)
        return hr;
    if (locked == nullptr || level >= m_Levels.size() || box != nullptr || m_Levels[level].locked)
        return D3DERR_INVALIDCALL;
    Level& l = m_Levels[level];
    locked->RowPitch = l.rowPitch;
    locked->SlicePitch = l.slicePitch;
    locked->pBits = l.bits.get();
    l.locked = true;
    return D3D_OK;
}

HRESULT RecordingVolumeTexture9::UnlockBox(UINT level)
{
    if (level >= m_Levels.size() || !m_Levels[level].locked)
        return D3DERR_INVALIDCALL;
    m_Levels[level].locked = false;
    return D3D_OK;
}

// The length also goes to the base class as the byte count returned to the device at the last
// release.
template <class Interface>
RecordingBuffer9<Interface>::RecordingBuffer9(RecordingDevice9* device, D3DRESOURCETYPE type, UINT length, DWORD usage, D3DFORMAT format,
                                              D3DPOOL pool)
    : RecordingObject9<Interface>(device, pool, length, nullptr)
{
    m_Desc.Format = format;
    m_Desc.Type = type;
    m_Desc.Usage = usage;
    m_Desc.Pool = pool;
    m_Desc.Size = length;
    m_Bits.reset(new uint8_t[std::max<size_t>(length, 1)]);
    std::memset(m_Bits.get(), 0, std::max<size_t>(length, 1));
}

template <class Interface>
HRESULT RecordingBuffer9<Interface>::GetDesc(D3DBUFFER_DESC* desc)
{
    if (desc == nullptr)
        return D3DERR_INVALIDCALL;
    *desc = m_Desc;
    return D3D_OK;
}

// Vertex and index buffers share this code and differ in the name under which the call is recorded
// and failures are injected.
template <class Interface>
HRESULT RecordingBuffer9<Interface>::Lock(UINT offset, UINT size, void** data, DWORD flags)
{
    const bool vertex = m_Desc.Type == D3DRTYPE_VERTEXBUFFER;
    const char* name = vertex ? "VertexBuffer::Lock" : "IndexBuffer::Lock";
    this->m_Device->Record(name, {offset, size, flags});
    if (HRESULT hr = this->m_Device->Injected(name); hr != D3D_OK)
        return hr;
    if (data == nullptr || m_Locked)
        return D3DERR_INVALIDCALL;
    // A size of 0 sets no end, so just the offset is checked. An offset equal to the buffer size
    // passes and gives a pointer one past the last byte.
    if (size == 0)
    {
        if (offset > m_Desc.Size)
            return D3DERR_INVALIDCALL;
    }
    else if (uint64_t(offset) + size > m_Desc.Size)
    {
        // The sum above is taken in 64 bits. In 32 bits, offset 0xFFFFFFFF plus size 2 would wrap
        // to 1 and pass.
        return D3DERR_INVALIDCALL;
    }
    // Discard and no-overwrite are for dynamic buffers only.
    if ((flags & (D3DLOCK_DISCARD | D3DLOCK_NOOVERWRITE)) != 0 && (m_Desc.Usage & D3DUSAGE_DYNAMIC) == 0)
        return D3DERR_INVALIDCALL;
    *data = m_Bits.get() + offset;
    m_Locked = true;
    return D3D_OK;
}

template <class Interface>
HRESULT RecordingBuffer9<Interface>::Unlock()
{
    this->m_Device->Record(m_Desc.Type == D3DRTYPE_VERTEXBUFFER ? "VertexBuffer::Unlock" : "IndexBuffer::Unlock", {});
    if (!m_Locked)
        return D3DERR_INVALIDCALL;
    m_Locked = false;
    return D3D_OK;
}

// The member templates are defined in this source file, so other sources can link just the kinds
// instantiated here.
template class RecordingBuffer9<IDirect3DVertexBuffer9>;
template class RecordingBuffer9<IDirect3DIndexBuffer9>;

// Starts a new wait: the poll count returns to 0 even if an earlier result was never fetched. An
// injected failure leaves the former state alone.
HRESULT RecordingQuery9::Issue(DWORD flags)
{
    m_Device->Record("Query::Issue", {flags});
    if (HRESULT hr = m_Device->Injected("Query::Issue"); hr != D3D_OK)
        return hr;
    m_Issued = true;
    m_Polls = 0;
    return D3D_OK;
}

// Reports the query as pending until the device's latency in polls has passed. With a latency of
// 2, the first two calls after Issue return S_FALSE and the third and later ones S_OK. The
// caller's data buffer is not written.
HRESULT RecordingQuery9::GetData(void*, DWORD, DWORD flags)
{
    m_Device->Record("Query::GetData", {flags});
    if (!m_Issued)
        return D3DERR_INVALIDCALL;
    return m_Polls++ >= m_Device->GetQueryLatency() ? HRESULT(S_OK) : HRESULT(S_FALSE);
}
