/*
 * Uploads 2D, cube and 3D texture data to GL and reads the render target back into images. The 2D
 * and cube paths pick an upload format from the format table, then decompress, convert or pass
 * through each mip level, advancing the source pointer by the size of the level in its original
 * format. Every upload binds its texture through SetTexture before touching it and sets tightly
 * packed rows. The 2D and cube paths record their size in SetTextureMemory, and the running total
 * feeds FitTextureUpload when it fits the next 2D texture.
 */
#include "Runtime/GfxDevice/opengl/TexturesGL.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "Platform/ImageBlitter/ImageBlitter.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/opengl/GfxDeviceGL.h"
#include "Runtime/Graphics/BlockCompression.h"
#include "Runtime/Graphics/Image.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
// Block formats have 0 for pixelFormat and type because GL's compressed calls take neither. An
// unlisted format gets an all-zero entry, which callers recognise by internalFormat or pixelFormat
// being 0.
GLTextureFormat MakeFormatTable(int format)
{
    switch (format)
    {
    case kTexFormatAlpha8: return {GL_ALPHA, GL_ALPHA, GL_UNSIGNED_BYTE, kTexFormatAlpha8};
    // The reversed type puts the first component, blue, in the lowest four bits, so alpha ends up
    // in the highest four.
    case kTexFormatARGB4444: return {GL_RGBA, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV, kTexFormatRGBA32};
    case kTexFormatRGB24: return {GL_RGB, GL_RGB, GL_UNSIGNED_BYTE, kTexFormatRGB24};
    case kTexFormatRGBA32: return {GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE, kTexFormatRGBA32};
    // The packed type puts blue in the top byte of a 32-bit word, so on a little-endian machine
    // the bytes in memory run alpha, red, green, blue.
    case kTexFormatARGB32: return {GL_RGBA, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8, kTexFormatRGBA32};
    case kTexFormatRGB565: return {GL_RGB, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, kTexFormatRGBA32};
    case kTexFormatBGR24: return {GL_RGB, GL_BGR, GL_UNSIGNED_BYTE, kTexFormatRGB24};
    case kTexFormatAlpha16: return {GL_ALPHA16, GL_ALPHA, GL_UNSIGNED_SHORT, kTexFormatAlpha16};
    case kTexFormatDXT1: return {GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 0, 0, kTexFormatDXT1};
    case kTexFormatDXT3: return {GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 0, 0, kTexFormatDXT3};
    case kTexFormatDXT5: return {GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 0, 0, kTexFormatDXT5};
    default: return {};
    }
}

bool IsDXT(TextureFormat format)
{
    return IsDXTTextureFormat(format);
}

bool IsOtherBlockFormat(TextureFormat format)
{
    return IsOtherBlockTextureFormat(format);
}

// Sizes round up to whole 4x4 blocks of 8 bytes for DXT1 and 16 for the others. A 10x6 DXT5 level
// has 3 * 2 = 6 blocks, or 96 bytes, and a 1x1 DXT1 level still takes 8.
int CompressedImageSize(int width, int height, TextureFormat format)
{
    const int blocks = ((width + 3) / 4) * ((height + 3) / 4);
    return blocks * (format == kTexFormatDXT1 ? 8 : 16);
}

// Only describes the caller's memory, without copying it. The const is cast away because one
// struct serves both as source and as destination.
BlitterSurface Surface(int width, int height, TextureFormat format, const void* pixels)
{
    BlitterSurface surface;
    surface.width = width;
    surface.height = height;
    surface.format = GetBlitterPixelFormat(format);
    surface.pitch = RowByteSize(width, format);
    surface.pixels = const_cast<void*>(pixels);
    return surface;
}

// Buffers made once per upload and reused for every level.
struct UploadBuffers
{
    // These are separate because one level can need two at once: scaling reads the decompressed or
    // converted pixels while it fills the scaled buffer.
    std::vector<uint8_t> decompressed, converted, scaled;
    uint8_t* Get(std::vector<uint8_t>& buffer, size_t bytes)
    {
        // Buffers only grow. Levels shrink, so the first one usually sets the size, and later ones
        // see old bytes they must overwrite. Growth invalidates pointers from earlier calls on the
        // same buffer.
        if (buffer.size() < bytes)
            buffer.assign(bytes, 0);
        return buffer.data();
    }
};

// The level's pixels in the upload format, decompressed or converted as the upload needs.
const uint8_t* PrepareLevel(UploadBuffers& buffers, const uint8_t* source, int width, int height, TextureFormat format,
                            TextureFormat uploadFormat, bool decompress)
{
    if (decompress)
    {
        // There is room for at least one whole 4x4 block: a 2x1 level still gets 4 * 4 * 4 = 64
        // bytes.
        uint8_t* buffer = buffers.Get(buffers.decompressed, size_t(std::max(width, 4)) * std::max(height, 4) * 4);
        DecompressToRGBA32(width, height, format, source, buffer);
        return buffer;
    }
    if (uploadFormat != format)
    {
        uint8_t* buffer = buffers.Get(buffers.converted, size_t(ImageByteSize(width, height, uploadFormat, 1)));
        BlitterCopy(Surface(width, height, uploadFormat, buffer), Surface(width, height, format, source), kBlitterScaleNone);
        return buffer;
    }
    // No copy is made here; the result is the caller's own memory.
    return source;
}
}

// The table is built once, on the first call. The reference stays valid for the life of the
// program, and a format out of range yields the empty entry, so callers can read the result
// without a further check.
const GLTextureFormat& GetGLTextureFormat(TextureFormat format)
{
    static const auto table = [] {
        std::vector<GLTextureFormat> t(kTexFormatTotalCount);
        for (int i = 0; i < kTexFormatTotalCount; ++i)
            t[size_t(i)] = MakeFormatTable(i);
        return t;
    }();
    static const GLTextureFormat none;
    return format >= 0 && format < kTexFormatTotalCount ? table[size_t(format)] : none;
}

void GfxDeviceGL::UploadTexture2D(TextureID texture, TextureDimension dimension, const uint8_t* srcData, int width, int height, TextureFormat format,
                                  int mipCount, bool newOrResized, int mipLevelsToSkip, int usageMode)
{
    if (dimension != kTexDim2D)
    {
        AssertString("Incorrect texture dimension!");
        return;
    }
    // Formats without a table entry are refused, except the other block formats, which go on to
    // the decompression decision below.
    if (srcData == nullptr || width <= 0 || height <= 0 || (GetGLTextureFormat(format).internalFormat == 0 && !IsOtherBlockFormat(format)))
        return;
    bool decompress = DecideTextureDecompression(format, usageMode);
    // Without BGRA support the table's fallback is used: ARGB32 is converted to RGBA32, while
    // RGB24 falls back to itself and needs no conversion.
    TextureFormat uploadFormat = decompress ? kTexFormatRGBA32 : (gGraphicsCaps.hasBGRATextures ? format : GetGLTextureFormat(format).fallback);
    bool compressed = !decompress && IsDXT(format);
    TextureFitResult fit = FitTextureUpload(mipLevelsToSkip, format, uploadFormat, mipCount, compressed, srcData, width, height,
                                            m_TextureBytes + m_MemoryStats.renderTextureBytes, gGraphicsCaps.maxTextureSize, gGraphicsCaps.videoMemoryMB);
    if (compressed && (fit.uploadWidth != fit.width || fit.uploadHeight != fit.height))
    {
        // Compressed data cannot be scaled: the reduced level goes up decompressed instead.
        decompress = true;
        compressed = false;
        uploadFormat = kTexFormatRGBA32;
    }
    // glIsTexture is false for a name that was never bound, so it has to be asked before
    // SetTexture binds it. Such a texture has no storage for a sub-image update to write into.
    bool fullUpload = newOrResized || gGL.glIsTexture(texture.m_ID) != GL_TRUE;
    SetTexture(0, texture, kTexDim2D);
    gGL.glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    // Rows are tightly packed. With GL's default alignment of 4, a 3-pixel RGB24 row of 9 bytes
    // would be read as 12.
    gGL.glPixelStorei(GL_UNPACK_ALIGNMENT, 1);

    // Looked up only now because the scaling case above may have changed uploadFormat.
    const GLTextureFormat& gl = GetGLTextureFormat(uploadFormat);
    UploadBuffers buffers;
    const uint8_t* source = fit.data;
    int srcW = fit.width, srcH = fit.height, upW = fit.uploadWidth, upH = fit.uploadHeight;
    // GL levels count from 0 wherever the source starts: first level 2 and last level 5 become GL
    // levels 0 to 3.
    for (int level = fit.firstLevel, glLevel = 0; level <= fit.lastLevel; ++level, ++glLevel)
    {
        const uint8_t* pixels = PrepareLevel(buffers, source, srcW, srcH, format, uploadFormat, decompress);
        // Compressed levels narrower or lower than a block are specified whole instead of through
        // a sub-image update.
        bool full = fullUpload || (compressed && (upW < 4 || upH < 4));
        // Scaling follows conversion, so both surfaces are in uploadFormat. Compressed levels
        // never need it: a size mismatch has already switched them to decompression.
        if (!compressed && (upW != srcW || upH != srcH))
        {
            uint8_t* scaled = buffers.Get(buffers.scaled, size_t(ImageByteSize(upW, upH, uploadFormat, 1)));
            BlitterCopy(Surface(upW, upH, uploadFormat, scaled), Surface(srcW, srcH, uploadFormat, pixels), kBlitterScaleBilinear);
            pixels = scaled;
        }
        if (compressed)
        {
            const int bytes = CompressedImageSize(upW, upH, uploadFormat);
            if (full)
                gGL.glCompressedTexImage2DARB(GL_TEXTURE_2D, glLevel, gl.internalFormat, upW, upH, 0, bytes, pixels);
            else
                gGL.glCompressedTexSubImage2DARB(GL_TEXTURE_2D, glLevel, 0, 0, upW, upH, gl.internalFormat, bytes, pixels);
        }
        else if (full)
            gGL.glTexImage2D(GL_TEXTURE_2D, glLevel, gl.internalFormat, upW, upH, 0, gl.pixelFormat, gl.type, pixels);
        else
            gGL.glTexSubImage2D(GL_TEXTURE_2D, glLevel, 0, 0, upW, upH, gl.pixelFormat, gl.type, pixels);
        // The step uses the source size and original format, not the upload's, because it walks
        // the caller's data.
        source += ImageByteSize(srcW, srcH, format, 1);
        // Each side stops at 1 on its own: 8x2 is followed by 4x1, 2x1 and 1x1.
        srcW = std::max(srcW / 2, 1);
        srcH = std::max(srcH / 2, 1);
        upW = std::max(upW / 2, 1);
        upH = std::max(upH / 2, 1);
    }
    // GL expects a chain down to 1x1 unless told otherwise, and treats a shorter one as incomplete
    // when mip filtering. For source levels 2 to 5 the limit is 3.
    if (fit.firstLevel == fit.lastLevel)
        gGL.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    else
        gGL.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, fit.lastLevel - fit.firstLevel);
    SetTextureMemory(texture, fit.neededBytes);
}

// Updates part of a level whose storage must already exist. Block formats are refused along with
// unknown ones, since both have pixelFormat 0.
void GfxDeviceGL::UploadTexture2DRegion(TextureID texture, const uint8_t* srcData, int mipLevel, int x, int y, int width, int height,
                                        TextureFormat format)
{
    if (srcData == nullptr || width <= 0 || height <= 0 || GetGLTextureFormat(format).pixelFormat == 0)
        return;
    SetTexture(0, texture, kTexDim2D);
    TextureFormat uploadFormat = format;
    std::vector<uint8_t> converted;
    if (!gGraphicsCaps.hasBGRATextures && GetGLTextureFormat(format).fallback != format)
    {
        uploadFormat = GetGLTextureFormat(format).fallback;
        converted.assign(size_t(ImageByteSize(width, height, uploadFormat, 1)), 0);
        BlitterCopy(Surface(width, height, uploadFormat, converted.data()), Surface(width, height, format, srcData), kBlitterScaleNone);
        // The converted buffer lives until the function returns, so the pointer is still valid for
        // the upload below.
        srcData = converted.data();
    }
    const GLTextureFormat& gl = GetGLTextureFormat(uploadFormat);
    gGL.glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    gGL.glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    gGL.glTexSubImage2D(GL_TEXTURE_2D, mipLevel, x, y, width, height, gl.pixelFormat, gl.type, srcData);
}

// The source holds six faces, faceDataSize bytes apart, each with its own mip chain. Every level
// is specified whole, and a mipCount of 0 still uploads the base level.
void GfxDeviceGL::UploadTextureCube(TextureID texture, const uint8_t* srcData, int faceDataSize, int size, TextureFormat format, int mipCount, bool)
{
    if (!gGraphicsCaps.hasCubeMaps || srcData == nullptr || size <= 0)
        return;
    SetTexture(0, texture, kTexDimCUBE);
    gGL.glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    gGL.glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    int usage = 0;
    const bool decompress = DecideTextureDecompression(format, usage);
    const TextureFormat uploadFormat = decompress ? kTexFormatRGBA32 : (gGraphicsCaps.hasBGRATextures ? format : GetGLTextureFormat(format).fallback);
    const bool compressed = !decompress && IsDXT(format);
    const GLTextureFormat& gl = GetGLTextureFormat(uploadFormat);
    UploadBuffers buffers;
    int64_t bytes = 0;
    for (int face = 0; face < 6; ++face)
    {
        // Each face starts from its own offset instead of where the last one ended, so padding
        // after a face's levels does no harm.
        const uint8_t* source = srcData + size_t(face) * size_t(faceDataSize);
        int side = size;
        for (int level = 0; level < std::max(mipCount, 1); ++level)
        {
            const uint8_t* pixels = PrepareLevel(buffers, source, side, side, format, uploadFormat, decompress);
            const GLenum target = GL_TEXTURE_CUBE_MAP_POSITIVE_X + face;
            if (compressed)
                gGL.glCompressedTexImage2DARB(target, level, gl.internalFormat, side, side, 0, CompressedImageSize(side, side, format), pixels);
            else
                gGL.glTexImage2D(target, level, gl.internalFormat, side, side, 0, gl.pixelFormat, gl.type, pixels);
            // Memory is counted in the uploaded format while the source advances in the original
            // one; the two differ for decompressed or converted data.
            bytes += ImageByteSize(side, side, uploadFormat, 1);
            source += ImageByteSize(side, side, format, 1);
            side = std::max(side / 2, 1);
        }
    }
    SetTextureMemory(texture, bytes);
}

// Sends the data in its own format with no conversion or decompression, so block formats are
// refused by their pixelFormat of 0. The entry point is tested too, as a driver may not supply it.
void GfxDeviceGL::UploadTexture3D(TextureID texture, const uint8_t* srcData, int width, int height, int depth, TextureFormat format, int mipCount, bool)
{
    const GLTextureFormat& gl = GetGLTextureFormat(format);
    if (!gGraphicsCaps.has3DTextures || gGL.glTexImage3D == nullptr || srcData == nullptr || gl.pixelFormat == 0)
        return;
    SetTexture(0, texture, kTexDim3D);
    gGL.glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    gGL.glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    for (int level = 0; level < std::max(mipCount, 1); ++level)
    {
        gGL.glTexImage3D(GL_TEXTURE_3D, level, gl.internalFormat, width, height, depth, 0, gl.pixelFormat, gl.type, srcData);
        srcData += ImageByteSize(width, height, format, depth);
        width = std::max(width / 2, 1);
        height = std::max(height / 2, 1);
    }
}

// Answers false, before any GL call, for other formats or when the rectangle would not fit in the
// image at destX, destY.
bool GfxDeviceGL::ReadTargetIntoImage(ImageView& image, int left, int bottom, int width, int height, int destX, int destY)
{
    const TextureFormat format = image.GetFormat();
    if (format != kTexFormatAlpha8 && format != kTexFormatRGB24 && format != kTexFormatARGB32)
        return false;
    if (image.GetImageData() == nullptr || width <= 0 || height <= 0 || destX < 0 || destY < 0 || destX + width > image.GetWidth() ||
        destY + height > image.GetHeight())
        return false;
    const int bytesPerPixel = BytesPerPixelOfFormat(format);
    const GLTextureFormat& gl = GetGLTextureFormat(format);
    // GL counts the row length in pixels, not bytes: an ARGB32 image with 1024-byte rows gives
    // 256. This places a narrower rectangle's rows correctly within the image.
    gGL.glPixelStorei(GL_PACK_ROW_LENGTH, image.GetRowBytes() / bytesPerPixel);
    gGL.glPixelStorei(GL_PACK_ALIGNMENT, 1);
    gGL.glReadPixels(left, bottom, width, height, gl.pixelFormat, gl.type, image.GetRowPtr(destY) + size_t(destX) * bytesPerPixel);
    // Back to GL's default, so that later reads do not inherit this image's row length.
    gGL.glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    return true;
}

void GfxDeviceGL::SetTextureMemory(TextureID texture, int64_t bytes)
{
    // A texture seen for the first time gets a zero entry, so its whole size is added. Going from
    // 1000 to 600 bytes changes the total by -400.
    int64_t& entry = m_TextureSizes[texture.m_ID];
    m_TextureBytes += bytes - entry;
    entry = bytes;
}
