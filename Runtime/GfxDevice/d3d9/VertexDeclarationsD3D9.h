#pragma once
// The vertex declarations of the Direct3D 9 device, one per channel layout: the channels of a
// mask packed in channel order into stream 0. Made on first use, released with the device.

#include <cstdint>
#include <map>

#include "Platform/Direct3D9/D3D9Interfaces.h"

class D3D9VertexDeclarationCache
{
public:
    D3D9VertexDeclarationCache() = default;
    D3D9VertexDeclarationCache(const D3D9VertexDeclarationCache&) = delete;
    D3D9VertexDeclarationCache& operator=(const D3D9VertexDeclarationCache&) = delete;
    ~D3D9VertexDeclarationCache() { ReleaseAll(); }

    // The declaration of the channels in mask (VertexChannel bits); null when the device refused
    // it (remembered, so it is asked once) or there is no device.
    IDirect3DVertexDeclaration9* Get(IDirect3DDevice9* device, uint32_t channelMask);
    void ReleaseAll();
    int GetCount() const { return int(m_Declarations.size()); }

private:
    std::map<uint32_t, IDirect3DVertexDeclaration9*> m_Declarations;
};
