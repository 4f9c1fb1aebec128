/*
 * Keeps the Direct3D 9 texture behind each texture id with its sampler settings, and fills those
 * textures from pixel data in memory. TexturesD3D9 holds the records; the GfxDeviceD3D9 uploads
 * look an id up there, create and register a texture when none is found, and refuse one whose size
 * or format differs from the upload. The format table picks the Direct3D format, and WriteLevel
 * converts or copies each 2D level, cube face level or volume slice into locked memory. Sampler
 * settings live in the record, so SetTextureParams has an effect only after the id has been
 * registered.
 */
#include "Runtime/GfxDevice/d3d9/TexturesD3D9.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "Platform/ImageBlitter/ImageBlitter.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/TextureUploadFitting.h"
#include "Runtime/GfxDevice/d3d9/D3D9Context.h"
#include "Runtime/GfxDevice/d3d9/GfxDeviceD3D9.h"
#include "Runtime/Graphics/Image.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/Word.h"

namespace
{
// An unknown Direct3D format is the signal for "no upload possible": the upload functions test for
// it and stop before they create anything.
const D3D9TextureFormatRow kNoneRow = {0, D3DFMT_UNKNOWN, 0};
const D3D9TextureFormatRow kAlpha8AsA8L8 = {kTexFormatAlpha8, D3DFMT_A8L8, 2};
// ETC and ATC sources get 32-bit rows, as their blocks are not stored as such in the texture. The
// X8 rows carry no alpha; the ATC_RGBA8 row keeps it.
const D3D9TextureFormatRow kRGB4NoAlpha = {kTexFormatETC_RGB4, D3DFMT_X8R8G8B8, 4};
const D3D9TextureFormatRow kATCRGB = {kTexFormatATC_RGB4, D3DFMT_X8R8G8B8, 4};
const D3D9TextureFormatRow kATCRGBA = {kTexFormatATC_RGBA8, D3DFMT_A8R8G8B8, 4};

// Indexed directly by the TextureFormat value, so the order must match the enum: a row inserted or
// moved shifts the formats behind it. The last number is the bytes per pixel, 0 for block formats
// and for rows without a Direct3D format. 24-bit sources have 4 there because they are widened to
// X8R8G8B8 during the write.
const D3D9TextureFormatRow kRows[13] = {
    {0, D3DFMT_UNKNOWN, 0},
    {kTexFormatAlpha8, D3DFMT_A8, 1},
    {kTexFormatARGB4444, D3DFMT_A4R4G4B4, 2},
    {kTexFormatRGB24, D3DFMT_X8R8G8B8, 4},
    {kTexFormatRGBA32, D3DFMT_A8R8G8B8, 4},
    {kTexFormatARGB32, D3DFMT_A8R8G8B8, 4},
    {kTexFormatARGBFloat, D3DFMT_UNKNOWN, 0},
    {kTexFormatRGB565, D3DFMT_R5G6B5, 2},
    {kTexFormatBGR24, D3DFMT_X8R8G8B8, 4},
    {kTexFormatAlpha16, D3DFMT_L16, 2},
    {kTexFormatDXT1, D3DFMT_DXT1, 0},
    {kTexFormatDXT3, D3DFMT_DXT3, 0},
    {kTexFormatDXT5, D3DFMT_DXT5, 0},
};

// The capability value is range checked before it is used as an index. For example 7 picks the
// RGB565 row, while -1 or 13 falls back to ARGB32.
const D3D9TextureFormatRow& DefaultRow()
{
    const int format = gGraphicsCaps.d3d.defaultTextureFormat;
    return format >= 0 && format <= 12 ? kRows[format] : kRows[kTexFormatARGB32];
}

// The blitter's layout of a Direct3D format; invalid for formats the blitter does not write.
BlitterPixelFormat BlitterFormatOf(D3DFORMAT format)
{
    // The masks are in the order red, green, blue, alpha. X8R8G8B8 differs from A8R8G8B8 only in
    // its zero alpha mask, which is enough to make the two layouts unequal in WriteLevel and so
    // send the pixels through the blitter. L16, L8 and A8L8 are absent because WriteLevel has its
    // own loops for them.
    switch (format)
    {
    case D3DFMT_A8R8G8B8: return BlitterPixelFormat::Init(32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000);
    case D3DFMT_X8R8G8B8: return BlitterPixelFormat::Init(32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0);
    case D3DFMT_R5G6B5: return BlitterPixelFormat::Init(16, 0xF800, 0x07E0, 0x001F, 0);
    case D3DFMT_A4R4G4B4: return BlitterPixelFormat::Init(16, 0x0F00, 0x00F0, 0x000F, 0xF000);
    case D3DFMT_A1R5G5B5: return BlitterPixelFormat::Init(16, 0x7C00, 0x03E0, 0x001F, 0x8000);
    case D3DFMT_A8: return BlitterPixelFormat::InitAlphaOnly(8, 0xFF);
    default: return BlitterPixelFormat();
    }
}

// Wraps existing memory without copying it, so the pixels must outlive the surface. The const_cast
// lets one struct describe both ends of a copy; a surface made from const data may only be passed
// as the source.
BlitterSurface MakeSurface(int width, int height, int pitch, const BlitterPixelFormat& format, const void* pixels)
{
    BlitterSurface s;
    s.width = width;
    s.height = height;
    s.pitch = pitch;
    s.format = format;
    s.pixels = const_cast<void*>(pixels);
    return s;
}

// The bytes a level of the source format takes, rows packed.
int SourceRowBytes(TextureFormat format, int width)
{
    // DXT data is stored in 4x4 blocks of 8 bytes (DXT1) or 16 bytes, and a partial block counts
    // as a whole one. A DXT1 row 5 pixels wide takes (5 + 3) / 4 = 2 blocks, 16 bytes.
    if (IsDXTTextureFormat(format))
        return ((width + 3) / 4) * (format == kTexFormatDXT1 ? 8 : 16);
    return RowByteSize(width, format);
}

// Rows here are rows of blocks for DXT: a height of 5 gives 2, and a height of 1 still gives 1.
// Multiplied by SourceRowBytes this is the packed size of a level.
int SourceRowCount(TextureFormat format, int height)
{
    return IsDXTTextureFormat(format) ? (height + 3) / 4 : height;
}

// Writes one level of width x height source pixels into locked memory of the destination format.
// The lock covers rows x pitch bytes; the write is refused (false) when it would not fit.
bool WriteLevel(const uint8_t* source, TextureFormat sourceFormat, int width, int height, D3DFORMAT destFormat, const D3DLOCKED_RECT& locked,
                int destRows, std::vector<uint8_t>& scratch)
{
    // Checked before the first byte is written, so a refusal leaves the locked memory untouched.
    // Pitch may be larger than the row, which is why the loops below step the destination by Pitch
    // and the source by its packed row size.
    const int destRowBytes = D3DFormatRowBytes(destFormat, width);
    const int rows = D3DFormatRowCount(destFormat, height);
    if (destRowBytes <= 0 || locked.pBits == nullptr || destRowBytes > locked.Pitch || rows > destRows)
        return false;
    uint8_t* dest = static_cast<uint8_t*>(locked.pBits);
    if (IsD3DBlockFormat(destFormat))
    {
        // Block data is copied as it is, never encoded here. Equal row sizes are required, so an
        // uncompressed source or one with another block size is normally turned away. The loop
        // runs over block rows, not pixel rows.
        const int sourceRowBytes = SourceRowBytes(sourceFormat, width);
        if (sourceRowBytes != destRowBytes)
            return false;
        for (int y = 0; y < rows; ++y)
            std::memcpy(dest + size_t(y) * locked.Pitch, source + size_t(y) * sourceRowBytes, size_t(destRowBytes));
        return true;
    }
    // Must come before the blitter path, since BlitterFormatOf has no layout for L16 or L8.
    if (sourceFormat == kTexFormatAlpha16)
    {
        for (int y = 0; y < height; ++y)
        {
            const uint8_t* s = source + size_t(y) * width * 2;
            uint8_t* d = dest + size_t(y) * locked.Pitch;
            for (int x = 0; x < width; ++x)
            {
                // The source is read low byte first: bytes 0x34, 0x12 give 0x1234. L16 stores the
                // whole value, while L8 and the grey 32-bit form keep just the high byte, 0x12.
                const uint16_t v = uint16_t(s[2 * x] | (s[2 * x + 1] << 8));
                if (destFormat == D3DFMT_L16)
                    std::memcpy(d + 2 * x, &v, 2);
                else if (destFormat == D3DFMT_L8)
                    d[x] = uint8_t(v >> 8);
                else
                {
                    // Blue, green and red get the same value, and the fourth byte is an opaque
                    // alpha.
                    d[4 * x + 0] = d[4 * x + 1] = d[4 * x + 2] = uint8_t(v >> 8);
                    d[4 * x + 3] = 255;
                }
            }
        }
        return true;
    }
    if (destFormat == D3DFMT_A8L8)
    {
        // Alpha8 on devices without A8: white luminance, the value as alpha.
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
            {
                // A8L8 has luminance in the low byte and alpha in the high one, so the alpha goes
                // to the odd offset. The source is read as one byte per pixel with no padding
                // between rows.
                dest[size_t(y) * locked.Pitch + 2 * x] = 255;
                dest[size_t(y) * locked.Pitch + 2 * x + 1] = source[size_t(y) * width + x];
            }
        return true;
    }
    // The remaining pairs need a blitter layout on both sides. A source or destination without one
    // is refused, and the upload that called reports it or stops.
    const BlitterPixelFormat to = BlitterFormatOf(destFormat);
    const BlitterPixelFormat from = GetBlitterPixelFormat(sourceFormat);
    if (!to.IsValid() || !from.IsValid())
        return false;
    const int sourceRowBytes = RowByteSize(width, sourceFormat);
    // Identical layouts need no conversion, only a change of row step from the packed source size
    // to the pitch of the lock.
    if (from == to)
    {
        for (int y = 0; y < height; ++y)
            std::memcpy(dest + size_t(y) * locked.Pitch, source + size_t(y) * sourceRowBytes, size_t(destRowBytes));
        return true;
    }
    (void)scratch;
    // The destination comes first, the source second. No scaling is needed as both surfaces have
    // the same width and height.
    return BlitterCopy(MakeSurface(width, height, locked.Pitch, to, dest), MakeSurface(width, height, sourceRowBytes, from, source),
                       kBlitterScaleNone);
}

// Whether an existing texture has exactly the levels an upload writes.
bool LevelMatches(IDirect3DTexture9* texture, UINT level, int width, int height, D3DFORMAT format)
{
    // Looks at the one level asked for, comparing its size and format; the caller compares the
    // number of levels itself. The level is checked against the count before its description is
    // requested.
    D3DSURFACE_DESC desc;
    return texture != nullptr && level < texture->GetLevelCount() && SUCCEEDED(texture->GetLevelDesc(level, &desc)) &&
           int(desc.Width) == width && int(desc.Height) == height && desc.Format == format;
}
}

// Chooses by what the device supports, with the first match winning. The result refers to a
// constant row that lives as long as the program, so callers may keep its address.
const D3D9TextureFormatRow& GetD3DFormatForTextureFormat(TextureFormat format, bool forceDefault)
{
    const GraphicsCapsD3D9& d = gGraphicsCaps.d3d;
    if (forceDefault)
        return DefaultRow();
    // Alpha8 prefers A8, then A8L8 with white luminance, and only then the default format.
    if (format == kTexFormatAlpha8)
        return d.hasTextureFormatA8 ? kRows[kTexFormatAlpha8] : d.hasTextureFormatA8L8 ? kAlpha8AsA8L8 : DefaultRow();
    if (IsDXTTextureFormat(format) && !gGraphicsCaps.hasS3TCCompression)
        return DefaultRow();
    // The ETC and ATC formats are tested by name ahead of the numeric ranges, so that no range can
    // claim them first.
    if (format == kTexFormatETC_RGB4)
        return kRGB4NoAlpha;
    if (format == kTexFormatATC_RGB4)
        return kATCRGB;
    if (format == kTexFormatATC_RGBA8)
        return kATCRGBA;
    if (format >= 13 && format <= 20)
        return kNoneRow;
    if (format >= 0 && format <= 12)
        return d.hasTextureFormat[format] ? kRows[format] : DefaultRow();
    // Formats without a row of their own (21 to 33) go up in the default format.
    return DefaultRow();
}

// A plain table lookup that ignores device capabilities and substitutes nothing: a format outside
// the 13 rows gives D3DFMT_UNKNOWN, even where GetD3DFormatForTextureFormat would offer a
// replacement.
D3DFORMAT GetD3DFormatOfTextureFormat(int format)
{
    return format >= 0 && format <= 12 ? kRows[format].d3dFormat : D3DFMT_UNKNOWN;
}

// Each record still present owns one reference to its texture, which is given back here. Textures
// whose reference belongs to someone else have to be taken out with Unregister before this runs.
TexturesD3D9::~TexturesD3D9()
{
    for (auto& entry : m_Textures)
        if (entry.second.texture != nullptr)
            entry.second.texture->Release();
}

// Returns false for an unknown id or a missing device and then leaves the sampler as it was. All
// sampler states are sent together with the texture, because in Direct3D 9 they belong to the
// sampler and would otherwise remain from the texture bound before.
bool TexturesD3D9::Bind(IDirect3DDevice9* device, int unit, TextureID id)
{
    auto it = m_Textures.find(id);
    if (it == m_Textures.end() || device == nullptr)
        return false;
    // Units from 16 up address the vertex texture samplers, which Direct3D numbers separately:
    // unit 17 becomes D3DVERTEXTEXTURESAMPLER0 + 1.
    const DWORD sampler = unit >= 16 ? DWORD(D3DVERTEXTEXTURESAMPLER0 + unit - 16) : DWORD(unit);
    const Record& r = it->second;
    device->SetTexture(sampler, r.texture);
    device->SetSamplerState(sampler, D3DSAMP_ADDRESSU, DWORD(r.address));
    device->SetSamplerState(sampler, D3DSAMP_ADDRESSV, DWORD(r.address));
    device->SetSamplerState(sampler, D3DSAMP_ADDRESSW, DWORD(r.address));
    device->SetSamplerState(sampler, D3DSAMP_MINFILTER, DWORD(r.minFilter));
    device->SetSamplerState(sampler, D3DSAMP_MAGFILTER, DWORD(r.magFilter));
    device->SetSamplerState(sampler, D3DSAMP_MIPFILTER, DWORD(r.mipFilter));
    device->SetSamplerState(sampler, D3DSAMP_MAXANISOTROPY, DWORD(r.anisotropy));
    return true;
}

// Only stores the settings; they reach the device at the next Bind. An id without a record is
// ignored, so the texture must be registered first.
void TexturesD3D9::SetParams(TextureID id, TextureDimension dim, int filter, int wrap, int anisoLevel, bool hasMipMap)
{
    auto it = m_Textures.find(id);
    if (it == m_Textures.end())
        return;
    Record& r = it->second;
    // Limits the level to 1 up to the device maximum: with a maximum of 8, a request for 16 gives
    // 8 and a request for 0 gives 1. Volume textures and devices without anisotropic filtering
    // stay at 1.
    r.anisotropy = gGraphicsCaps.hasAnisoFilter && dim != kTexDim3D ? std::max(std::min(anisoLevel, gGraphicsCaps.maxAnisoLevel), 1) : 1;
    r.address = wrap == 0 ? D3DTADDRESS_WRAP : D3DTADDRESS_CLAMP;
    // Filter 2 blends between mip levels, which has no meaning without them, so it drops to 1,
    // linear within a level.
    if (filter == 2 && !hasMipMap)
        filter = 1;
    r.minFilter = r.magFilter = filter == 0 ? D3DTEXF_POINT : D3DTEXF_LINEAR;
    // Runs after the basic choice and replaces it, so an anisotropy above 1 wins even over point
    // filtering. Magnification has a capability bit of its own and keeps the basic filter where
    // that bit is missing.
    if (r.anisotropy > 1)
    {
        r.minFilter = D3DTEXF_ANISOTROPIC;
        if (gGraphicsCaps.d3d.d3dcaps.TextureFilterCaps & D3DPTFILTERCAPS_MAGFANISOTROPIC)
            r.magFilter = D3DTEXF_ANISOTROPIC;
    }
    r.mipFilter = filter == 2 ? D3DTEXF_LINEAR : D3DTEXF_POINT;
}

// Takes over the caller's reference without adding one. Sampler settings start again from the
// defaults of Record, so SetParams has to follow. A texture already held under the id is replaced
// without being released, which is why the uploads register only after Find has returned null.
void TexturesD3D9::Register(TextureID id, IDirect3DBaseTexture9* texture)
{
    Record record;
    record.texture = texture;
    m_Textures[id] = record;
}

// Drops the record without releasing the texture, for a caller that keeps the reference itself.
// Delete is the counterpart that releases.
void TexturesD3D9::Unregister(TextureID id)
{
    m_Textures.erase(id);
}

void TexturesD3D9::Delete(TextureID id)
{
    auto it = m_Textures.find(id);
    if (it == m_Textures.end())
        return;
    if (it->second.texture != nullptr)
        it->second.texture->Release();
    m_Textures.erase(it);
}

IDirect3DBaseTexture9* TexturesD3D9::Find(TextureID id) const
{
    auto it = m_Textures.find(id);
    return it == m_Textures.end() ? nullptr : it->second.texture;
}

// The pointer leads into the map itself and must not be kept past a Delete or Unregister of that
// id.
const TexturesD3D9::Record* TexturesD3D9::FindRecord(TextureID id) const
{
    auto it = m_Textures.find(id);
    return it == m_Textures.end() ? nullptr : &it->second;
}

// ---- Device operations ----

void GfxDeviceD3D9::SetTextureParams(TextureID texture, TextureDimension dim, int filter, int wrap, int anisoLevel, bool hasMipMap)
{
    m_Textures->SetParams(texture, dim, filter, wrap, anisoLevel, hasMipMap);
}

bool GfxDeviceD3D9::IsTextureValid(TextureID texture)
{
    return m_Textures->Find(texture) != nullptr;
}

void GfxDeviceD3D9::DeleteTexture(TextureID texture)
{
    // The record goes first, then the units are told to forget the id; the second step also
    // happens when the id had no record.
    m_Textures->Delete(texture);
    ForgetTextureInUnits(texture);
}

void GfxDeviceD3D9::UploadTexture2D(TextureID texture, TextureDimension dimension, const uint8_t* srcData, int width, int height,
                                    TextureFormat format, int mipCount, bool, int mipLevelsToSkip, int usageMode)
{
    if (dimension != kTexDim2D)
    {
        ErrorString("Incorrect texture dimension!");
        return;
    }
    IDirect3DDevice9* device = GetD3DDevice();
    if (width <= 0 || height <= 0 || srcData == nullptr || device == nullptr)
        return;
    if (format < 0 || format >= kTexFormatTotalCount)
    {
        ErrorString(Format("d3d: texture %i has an unknown format %i", texture.m_ID, format));
        return;
    }
    // When decompression is chosen, the row is looked up for RGBA32, since that is what WriteLevel
    // will receive. A usageMode other than 0 forces the default row.
    const bool decompress = DecideTextureDecompression(format, usageMode);
    const D3D9TextureFormatRow* row = &GetD3DFormatForTextureFormat(decompress ? kTexFormatRGBA32 : format, usageMode != 0);
    TextureFormat sourceFormat = decompress ? kTexFormatRGBA32 : format;
    // Without L16 the row chosen above is replaced: L8 if the device has it, otherwise 32-bit
    // grey. WriteLevel recognises both through the source format, which stays Alpha16.
    if (format == kTexFormatAlpha16 && !gGraphicsCaps.d3d.hasTextureFormatL16)
    {
        static const D3D9TextureFormatRow kL8 = {kTexFormatAlpha16, D3DFMT_L8, 1};
        static const D3D9TextureFormatRow kGray = {kTexFormatAlpha16, D3DFMT_A8R8G8B8, 4};
        row = gGraphicsCaps.d3d.hasTextureFormatL8 ? &kL8 : &kGray;
    }
    if (row->d3dFormat == D3DFMT_UNKNOWN)
    {
        ErrorString(Format("d3d: texture %i: format %i has no Direct3D format", texture.m_ID, format));
        return;
    }
    const bool compressed = !decompress && IsDXTTextureFormat(format);
    const TextureFitResult fit = FitTextureUpload(mipLevelsToSkip, format, sourceFormat, std::max(mipCount, 1), compressed, srcData, width,
                                                  height, m_MemoryStats.renderTextureBytes, gGraphicsCaps.maxTextureSize,
                                                  gGraphicsCaps.videoMemoryMB);
    // Levels are uploaded from the fitted source level at its own size.
    const int levels = (gGraphicsCaps.d3d.d3dcaps.TextureCaps & D3DPTEXTURECAPS_MIPMAP) ? fit.lastLevel - fit.firstLevel + 1 : 1;
    // This is the size after fitting and becomes level 0 of the Direct3D texture. With firstLevel
    // 1 and lastLevel 4, four levels are uploaded, numbered 0 to 3 in the texture.
    const int baseWidth = fit.width, baseHeight = fit.height;

    IDirect3DTexture9* d3dTexture = nullptr;
    if (IDirect3DBaseTexture9* existing = m_Textures->Find(texture))
    {
        // The type has to be known before the cast below, because cube and volume textures are
        // stored under the same base pointer.
        if (existing->GetType() != D3DRTYPE_TEXTURE)
        {
            ErrorString(Format("d3d: texture %i is not a 2D texture; upload refused", texture.m_ID));
            return;
        }
        d3dTexture = static_cast<IDirect3DTexture9*>(existing);
        // An owner that re-uploads another size or format must delete the texture first; writing
        // through the old levels would overrun them.
        if (!LevelMatches(d3dTexture, 0, baseWidth, baseHeight, row->d3dFormat) || int(d3dTexture->GetLevelCount()) < levels)
        {
            ErrorString(Format("d3d: texture %i does not match the upload (w=%i h=%i mips=%i d3dfmt=%i); upload refused", texture.m_ID, baseWidth,
                               baseHeight, levels, int(row->d3dFormat)));
            return;
        }
    }
    else
    {
        // Managed textures can be locked directly and survive a device reset, as the runtime keeps
        // a copy in system memory. The level count is at least 1; a 0 would ask Direct3D for a
        // full chain.
        HRESULT hr = device->CreateTexture(UINT(baseWidth), UINT(baseHeight), UINT(levels), 0, row->d3dFormat, D3DPOOL_MANAGED, &d3dTexture, nullptr);
        if (FAILED(hr) || d3dTexture == nullptr)
        {
            PrintLog("d3d: failed to create 2D texture id=%i w=%i h=%i mips=%i d3dfmt=%i [%s]\n", texture.m_ID, baseWidth, baseHeight, levels,
                     int(row->d3dFormat), GetD3DErrorString(hr));
            return;
        }
        // Registered before any pixels are written, so if a later level fails the texture is still
        // owned by its record and DeleteTexture can release it.
        m_Textures->Register(texture, d3dTexture);
    }

    std::vector<uint8_t> decompressed, scratch;
    const uint8_t* source = fit.data;
    int w = baseWidth, h = baseHeight;
    for (int level = 0; level < levels; ++level)
    {
        D3DSURFACE_DESC desc;
        if (FAILED(d3dTexture->GetLevelDesc(UINT(level), &desc)) || int(desc.Width) != w || int(desc.Height) != h)
        {
            ErrorString(Format("d3d: level %i of texture %i does not match the upload; upload stopped", level, texture.m_ID));
            return;
        }
        D3DLOCKED_RECT locked;
        HRESULT hr = d3dTexture->LockRect(UINT(level), &locked, nullptr, 0);
        if (FAILED(hr))
        {
            PrintLog("d3d: failed to lock level %i of texture %i [%s]\n", level, texture.m_ID, GetD3DErrorString(hr));
            return;
        }
        const uint8_t* levelData = source;
        if (decompress)
        {
            // Holds at least one full 4x4 block, so a 2x1 level gets 4 * 4 * 4 = 64 bytes instead
            // of 8.
            decompressed.assign(size_t(std::max(w, 4)) * std::max(h, 4) * 4, 0);
            DecompressToRGBA32(w, h, format, source, decompressed.data());
            levelData = decompressed.data();
        }
        const bool written = WriteLevel(levelData, sourceFormat, w, h, row->d3dFormat, locked, D3DFormatRowCount(desc.Format, int(desc.Height)), scratch);
        // Unlocked before the result is examined, so a refused write does not leave the level
        // locked.
        d3dTexture->UnlockRect(UINT(level));
        if (!written)
        {
            ErrorString(Format("d3d: level %i of texture %i cannot take format %i; upload stopped", level, texture.m_ID, format));
            return;
        }
        // The step is measured in the original format, even when the level was decompressed,
        // because source still points into the caller's data. A DXT1 level of 8x8 advances by 16 *
        // 2 = 32 bytes.
        source += decompress || compressed ? size_t(SourceRowBytes(format, w)) * SourceRowCount(format, h) : size_t(ImageByteSize(w, h, format, 1));
        // Each side halves down to 1 on its own: 8x2 is followed by 4x1, 2x1 and 1x1.
        w = std::max(w / 2, 1);
        h = std::max(h / 2, 1);
    }
}

void GfxDeviceD3D9::UploadTexture2DRegion(TextureID texture, const uint8_t* srcData, int mipLevel, int x, int y, int width, int height,
                                          TextureFormat format)
{
    IDirect3DDevice9* device = GetD3DDevice();
    // A level above 0 is skipped silently on devices without mipmaps, where UploadTexture2D
    // creates just level 0.
    if (device == nullptr || srcData == nullptr || (mipLevel > 0 && (gGraphicsCaps.d3d.d3dcaps.TextureCaps & D3DPTEXTURECAPS_MIPMAP) == 0))
        return;
    IDirect3DBaseTexture9* base = m_Textures->Find(texture);
    if (base == nullptr || base->GetType() != D3DRTYPE_TEXTURE)
        return;
    auto* d3dTexture = static_cast<IDirect3DTexture9*>(base);
    D3DSURFACE_DESC desc;
    // The sums are made in 64 bits so that a large x plus width cannot wrap around and pass the
    // test.
    if (mipLevel < 0 || FAILED(d3dTexture->GetLevelDesc(UINT(mipLevel), &desc)) || x < 0 || y < 0 || width <= 0 || height <= 0 ||
        int64_t(x) + width > int64_t(desc.Width) || int64_t(y) + height > int64_t(desc.Height))
    {
        ErrorString(Format("d3d: region (%i,%i %ix%i) of level %i of texture %i is outside the texture; upload refused", x, y, width, height,
                           mipLevel, texture.m_ID));
        return;
    }
    const RECT rect = {x, y, x + width, y + height};
    D3DLOCKED_RECT locked;
    // With a rectangle, pBits points at the region's first pixel while Pitch stays that of the
    // level, so WriteLevel can treat the region like a small level. The source rows are packed to
    // the region's width.
    HRESULT hr = d3dTexture->LockRect(UINT(mipLevel), &locked, &rect, 0);
    if (FAILED(hr))
    {
        PrintLog("d3d: failed to lock sub level %i of texture %i [%s]\n", mipLevel, texture.m_ID, GetD3DErrorString(hr));
        return;
    }
    std::vector<uint8_t> scratch;
    // The target is the format the texture really has, not a fresh table lookup, so a texture
    // created in a substitute format gets its regions converted to match.
    if (!WriteLevel(srcData, format, width, height, desc.Format, locked, D3DFormatRowCount(desc.Format, height), scratch))
        ErrorString(Format("d3d: texture %i cannot take format %i", texture.m_ID, format));
    d3dTexture->UnlockRect(UINT(mipLevel));
}

void GfxDeviceD3D9::UploadTextureCube(TextureID texture, const uint8_t* srcData, int faceDataSize, int size, TextureFormat format, int mipCount,
                                      bool)
{
    IDirect3DDevice9* device = GetD3DDevice();
    if (device == nullptr || !gGraphicsCaps.hasCubeMaps || srcData == nullptr || size <= 0 || faceDataSize <= 0)
        return;
    const D3D9TextureFormatRow& row = GetD3DFormatForTextureFormat(format, false);
    // Cubemaps are not decompressed here, so source and destination must both be block formats or
    // both not. A DXT cubemap on a device without S3TC gets the default row and is refused at this
    // point.
    if (row.d3dFormat == D3DFMT_UNKNOWN || (IsD3DBlockFormat(row.d3dFormat) != IsDXTTextureFormat(format)))
    {
        ErrorString(Format("d3d: cubemap %i: format %i cannot be uploaded", texture.m_ID, format));
        return;
    }
    const int levels = (gGraphicsCaps.d3d.d3dcaps.TextureCaps & D3DPTEXTURECAPS_MIPCUBEMAP) ? std::max(mipCount, 1) : 1;
    // The face data must hold every level that is uploaded.
    int64_t needed = 0;
    // Adds up the packed size of one face: an edge of 4 at 4 bytes per pixel with 3 levels needs
    // 64 + 16 + 4 = 84 bytes.
    for (int level = 0, edge = size; level < levels; ++level, edge = std::max(edge / 2, 1))
        needed += int64_t(SourceRowBytes(format, edge)) * SourceRowCount(format, edge);
    if (needed > faceDataSize)
    {
        ErrorString(Format("d3d: cubemap %i: %i bytes per face cannot hold %i levels of %i; upload refused", texture.m_ID, faceDataSize, levels, size));
        return;
    }
    IDirect3DCubeTexture9* cube = nullptr;
    if (IDirect3DBaseTexture9* existing = m_Textures->Find(texture))
    {
        D3DSURFACE_DESC desc;
        cube = existing->GetType() == D3DRTYPE_CUBETEXTURE ? static_cast<IDirect3DCubeTexture9*>(existing) : nullptr;
        // Comparing the width is enough, since cube faces are square.
        if (cube == nullptr || FAILED(cube->GetLevelDesc(0, &desc)) || int(desc.Width) != size || desc.Format != row.d3dFormat ||
            int(cube->GetLevelCount()) < levels)
        {
            ErrorString(Format("d3d: cubemap %i does not match the upload; upload refused", texture.m_ID));
            return;
        }
    }
    else
    {
        HRESULT hr = device->CreateCubeTexture(UINT(size), UINT(levels), 0, row.d3dFormat, D3DPOOL_MANAGED, &cube, nullptr);
        if (FAILED(hr) || cube == nullptr)
        {
            PrintLog("d3d: failed to create cubemap id=%i size=%i mips=%i d3dfmt=%i [%s]\n", texture.m_ID, size, levels, int(row.d3dFormat),
                     GetD3DErrorString(hr));
            return;
        }
        m_Textures->Register(texture, cube);
    }
    std::vector<uint8_t> scratch;
    for (int face = 0; face < 6; ++face)
    {
        // Each face starts at a multiple of faceDataSize, not where the previous one stopped, so
        // levels that are present in the data but not uploaded are passed over.
        const uint8_t* source = srcData + size_t(face) * size_t(faceDataSize);
        int edge = size;
        for (int level = 0; level < levels; ++level)
        {
            D3DLOCKED_RECT locked;
            HRESULT hr = cube->LockRect(D3DCUBEMAP_FACES(face), UINT(level), &locked, nullptr, 0);
            if (FAILED(hr))
            {
                PrintLog("d3d: failed to lock level %i of face %i of cubemap %i [%s]\n", level, face, texture.m_ID, GetD3DErrorString(hr));
                return;
            }
            const bool written = WriteLevel(source, format, edge, edge, row.d3dFormat, locked, D3DFormatRowCount(row.d3dFormat, edge), scratch);
            cube->UnlockRect(D3DCUBEMAP_FACES(face), UINT(level));
            // Ends the whole upload; faces and levels written earlier keep their new contents.
            if (!written)
                return;
            source += size_t(SourceRowBytes(format, edge)) * SourceRowCount(format, edge);
            edge = std::max(edge / 2, 1);
        }
    }
}

void GfxDeviceD3D9::UploadTexture3D(TextureID texture, const uint8_t* srcData, int width, int height, int depth, TextureFormat format,
                                    int mipCount, bool)
{
    IDirect3DDevice9* device = GetD3DDevice();
    if (device == nullptr || !gGraphicsCaps.has3DTextures || srcData == nullptr || width <= 0 || height <= 0 || depth <= 0)
        return;
    const D3D9TextureFormatRow& row = GetD3DFormatForTextureFormat(format, false);
    // Volumes take uncompressed formats only, on both sides. srcData must hold every uploaded
    // level, largest first, with its slices packed one after another.
    if (row.d3dFormat == D3DFMT_UNKNOWN || IsD3DBlockFormat(row.d3dFormat) || IsDXTTextureFormat(format))
    {
        ErrorString(Format("d3d: 3D texture %i: format %i cannot be uploaded", texture.m_ID, format));
        return;
    }
    const int levels = (gGraphicsCaps.d3d.d3dcaps.TextureCaps & D3DPTEXTURECAPS_MIPVOLUMEMAP) ? std::max(mipCount, 1) : 1;
    IDirect3DVolumeTexture9* volume = nullptr;
    if (IDirect3DBaseTexture9* existing = m_Textures->Find(texture))
    {
        D3DVOLUME_DESC desc;
        volume = existing->GetType() == D3DRTYPE_VOLUMETEXTURE ? static_cast<IDirect3DVolumeTexture9*>(existing) : nullptr;
        if (volume == nullptr || FAILED(volume->GetLevelDesc(0, &desc)) || int(desc.Width) != width || int(desc.Height) != height ||
            int(desc.Depth) != depth || desc.Format != row.d3dFormat || int(volume->GetLevelCount()) < levels)
        {
            ErrorString(Format("d3d: 3D texture %i does not match the upload; upload refused", texture.m_ID));
            return;
        }
    }
    else
    {
        HRESULT hr = device->CreateVolumeTexture(UINT(width), UINT(height), UINT(depth), UINT(levels), 0, row.d3dFormat, D3DPOOL_MANAGED, &volume,
                                                 nullptr);
        if (FAILED(hr) || volume == nullptr)
        {
            PrintLog("d3d: failed to create 3D texture id=%i w=%i h=%i d=%i mips=%i d3dfmt=%i [%s]\n", texture.m_ID, width, height, depth, levels,
                     int(row.d3dFormat), GetD3DErrorString(hr));
            return;
        }
        m_Textures->Register(texture, volume);
    }
    std::vector<uint8_t> scratch;
    const uint8_t* source = srcData;
    for (int level = 0; level < levels; ++level)
    {
        D3DLOCKED_BOX box;
        HRESULT hr = volume->LockBox(UINT(level), &box, nullptr, 0);
        if (FAILED(hr))
        {
            PrintLog("d3d: failed to lock level %i of 3D texture %i [%s]\n", level, texture.m_ID, GetD3DErrorString(hr));
            return;
        }
        bool written = true;
        for (int slice = 0; slice < depth && written; ++slice)
        {
            // Presents one slice as a 2D lock so that WriteLevel can be reused. SlicePitch is the
            // distance between slices and can exceed RowPitch times the height, so it must not be
            // computed from them.
            D3DLOCKED_RECT sliceLock;
            sliceLock.Pitch = box.RowPitch;
            sliceLock.pBits = static_cast<uint8_t*>(box.pBits) + size_t(slice) * box.SlicePitch;
            written = WriteLevel(source, format, width, height, row.d3dFormat, sliceLock, D3DFormatRowCount(row.d3dFormat, height), scratch);
            source += size_t(ImageByteSize(width, height, format, 1));
        }
        volume->UnlockBox(UINT(level));
        if (!written)
            return;
        // Depth halves along with the other sides: 8x8x2 is followed by 4x4x1 and 2x2x1. The next
        // pass uses the reduced depth as its slice count.
        width = std::max(width / 2, 1);
        height = std::max(height / 2, 1);
        depth = std::max(depth / 2, 1);
    }
}
