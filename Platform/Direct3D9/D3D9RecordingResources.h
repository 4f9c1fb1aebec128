/*
 * Declares resource classes that implement Direct3D 9 interfaces over ordinary memory for a
 * recording device. They derive from RecordingObject9, which counts references and returns a
 * resource's byte count to the device when the last one goes. Texture levels are surfaces with a
 * container: their AddRef and Release pass to the texture, which owns them and deletes them in its
 * own destructor. RecordingImage9 holds the pixels and lock state of a surface, and textures reach
 * it directly through Image().
 */
#pragma once
// The recording runtime's resources: reference counting with the device's accounting, and
// memory behind every surface, volume and buffer. Internal to the recording runtime.

#include <memory>
#include <vector>

#include "Platform/Direct3D9/D3D9Recording.h"

// Reference counting shared by the resources. The device lives on until its last resource is
// released; the resources inside a container (texture levels) count on the container.
template <class Interface>
class RecordingObject9 : public Interface
{
public:
    // A new object has one reference, owned by its creator. The byte count is not reserved here,
    // just kept for the Unreserve at the end.
    RecordingObject9(RecordingDevice9* device, D3DPOOL pool, int64_t bytes, IUnknown* container)
        : m_Device(device), m_Pool(pool), m_Bytes(bytes), m_Container(container)
    {
    }
    // Answers no interface, not even IUnknown, and clears the caller's pointer as COM demands for
    // a failed query.
    HRESULT QueryInterface(REFIID, void** object) override
    {
        if (object != nullptr)
            *object = nullptr;
        return E_NOINTERFACE;
    }
    // For a texture level this returns the texture's count, and the level's own counter stays at
    // 1.
    ULONG AddRef() override { return m_Container != nullptr ? m_Container->AddRef() : ++m_References; }
    // The last release deletes the object. A level never deletes itself here, because it passes
    // the call to its container.
    ULONG Release() override
    {
        if (m_Container != nullptr)
            return m_Container->Release();
        ULONG left = --m_References;
        if (left == 0)
        {
            // Copied to locals because the members are gone after the delete. The device is told
            // last, once the resource no longer needs it.
            RecordingDevice9* device = m_Device;
            const D3DPOOL pool = m_Pool;
            const int64_t bytes = m_Bytes;
            delete this;
            if (device != nullptr)
                device->Unreserve(pool, bytes);
        }
        return left;
    }
    // Carries no override, because an interface such as IDirect3DQuery9 has no GetPool to
    // override.
    D3DPOOL GetPool() { return m_Pool; }
    RecordingDevice9* GetDevice() const { return m_Device; }

protected:
    // Protected, so that outside code ends an object through Release and the byte count goes back
    // to the device.
    virtual ~RecordingObject9() = default;

    RecordingDevice9* m_Device;
    D3DPOOL m_Pool;
    int64_t m_Bytes;
    // Not counted as a reference: a level that held one on its texture would keep the texture's
    // count from reaching zero.
    IUnknown* m_Container;
    ULONG m_References = 1;
};

// Memory of one two-dimensional image, rows packed at the format's row size.
struct RecordingImage9
{
    D3DSURFACE_DESC desc;
    int pitch = 0;
    int rows = 0;
    // Equals pitch times rows. At 0 the image refuses locks.
    size_t size = 0;
    std::unique_ptr<uint8_t[]> bits;
    // Checked on locking; Fill and direct reads of bits ignore it.
    bool lockable = true;
    bool locked = false;

    void Allocate(const D3DSURFACE_DESC& d);
    // Locks the rectangle (null: all); refuses rectangles outside the image or, for block
    // formats, not on block edges.
    HRESULT Lock(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags);
    // Fails unless the image is locked, so locks and unlocks must come in pairs.
    HRESULT Unlock();
};

class RecordingSurface9 : public RecordingObject9<IDirect3DSurface9>
{
public:
    RecordingSurface9(RecordingDevice9* device, const D3DSURFACE_DESC& desc, bool lockable, IUnknown* container);

    D3DPOOL GetPool() override { return m_Pool; }
    HRESULT GetDesc(D3DSURFACE_DESC* desc) override;
    HRESULT LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) override;
    HRESULT UnlockRect() override;

    // Direct access to the memory and lock state, with no recording or injected failures. Textures
    // use it after they have recorded the call under their own name.
    RecordingImage9& Image() { return m_Image; }
    // Fills the whole surface with an ARGB color in its format (formats without a color layout
    // are left as they are).
    void Fill(DWORD argb);
    bool IsTextureLevel() const { return m_Container != nullptr; }
    // Destroys a level surface (its container owns it).
    void Destroy() { delete this; }

private:
    RecordingImage9 m_Image;
};

class RecordingTexture9 : public RecordingObject9<IDirect3DTexture9>
{
public:
    RecordingTexture9(RecordingDevice9* device, UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                      int64_t bytes);

    D3DPOOL GetPool() override { return m_Pool; }
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_TEXTURE; }
    DWORD GetLevelCount() override { return DWORD(m_Levels.size()); }
    HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) override;
    HRESULT GetSurfaceLevel(UINT level, IDirect3DSurface9** surface) override;
    HRESULT LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) override;
    HRESULT UnlockRect(UINT level) override;

private:
    ~RecordingTexture9() override;
    // Owned raw pointers, one per mip level from the largest down. They cannot be smart pointers
    // that call Release, since that would count on this texture.
    std::vector<RecordingSurface9*> m_Levels;
};

class RecordingCubeTexture9 : public RecordingObject9<IDirect3DCubeTexture9>
{
public:
    RecordingCubeTexture9(RecordingDevice9* device, UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool, int64_t bytes);

    D3DPOOL GetPool() override { return m_Pool; }
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_CUBETEXTURE; }
    // Any face would do, as the constructor gives all six the same number of levels.
    DWORD GetLevelCount() override { return DWORD(m_Faces[0].size()); }
    HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) override;
    HRESULT GetCubeMapSurface(D3DCUBEMAP_FACES face, UINT level, IDirect3DSurface9** surface) override;
    HRESULT LockRect(D3DCUBEMAP_FACES face, UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) override;
    HRESULT UnlockRect(D3DCUBEMAP_FACES face, UINT level) override;

private:
    ~RecordingCubeTexture9() override;
    RecordingSurface9* Level(D3DCUBEMAP_FACES face, UINT level) const;
    // Indexed by the D3DCUBEMAP_FACES value, then by mip level.
    std::vector<RecordingSurface9*> m_Faces[6];
};

class RecordingVolumeTexture9 : public RecordingObject9<IDirect3DVolumeTexture9>
{
public:
    RecordingVolumeTexture9(RecordingDevice9* device, UINT width, UINT height, UINT depth, UINT levels, DWORD usage, D3DFORMAT format,
                            D3DPOOL pool, int64_t bytes);

    D3DPOOL GetPool() override { return m_Pool; }
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_VOLUMETEXTURE; }
    DWORD GetLevelCount() override { return DWORD(m_Levels.size()); }
    HRESULT GetLevelDesc(UINT level, D3DVOLUME_DESC* desc) override;
    HRESULT LockBox(UINT level, D3DLOCKED_BOX* locked, const D3DBOX* box, DWORD flags) override;
    HRESULT UnlockBox(UINT level) override;

private:
    // One mip level of the volume, with its slices stored one after the other, slicePitch bytes
    // apart.
    struct Level
    {
        D3DVOLUME_DESC desc;
        int rowPitch = 0, slicePitch = 0;
        std::unique_ptr<uint8_t[]> bits;
        bool locked = false;
    };
    std::vector<Level> m_Levels;
};

template <class Interface>
class RecordingBuffer9 : public RecordingObject9<Interface>
{
public:
    RecordingBuffer9(RecordingDevice9* device, D3DRESOURCETYPE type, UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool);

    D3DPOOL GetPool() override { return this->m_Pool; }
    HRESULT GetDesc(D3DBUFFER_DESC* desc) override;
    HRESULT Lock(UINT offset, UINT size, void** data, DWORD flags) override;
    HRESULT Unlock() override;
    // Reads the contents without a lock, and works while the buffer is locked too. The pointer is
    // valid for as long as the buffer lives.
    const uint8_t* Bytes() const { return m_Bits.get(); }
    UINT Length() const { return m_Desc.Size; }

private:
    D3DBUFFER_DESC m_Desc;
    std::unique_ptr<uint8_t[]> m_Bits;
    bool m_Locked = false;
};
typedef RecordingBuffer9<IDirect3DVertexBuffer9> RecordingVertexBuffer9;
typedef RecordingBuffer9<IDirect3DIndexBuffer9> RecordingIndexBuffer9;

// Gives an interface its reference counting and nothing else, so it fits interfaces without
// further pure virtual methods. It counts 0 bytes, so its release gives no memory back to the
// device.
template <class Interface>
class RecordingPlainObject9 : public RecordingObject9<Interface>
{
public:
    explicit RecordingPlainObject9(RecordingDevice9* device) : RecordingObject9<Interface>(device, D3DPOOL_MANAGED, 0, nullptr) {}
};

// A shader keeps the token stream it was made from.
template <class Interface>
class RecordingShader9 : public RecordingObject9<Interface>
{
public:
    // Takes the tokens by value and moves them in, so a caller can hand over its vector without a
    // copy.
    RecordingShader9(RecordingDevice9* device, std::vector<DWORD> tokens)
        : RecordingObject9<Interface>(device, D3DPOOL_MANAGED, 0, nullptr), m_Tokens(std::move(tokens))
    {
    }
    const std::vector<DWORD>& GetTokens() const { return m_Tokens; }

private:
    std::vector<DWORD> m_Tokens;
};

// Imitates the delay of a GPU query by counting polls instead of measuring time.
class RecordingQuery9 : public RecordingObject9<IDirect3DQuery9>
{
public:
    explicit RecordingQuery9(RecordingDevice9* device) : RecordingObject9<IDirect3DQuery9>(device, D3DPOOL_DEFAULT, 0, nullptr) {}
    HRESULT Issue(DWORD flags) override;
    HRESULT GetData(void* data, DWORD size, DWORD flags) override;

private:
    // Set by the first successful Issue and never cleared, so a result can be read repeatedly.
    bool m_Issued = false;
    // Calls of GetData since the last successful Issue.
    int m_Polls = 0;
};

// Level count of a full chain down to 1x1 (and 1 in depth).
UINT FullMipChainLength(UINT width, UINT height, UINT depth);
