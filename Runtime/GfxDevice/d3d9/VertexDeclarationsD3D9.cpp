/*
 * Turns a channel mask into a Direct3D vertex declaration and caches the result by mask. The
 * offsets are running sums of the sizes of the present channels, so vertex data must be packed in
 * the same channel order.
 */
#include "Runtime/GfxDevice/d3d9/VertexDeclarationsD3D9.h"

#include "Runtime/GfxDevice/VertexBuffer.h"

IDirect3DVertexDeclaration9* D3D9VertexDeclarationCache::Get(IDirect3DDevice9* device, uint32_t channelMask)
{
    auto found = m_Declarations.find(channelMask);
    if (found != m_Declarations.end())
        return found->second;
    // Not cached, so the same mask can succeed once a device exists.
    if (device == nullptr)
        return nullptr;
    static const struct
    {
        uint8_t type, usage, usageIndex;
    } kChannels[kVertexChannelCount] = {
        {D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION, 0}, {D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_NORMAL, 0},
        {D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR, 0},  {D3DDECLTYPE_FLOAT2, D3DDECLUSAGE_TEXCOORD, 0},
        {D3DDECLTYPE_FLOAT2, D3DDECLUSAGE_TEXCOORD, 1}, {D3DDECLTYPE_FLOAT4, D3DDECLUSAGE_TANGENT, 0},
    };
    D3DVERTEXELEMENT9 elements[kVertexChannelCount + 1];
    int count = 0;
    uint16_t offset = 0;
    for (int channel = 0; channel < kVertexChannelCount; ++channel)
    {
        if ((channelMask & (1u << channel)) == 0)
            continue;
        // Mask 11 selects channels 0, 1 and 3; with 12 bytes for each FLOAT3 they start at offsets
        // 0, 12 and 24.
        elements[count++] = {0, offset, kChannels[channel].type, 0, kChannels[channel].usage, kChannels[channel].usageIndex};
        offset = uint16_t(offset + VBO::GetChannelByteSize(channel));
    }
    elements[count] = D3DDECL_END_ELEMENT;
    IDirect3DVertexDeclaration9* declaration = nullptr;
    if (FAILED(device->CreateVertexDeclaration(elements, &declaration)))
        declaration = nullptr;
    m_Declarations[channelMask] = declaration;
    return declaration;
}

void D3D9VertexDeclarationCache::ReleaseAll()
{
    for (auto& entry : m_Declarations)
        if (entry.second != nullptr)
            entry.second->Release();
    // Clearing also forgets refused masks and prevents a second release.
    m_Declarations.clear();
}
