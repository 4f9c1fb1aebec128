#pragma once
// Every Direct3D 9 texture of the device under its TextureID, with the sampler settings that
// travel with it; the engine-to-Direct3D format table; binding to samplers.

#include <map>

#include "Platform/Direct3D9/D3D9Interfaces.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"

struct D3D9TextureFormatRow
{
    TextureFormat format = 0;
    D3DFORMAT d3dFormat = D3DFMT_UNKNOWN;
    int bytesPerPixel = 0;
};

// The row of a format: see the rules in the .cpp.
const D3D9TextureFormatRow& GetD3DFormatForTextureFormat(TextureFormat format, bool forceDefault);
// The Direct3D format of TextureFormat 0 to 12 (0 when it has none).
D3DFORMAT GetD3DFormatOfTextureFormat(int format);

class TexturesD3D9
{
public:
    struct Record
    {
        IDirect3DBaseTexture9* texture = nullptr;
        int address = D3DTADDRESS_CLAMP;
        int minFilter = D3DTEXF_POINT;
        int magFilter = D3DTEXF_POINT;
        int mipFilter = D3DTEXF_NONE;
        int anisotropy = 1;
    };

    TexturesD3D9() = default;
    TexturesD3D9(const TexturesD3D9&) = delete;
    TexturesD3D9& operator=(const TexturesD3D9&) = delete;
    ~TexturesD3D9();

    // False for an unknown ID; else binds it and its sampler states on the unit (16 to 19 are
    // the vertex-texture samplers).
    bool Bind(IDirect3DDevice9* device, int unit, TextureID id);
    void SetParams(TextureID id, TextureDimension dim, int filter, int wrap, int anisoLevel, bool hasMipMap);
    void Register(TextureID id, IDirect3DBaseTexture9* texture);
    // Forgets the ID without releasing the texture (render surfaces own theirs).
    void Unregister(TextureID id);
    // Releases the texture and forgets the ID.
    void Delete(TextureID id);
    IDirect3DBaseTexture9* Find(TextureID id) const;
    const Record* FindRecord(TextureID id) const;
    size_t size() const { return m_Textures.size(); }

private:
    std::map<TextureID, Record> m_Textures;
};
