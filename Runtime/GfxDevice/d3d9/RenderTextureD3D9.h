#pragma once
// The object behind a render surface handle of the Direct3D 9 device.

#include "Platform/Direct3D9/D3D9Interfaces.h"
#include "Runtime/GfxDevice/GfxDevice.h"

struct RenderSurfaceD3D9 : RenderSurfaceBase
{
    IDirect3DBaseTexture9* texture = nullptr; // 2D or cube; null for a plain surface
    IDirect3DSurface9* surface = nullptr;     // level 0 of the texture, or a stand-alone surface
    int width = 0, height = 0;
    TextureID textureID;
    bool isColor = false;
    bool powerOfTwo = false;
    int format = 0;       // RenderTextureFormat for colour, DepthBufferFormat for depth
    bool cubeMap = false; // depth surfaces: shadow map
    bool mipMaps = false;
};
