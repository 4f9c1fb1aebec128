// The colour and depth surfaces behind render textures, and switching the render target.
#include <algorithm>

#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/VertexBuffer.h"
#include "Runtime/GfxDevice/d3d9/D3D9Context.h"
#include "Runtime/GfxDevice/d3d9/GfxDeviceD3D9.h"
#include "Runtime/GfxDevice/d3d9/RenderTextureD3D9.h"
#include "Runtime/GfxDevice/d3d9/TexturesD3D9.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/Word.h"

namespace
{
// Depth written as colour goes into a single 32-bit float channel. Formats without a case of their
// own fall back to 8-bit ARGB.
D3DFORMAT ColorFormat(RenderTextureFormat format)
{
    switch (format)
    {
    case kRTFormatDepth: return D3DFMT_R32F;
    case kRTFormatARGBHalf: return D3DFMT_A16B16G16R16F;
    case kRTFormatShadowMap: return D3DFMT_D16;
    case kRTFormatRGB565: return D3DFMT_R5G6B5;
    case kRTFormatARGB1555: return D3DFMT_A1R5G5B5;
    default: return D3DFMT_A8R8G8B8;
    }
}


// The product is formed in 64 bits because large targets exceed an int: 16384x16384 at 8 bytes per
// pixel is 2147483648, one more than INT32_MAX.
int64_t SurfaceBytes(D3DFORMAT format, int width, int height)
{
    return int64_t(GetBitsPerPixelD3D(format) / 8) * width * height;
}

// The size figures are passed on as int, so a larger total is held at INT32_MAX instead of
// wrapping to a negative number.
int ClampBytes(int64_t bytes)
{
    return int(std::min<int64_t>(bytes, INT32_MAX));
}
}

// Refuses a request with an invalid surface and a size of 0. Unsupported combinations are refused
// silently, while an excessive size or a failed Direct3D call is logged. On success the caller
// owns the surface and gives it back through DestroySurface.
RenderSurface GfxDeviceD3D9::CreateColorSurface(TextureID textureID, int width, int height, RenderTextureFormat format, bool powerOfTwo,
                                                bool cubeMap, bool mipMap, int& outSizeBytes)
{
    outSizeBytes = 0;
    IDirect3DDevice9* device = GetD3DDevice();
    if (device == nullptr || !gGraphicsCaps.hasRenderToTexture || width <= 0 || height <= 0)
        return RenderSurface();
    if (!(powerOfTwo || gGraphicsCaps.npotRT > 0))
        return RenderSurface();
    // The faces of a Direct3D cube texture are square, hence the test of width against height.
    if (cubeMap && (!gGraphicsCaps.hasRenderToCubemap || !gGraphicsCaps.hasCubeMaps || format == kRTFormatDepth || width != height))
        return RenderSurface();
    if (!gGraphicsCaps.SupportsRenderTextureFormat(format))
        return RenderSurface();
    if (width > gGraphicsCaps.maxRenderTextureSize || height > gGraphicsCaps.maxRenderTextureSize)
    {
        ErrorString(Format("RenderTexture creation error: %ix%i is above the maximum size %i", width, height, gGraphicsCaps.maxRenderTextureSize));
        return RenderSurface();
    }
    auto* rs = new RenderSurfaceD3D9();
    rs->width = width;
    rs->height = height;
    rs->textureID = textureID;
    rs->isColor = true;
    rs->powerOfTwo = powerOfTwo;
    rs->format = format;
    rs->cubeMap = cubeMap;
    // Mip levels are requested only where the driver can generate them; the flag then decides both
    // the usage bits and the size estimate below.
    rs->mipMaps = mipMap && gGraphicsCaps.hasAutoMipMapGeneration;
    const DWORD usage = D3DUSAGE_RENDERTARGET | (rs->mipMaps ? DWORD(D3DUSAGE_AUTOGENMIPMAP) : DWORD(0));
    HRESULT hr;
    int64_t bytes = 0;
    // Without a texture ID the target exists only to accompany a depth buffer. The NULL format
    // spares its memory where the driver offers it. rs->texture stays null, which is how
    // IsColorTargetRenderable recognises such a target.
    if (!textureID.IsValid())
    {
        const D3DFORMAT f = gGraphicsCaps.d3d.hasNULLFormat ? D3DFMT_NULL : D3DFMT_A8R8G8B8;
        hr = device->CreateRenderTarget(UINT(width), UINT(height), f, D3DMULTISAMPLE_NONE, 0, false, &rs->surface, nullptr);
        if (FAILED(hr))
        {
            ErrorString(Format("RenderTexture creation error: CreateRenderTarget failed [%s]", GetD3DErrorString(hr)));
            delete rs;
            return RenderSurface();
        }
        bytes = SurfaceBytes(f, width, height);
    }
    else if (cubeMap)
    {
        IDirect3DCubeTexture9* cube = nullptr;
        // A cube keeps no surface in rs->surface; SetRenderTargetFace fetches the wanted face each
        // time. The default pool is required for render targets, and its resources have to be
        // released before the device can be reset.
        hr = device->CreateCubeTexture(UINT(width), 1, usage, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &cube, nullptr);
        if (FAILED(hr))
        {
            ErrorString(Format("RenderTexture creation error: CreateCubeTexture failed [%s]", GetD3DErrorString(hr)));
            delete rs;
            return RenderSurface();
        }
        rs->texture = cube;
        bytes = SurfaceBytes(D3DFMT_A8R8G8B8, width, height) * 6;
    }
    else
    {
        const D3DFORMAT f = ColorFormat(format);
        IDirect3DTexture9* texture = nullptr;
        hr = device->CreateTexture(UINT(width), UINT(height), 1, usage, f, D3DPOOL_DEFAULT, &texture, nullptr);
        if (FAILED(hr))
        {
            ErrorString(Format("RenderTexture creation error: CreateTexture failed [%s]", GetD3DErrorString(hr)));
            delete rs;
            return RenderSurface();
        }
        rs->texture = texture;
        // GetSurfaceLevel hands out a reference of its own, so the object now holds two, one
        // through the surface and one through the texture; DestroySurface gives back both.
        texture->GetSurfaceLevel(0, &rs->surface);
        bytes = SurfaceBytes(f, width, height);
        // A full mip chain adds about a third: 256x256 in 32 bits is 262144 bytes, plus 87381
        // makes 349525.
        if (rs->mipMaps)
            bytes += bytes / 3;
    }
    // Registering the ID lets the texture be found and bound like an ordinary one. The table has
    // to lose the entry before the texture is released.
    if (textureID.IsValid())
        m_Textures->Register(textureID, rs->texture);
    // The total grows by the clamped figure, the same one the caller receives, so that
    // DestroySurface can be given the matching amount to take off.
    outSizeBytes = ClampBytes(bytes);
    AddRenderSurfaceBytes(outSizeBytes);
    return RenderSurface(rs);
}

RenderSurface GfxDeviceD3D9::CreateDepthSurface(TextureID textureID, int width, int height, int depthFormat, bool powerOfTwo, bool shadowMap,
                                                int& outSizeBytes)
{
    outSizeBytes = 0;
    IDirect3DDevice9* device = GetD3DDevice();
    if (device == nullptr || !gGraphicsCaps.hasRenderToTexture || !(powerOfTwo || gGraphicsCaps.npotRT > 0) || width <= 0 || height <= 0)
        return RenderSurface();
    auto* rs = new RenderSurfaceD3D9();
    rs->width = width;
    rs->height = height;
    rs->textureID = textureID;
    rs->isColor = false;
    rs->powerOfTwo = powerOfTwo;
    rs->format = depthFormat;
    // In a depth surface this field carries the shadow-map flag and says nothing about cube faces;
    // SetRenderTargetFace reads it from the colour surface only.
    rs->cubeMap = shadowMap;
    D3DFORMAT f = D3DFMT_UNKNOWN;
    HRESULT hr = D3D_OK;
    if (!textureID.IsValid())
    {
        // With kDepthFormatNone nothing is created, yet a valid object with a null surface is
        // returned. SetRenderTargetFace needs that object, because an invalid depth handle would
        // send it to the back buffer.
        if (depthFormat != kDepthFormatNone)
        {
            f = depthFormat == kDepthFormat16 ? D3DFMT_D16 : D3DFMT_D24S8;
            // The discard argument is true, so the depth contents must not be relied on after
            // another depth surface has been set.
            hr = device->CreateDepthStencilSurface(UINT(width), UINT(height), f, D3DMULTISAMPLE_NONE, 0, true, &rs->surface, nullptr);
            if (FAILED(hr))
            {
                ErrorString(Format("RenderTexture creation error: CreateDepthStencilSurface failed [%s]", GetD3DErrorString(hr)));
                delete rs;
                return RenderSurface();
            }
        }
    }
    else
    {
        // A shadow map uses D16. Other depth textures need a format the driver lets shaders read,
        // INTZ first and DF16 second; with neither, the creation counts as not available and the
        // device is not called.
        f = shadowMap ? D3DFMT_D16 : gGraphicsCaps.d3d.hasDepthFormatINTZ ? D3DFMT_INTZ : gGraphicsCaps.d3d.hasDepthFormatDF16 ? D3DFMT_DF16 : D3DFMT_UNKNOWN;
        IDirect3DTexture9* texture = nullptr;
        hr = f == D3DFMT_UNKNOWN ? D3DERR_NOTAVAILABLE
                                 : device->CreateTexture(UINT(width), UINT(height), 1, D3DUSAGE_DEPTHSTENCIL, f, D3DPOOL_DEFAULT, &texture, nullptr);
        if (FAILED(hr))
        {
            ErrorString(Format("RenderTexture creation error: CreateTexture failed [%s]", GetD3DErrorString(hr)));
            delete rs;
            return RenderSurface();
        }
        rs->texture = texture;
        texture->GetSurfaceLevel(0, &rs->surface);
        m_Textures->Register(textureID, texture);
    }
    // The format is still unknown only for a surface without a depth buffer, which costs nothing.
    outSizeBytes = f == D3DFMT_UNKNOWN ? 0 : ClampBytes(SurfaceBytes(f, width, height));
    AddRenderSurfaceBytes(outSizeBytes);
    return RenderSurface(rs);
}

// Takes the handle by reference and resets it, so the caller's variable does not keep pointing at
// the deleted object. An invalid handle is ignored.
void GfxDeviceD3D9::DestroySurface(RenderSurface& surface, int sizeBytes)
{
    if (!surface.IsValid())
        return;
    RemoveRenderSurfaceBytes(surface, sizeBytes);
    auto* rs = static_cast<RenderSurfaceD3D9*>(surface.object);
    if (surface == m_CurrentColor || surface == m_CurrentDepth)
    {
        WarningString("RenderTexture warning: Destroying active render texture. Switching to main context.");
        // The switch to the back buffer comes before any release, so that m_CurrentColor and
        // m_CurrentDepth do not go on naming an object about to be deleted.
        SetRenderTargetFace(RenderSurface(), RenderSurface(), 0);
    }
    if (rs->textureID.IsValid())
    {
        // The units are cleared while the ID is still registered and the texture alive; only then
        // are the table entry and the references dropped.
        UnbindTextureEverywhere(rs->textureID);
        m_Textures->Unregister(rs->textureID);
    }
    if (rs->surface != nullptr)
        rs->surface->Release();
    if (rs->texture != nullptr)
        rs->texture->Release();
    delete rs;
    surface = RenderSurface();
}

// Returns true when a switch was carried out, and false without a device or when colour, depth and
// face all match the current ones. Failed Direct3D calls are logged and do not change the result.
bool GfxDeviceD3D9::SetRenderTargetFace(RenderSurface color, RenderSurface depth, int face)
{
    IDirect3DDevice9* device = GetD3DDevice();
    if (device == nullptr || (color == m_CurrentColor && depth == m_CurrentDepth && face == m_CurrentFace))
        return false;
    if (m_FrameStatsEnabled)
        ++m_FrameStats.renderTargetChanges;
    D3D9DepthState& depthState = GetD3D9DepthState();
    // The pair is used only if both handles are valid; a valid colour with an invalid depth also
    // selects the back buffer, and both are then recorded as invalid.
    if (!color.IsValid() || !depth.IsValid())
    {
        RestoreBackbufferD3D();
        color = RenderSurface();
        depth = RenderSurface();
    }
    else
    {
        auto* c = static_cast<RenderSurfaceD3D9*>(color.object);
        auto* d = static_cast<RenderSurfaceD3D9*>(depth.object);
        // A texture must not be read by a sampler while it is being rendered to, so it leaves
        // every unit first. The depth texture gets the same treatment below.
        if (c->textureID.IsValid())
            UnbindTextureEverywhere(c->textureID);
        IDirect3DSurface9* target = nullptr;
        HRESULT hr = D3D_OK;
        if (c->surface != nullptr && !c->cubeMap)
        {
            target = c->surface;
            // GetCubeMapSurface returns a surface with an added reference, so the plain surface
            // gets one too. Both paths can then share the single Release after SetRenderTarget,
            // which takes its own reference.
            target->AddRef();
        }
        else if (c->texture != nullptr && c->cubeMap)
            hr = static_cast<IDirect3DCubeTexture9*>(c->texture)->GetCubeMapSurface(D3DCUBEMAP_FACES(std::clamp(face, 0, 5)), 0, &target);
        // A colour object with no surface to offer leaves hr at success, so E_FAIL is logged in
        // its place.
        if (target == nullptr)
            ErrorString(Format("RenderTexture error: failed to retrieve color surface [%s]", GetD3DErrorString(FAILED(hr) ? hr : E_FAIL)));
        else
        {
            hr = device->SetRenderTarget(0, target);
            if (FAILED(hr))
                ErrorString(Format("RenderTexture error: failed to set render target [%s]", GetD3DErrorString(hr)));
            target->Release();
        }
        depthState.targetHeight = c->height;
        if (d->textureID.IsValid())
            UnbindTextureEverywhere(d->textureID);
        // This is the kDepthFormatNone case: the previous depth buffer is detached so that it does
        // not stay bound beside a target it does not belong to.
        if (d->surface == nullptr)
        {
            device->SetDepthStencilSurface(nullptr);
            depthState.hasDepthBuffer = false;
            depthState.depthFormat = D3DFMT_UNKNOWN;
        }
        else
        {
            hr = device->SetDepthStencilSurface(d->surface);
            if (FAILED(hr))
                ErrorString(Format("RenderTexture error: failed to set depth stencil [%s]", GetD3DErrorString(hr)));
            D3DSURFACE_DESC desc;
            // The Direct3D format is asked of the surface itself, since the object's own format
            // field holds the engine's depth format and, for a depth texture, not the one chosen
            // at creation.
            d->surface->GetDesc(&desc);
            depthState.hasDepthBuffer = true;
            depthState.depthFormat = desc.Format;
        }
        depthState.targetHeight = d->height;
    }
    m_CurrentColor = color;
    m_CurrentDepth = depth;
    m_CurrentFace = face;
    // Whether colour can be written may change with the target, so the blend state set for the old
    // one no longer counts as current.
    m_CurrentBlend = nullptr;
    return true;
}

bool GfxDeviceD3D9::IsColorTargetRenderable() const
{
    // An invalid handle stands for the back buffer, which can be written.
    if (!m_CurrentColor.IsValid())
        return true;
    return static_cast<const RenderSurfaceD3D9*>(m_CurrentColor.object)->texture != nullptr;
}

void GfxDeviceD3D9::CopyTargetToSurface(RenderSurface color, RenderSurface, int x, int y, int width, int height)
{
    IDirect3DDevice9* device = GetD3DDevice();
    if (device == nullptr || !color.IsValid())
        return;
    auto* c = static_cast<RenderSurfaceD3D9*>(color.object);
    IDirect3DBaseTexture9* known = m_Textures->Find(c->textureID);
    // Only plain 2D textures can receive the copy; a cube or an unregistered ID is passed over
    // without a message.
    if (known == nullptr || known->GetType() != D3DRTYPE_TEXTURE)
        return;
    IDirect3DSurface9* source = nullptr;
    // GetRenderTarget adds a reference to the surface, so every way out below this point has to
    // release it.
    if (FAILED(device->GetRenderTarget(0, &source)) || source == nullptr)
        return;
    D3DSURFACE_DESC desc;
    source->GetDesc(&desc);
    const int targetHeight = int(desc.Height);
    if (x < 0 || y < 0 || width <= 0 || height <= 0 || x + width > int(desc.Width) || y + height > targetHeight || width > c->width ||
        height > c->height)
    {
        ErrorString(Format("d3d: copy of (%i,%i %ix%i) is outside the render target or the surface; refused", x, y, width, height));
        source->Release();
        return;
    }
    IDirect3DSurface9* dest = nullptr;
    if (SUCCEEDED(static_cast<IDirect3DTexture9*>(known)->GetSurfaceLevel(0, &dest)))
    {
        // The y argument counts from the bottom, while Direct3D counts rows from the top. In a
        // target 600 high, y 100 and height 200 give the rows from 300 to 500.
        const RECT rect = {x, targetHeight - y - height, x + width, targetHeight - y};
        device->StretchRect(source, &rect, dest, &rect, D3DTEXF_NONE);
        dest->Release();
    }
    source->Release();
}

void GfxDeviceD3D9::ResolveDepthRESZ(TextureID depthTexture)
{
    IDirect3DDevice9* device = GetD3DDevice();
    if (device == nullptr)
        return;
    // The lookup comes before the binding, so an unknown ID is refused before unit 0 or any device
    // state is touched.
    if (m_Textures->Find(depthTexture) == nullptr)
    {
        ErrorString(Format("d3d: depth resolve into unknown texture %i refused", int(depthTexture.m_ID)));
        return;
    }
    SetTexture(0, depthTexture, kTexDim2D);
    IDirect3DVertexDeclaration9* declaration = GetVertexDeclaration(1u << kVertexChannelPosition);
    if (declaration == nullptr)
        return;
    // The declaration is set straight on the device, and DrawPrimitiveUP also clears vertex stream
    // 0, so both have to be set again before the next ordinary draw.
    device->SetVertexDeclaration(declaration);
    const float origin[3] = {0.0f, 0.0f, 0.0f};
    // An earlier resolve leaves the point size at RESZ_CODE, so it is put back to 0 before the
    // point is drawn.
    device->SetRenderState(D3DRS_POINTSIZE, 0);
    device->DrawPrimitiveUP(D3DPT_POINTLIST, 1, origin, sizeof(origin));
    // The driver takes this point size as the request to resolve into the texture on unit 0.
    device->SetRenderState(D3DRS_POINTSIZE, RESZ_CODE);
}
