/*
 * Moves pixels between processor memory and OpenGL ES 2.0. An upload asks GetUploadFormatGLES20
 * which format the context takes, binds the texture on unit 0 and walks the mip levels: a
 * LevelConverter brings a level into that format and UploadLevel sends it, while a block format
 * the context takes bypasses the converter. The source pointer advances by sizes in the source
 * format, whatever was sent. The table behind GetGLES20TextureFormat supplies the OpenGL enums and
 * fallbacks for both directions. ReadPixelsGLES20 reads straight into the image when format and
 * row layout allow it, else through a temporary RGBA buffer.
 */
#include "Runtime/GfxDevice/opengles20/TexturesGLES20.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/opengl/TexturesGL.h"
#include "Runtime/Graphics/Image.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/Word.h"

namespace
{
// Entries come in three shapes. Uncompressed formats carry all three enums, block formats only the
// internal format, and formats that must be converted only a fallback. An internal format of 0
// therefore means that the format cannot go up as itself.
GLES20TextureFormat MakeFormat(int format)
{
    switch (format)
    {
    case kTexFormatAlpha8: return {GL_ALPHA, GL_ALPHA, GL_UNSIGNED_BYTE, 0};
    case kTexFormatARGB4444: return {GL_RGBA, GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4, 0};
    case kTexFormatRGB24: return {GL_RGB, GL_RGB, GL_UNSIGNED_BYTE, 0};
    case kTexFormatRGBA32: return {GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE, 0};
    case kTexFormatARGB32: return {0, 0, 0, kTexFormatRGBA32};
    case kTexFormatARGBFloat: return {0, 0, 0, kTexFormatRGBA32};
    case kTexFormatRGB565: return {GL_RGB, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, 0};
    case kTexFormatBGR24: return {0, 0, 0, kTexFormatRGB24};
    case kTexFormatAlpha16: return {0, 0, 0, kTexFormatAlpha8};
    case kTexFormatDXT1: return {GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 0, 0, 0};
    case kTexFormatDXT3: return {GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 0, 0, 0};
    case kTexFormatDXT5: return {GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 0, 0, 0};
    case kTexFormatPVRTC_RGB2: return {GL_COMPRESSED_RGB_PVRTC_2BPPV1_IMG, 0, 0, 0};
    case kTexFormatPVRTC_RGBA2: return {GL_COMPRESSED_RGBA_PVRTC_2BPPV1_IMG, 0, 0, 0};
    case kTexFormatPVRTC_RGB4: return {GL_COMPRESSED_RGB_PVRTC_4BPPV1_IMG, 0, 0, 0};
    case kTexFormatPVRTC_RGBA4: return {GL_COMPRESSED_RGBA_PVRTC_4BPPV1_IMG, 0, 0, 0};
    case kTexFormatETC_RGB4: return {GL_ETC1_RGB8_OES, 0, 0, 0};
    case kTexFormatATC_RGB4: return {GL_ATC_RGB_AMD, 0, 0, 0};
    case kTexFormatATC_RGBA8: return {GL_ATC_RGBA_INTERPOLATED_ALPHA_AMD, 0, 0, 0};
    default: return {};
    }
}

bool IsBlockFormat(TextureFormat format)
{
    return (format >= kTexFormatDXT1 && format <= 20) || (format >= kTexFormatPVRTC_RGB2 && format <= kTexFormatATC_RGBA8);
}

// A table fallback of 0 stands for RGBA32: BGR24 gives RGB24, while RGB565, whose entry names no
// fallback, gives RGBA32.
TextureFormat Fallback(TextureFormat format)
{
    const TextureFormat fallback = GetGLES20TextureFormat(format).fallback;
    return fallback != 0 ? fallback : kTexFormatRGBA32;
}

// The OpenGL upload calls name a target, not a texture, so this has to run before them.
void BindOnUnit0(TextureID texture, TextureDimension dimension)
{
    GetGfxDevice().SetTexture(0, texture, dimension);
    // Rows are sent without padding. With OpenGL's default alignment of 4, an RGB24 row 3 pixels
    // wide would be read as 12 bytes instead of 9, and the rows after it would shift.
    gGLES.glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
}

// One conversion buffer per upload, made at the first level that needs it.
class LevelConverter
{
public:
    LevelConverter(TextureFormat format, TextureFormat uploadFormat, bool decompress)
        : m_Format(format), m_UploadFormat(uploadFormat), m_Decompress(decompress)
    {
    }

    // The level in the upload format.
    const uint8_t* Convert(const uint8_t* source, int width, int height)
    {
        if (m_Decompress)
        {
            // A block covers 4x4 pixels, so the smallest levels still get room for a whole one: a
            // 2x1 level takes 4 * 4 * 4 = 64 bytes.
            uint8_t* buffer = Buffer(size_t(std::max(width, 4)) * size_t(std::max(height, 4)) * 4);
            DecompressToRGBA32(width, height, m_Format, source, buffer);
            return buffer;
        }
        if (m_Format != m_UploadFormat)
        {
            uint8_t* buffer = Buffer(size_t(ImageByteSize(width, height, m_UploadFormat, 1)));
            ConvertTextureLevel(width, height, m_Format, source, m_UploadFormat, buffer);
            return buffer;
        }
        // Reached only when source and upload format are the same, so this reorders bits without
        // changing the format.
        if (m_UploadFormat == kTexFormatARGB4444)
        {
            // The engine keeps alpha in the top bits, OpenGL ES in the bottom ones.
            const size_t pixels = size_t(width) * size_t(height);
            uint8_t* buffer = Buffer(pixels * 2);
            for (size_t i = 0; i < pixels; ++i)
            {
                uint16_t value;
                // Copied with memcpy because a byte pointer need not be aligned for 16-bit access.
                std::memcpy(&value, source + i * 2, 2);
                // Rotates the value left by 4 bits: 0xF123, with alpha F on top, becomes 0x123F,
                // with alpha at the bottom.
                value = uint16_t((value << 4) | (value >> 12));
                std::memcpy(buffer + i * 2, &value, 2);
            }
            return buffer;
        }
        // Nothing to change: the caller's own data is returned, not a copy.
        return source;
    }

private:
    // The buffer grows but does not shrink, so the smaller levels after the first reuse its
    // memory. A pointer from one Convert call is good only until the next, which may overwrite or
    // move the contents.
    uint8_t* Buffer(size_t bytes)
    {
        if (m_Buffer.size() < bytes)
            m_Buffer.resize(bytes);
        return m_Buffer.data();
    }

    TextureFormat m_Format;
    TextureFormat m_UploadFormat;
    bool m_Decompress;
    std::vector<uint8_t> m_Buffer;
};

// Sends one level; false (logged) when the upload format cannot go up.
bool UploadLevel(GLenum target, int level, TextureFormat uploadFormat, bool compressed, int width, int height, const uint8_t* pixels)
{
    if (compressed)
    {
        GLenum internalFormat = 0;
        const int bytes = CompressedImageSizeGLES20(uploadFormat, width, height, internalFormat);
        // A size of 0 is how CompressedImageSizeGLES20 reports a format it has no rule for.
        if (bytes < 1)
        {
            ErrorString(Format("Format not supported: %u!", unsigned(uploadFormat)));
            return false;
        }
        gGLES.glCompressedTexImage2D(target, level, internalFormat, width, height, 0, bytes, pixels);
        return true;
    }
    const GLES20TextureFormat& gl = GetGLES20TextureFormat(uploadFormat);
    // glTexImage2D needs an external format too, which block entries lack; one of those arriving
    // here uncompressed is refused.
    if (gl.internalFormat == 0 || gl.externalFormat == 0)
    {
        ErrorString(Format("Format not supported: %u!", unsigned(uploadFormat)));
        return false;
    }
    gGLES.glTexImage2D(target, level, GLint(gl.internalFormat), width, height, 0, gl.externalFormat, gl.type, pixels);
    return true;
}
}

const GLES20TextureFormat& GetGLES20TextureFormat(TextureFormat format)
{
    // Built once, on the first call, and indexed by the format number. Callers may keep the
    // returned reference, since the table does not change afterwards.
    static const auto table = [] {
        std::vector<GLES20TextureFormat> entries(kTexFormatTotalCount);
        for (int i = 0; i < kTexFormatTotalCount; ++i)
            entries[size_t(i)] = MakeFormat(i);
        return entries;
    }();
    static const GLES20TextureFormat none;
    return format >= 0 && format < kTexFormatTotalCount ? table[size_t(format)] : none;
}

TextureFormat GetUploadFormatGLES20(TextureFormat format, bool& outCompressed, bool& outDecompress)
{
    outCompressed = IsBlockFormat(format);
    outDecompress = false;
    // Two conditions: the table must know an internal format and the context must support the
    // format. ARGB32 fails the first whatever the context reports.
    if (GetGLES20TextureFormat(format).internalFormat != 0 && gGraphicsCaps.SupportsTextureFormat(format))
        return format;
    // A block format that cannot go up changes from compressed to decompressed, so at most one of
    // the two flags is true on return.
    outDecompress = outCompressed;
    outCompressed = false;
    if (format >= kTexFormatPVRTC_RGB2 && format <= kTexFormatPVRTC_RGBA4)
        PrintLog("WARNING: PVRTC texture format is not supported, decompressing texture\n");
    else if (format >= kTexFormatDXT1 && format <= kTexFormatDXT5)
        PrintLog("WARNING: DXT texture format is not supported, decompressing texture\n");
    else if (format == kTexFormatETC_RGB4)
        PrintLog("WARNING: ETC texture format is not supported, decompressing texture\n");
    else if (format == kTexFormatATC_RGB4 || format == kTexFormatATC_RGBA8)
        PrintLog("WARNING: ATC texture format is not supported, decompressing texture\n");
    // Decompression ends in RGBA32 for every block format; the others take the table's fallback,
    // as Alpha16 takes Alpha8.
    return outDecompress ? kTexFormatRGBA32 : Fallback(format);
}

int CompressedImageSizeGLES20(TextureFormat format, int width, int height, GLenum& outInternalFormat)
{
    outInternalFormat = GetGLES20TextureFormat(format).internalFormat;
    // Partial blocks count as whole ones: a 5x5 DXT1 level has 2 * 2 blocks and takes 4 * 8 = 32
    // bytes, and a 1x1 level still takes 8.
    const int blocks = ((width + 3) / 4) * ((height + 3) / 4);
    switch (format)
    {
    case kTexFormatDXT1:
    case kTexFormatATC_RGB4:
    case kTexFormatETC_RGB4: return blocks * 8;
    case kTexFormatDXT3:
    case kTexFormatDXT5:
    case kTexFormatATC_RGBA8: return blocks * 16;
    case kTexFormatPVRTC_RGB2:
    // PVRTC levels have a minimum size. At 2 bits per pixel a 4x4 level counts as 16x8 and takes
    // (16 * 8 * 2 + 7) / 8 = 32 bytes; at 4 bits the minimum is 8x8, again 32 bytes.
    case kTexFormatPVRTC_RGBA2: return (std::max(width, 16) * std::max(height, 8) * 2 + 7) / 8;
    case kTexFormatPVRTC_RGB4:
    case kTexFormatPVRTC_RGBA4: return (std::max(width, 8) * std::max(height, 8) * 4 + 7) / 8;
    default: return 0;
    }
}

void UploadTexture2DGLES20(TextureID texture, TextureDimension dimension, const uint8_t* data, int width, int height, TextureFormat format,
                           int mipCount, int mipLevelsToSkip)
{
    if (dimension != kTexDim2D)
    {
        ErrorString(Format("Incorrect texture dimension! (dimension = %d)", dimension));
        return;
    }
    if (data == nullptr || width <= 0 || height <= 0 || mipCount <= 0)
        return;
    bool compressed = false, decompress = false;
    const TextureFormat uploadFormat = GetUploadFormatGLES20(format, compressed, decompress);
    BindOnUnit0(texture, kTexDim2D);
    LevelConverter converter(format, uploadFormat, decompress);
    // Clamped so that the last level remains a candidate: asking to skip 5 levels of 3 gives 2.
    const int first = std::min(std::max(mipLevelsToSkip, 0), mipCount - 1);
    // Levels above the size limit are passed over without taking an OpenGL level number.
    int glLevel = 0;
    for (int level = 0; level < mipCount; ++level)
    {
        // With a size limit of 2048 and nothing skipped, level 1 of a 4096x4096 texture becomes
        // OpenGL level 0. If no level fits, nothing is sent.
        if (level >= first && width <= gGraphicsCaps.maxTextureSize && height <= gGraphicsCaps.maxTextureSize)
        {
            const uint8_t* pixels = compressed ? data : converter.Convert(data, width, height);
            if (!UploadLevel(GL_TEXTURE_2D, glLevel, uploadFormat, compressed, width, height, pixels))
                return;
            ++glLevel;
        }
        // Runs for passed-over levels too, and measures in the source format, because data still
        // points into the unconverted chain.
        data += ImageByteSize(width, height, format, 1);
        // Each side halves on its own and stops at 1: 8x2 is followed by 4x1, 2x1 and 1x1.
        width = std::max(width / 2, 1);
        height = std::max(height / 2, 1);
    }
}

void UploadTextureCubeGLES20(TextureID texture, const uint8_t* data, int bytesPerFace, int size, TextureFormat format, int mipCount)
{
    if (data == nullptr || size <= 0 || bytesPerFace <= 0 || mipCount <= 0)
        return;
    bool compressed = false, decompress = false;
    const TextureFormat uploadFormat = GetUploadFormatGLES20(format, compressed, decompress);
    BindOnUnit0(texture, kTexDimCUBE);
    LevelConverter converter(format, uploadFormat, decompress);
    for (int face = 0; face < 6; ++face)
    {
        // Each face starts from its own multiple of bytesPerFace, not from where the last one
        // ended, so padding after a face's mip chain does no harm.
        const uint8_t* source = data + size_t(face) * size_t(bytesPerFace);
        int side = size;
        for (int level = 0; level < mipCount; ++level)
        {
            const uint8_t* pixels = compressed ? source : converter.Convert(source, side, side);
            // The six face targets are consecutive enums, so the face number can be added to the
            // first. Level numbers go to OpenGL unchanged, as no level is skipped here.
            if (!UploadLevel(GL_TEXTURE_CUBE_MAP_POSITIVE_X + GLenum(face), level, uploadFormat, compressed, side, side, pixels))
                return;
            source += ImageByteSize(side, side, format, 1);
            side = std::max(side / 2, 1);
        }
    }
}

void UploadTexture2DRegionGLES20(TextureID texture, const uint8_t* data, int mipLevel, int x, int y, int width, int height, TextureFormat format)
{
    if (data == nullptr || width <= 0 || height <= 0)
        return;
    // Refused before the texture is bound: glTexSubImage2D needs an external format and type,
    // which block formats do not have.
    if (IsBlockFormat(format))
    {
        ErrorString(Format("Format not supported: %u!", unsigned(format)));
        return;
    }
    bool compressed = false, decompress = false;
    // The choice is the one a full upload of this format makes. It has to be, because OpenGL ES
    // 2.0 wants a sub-image in the format its level was created with.
    const TextureFormat uploadFormat = GetUploadFormatGLES20(format, compressed, decompress);
    const GLES20TextureFormat& gl = GetGLES20TextureFormat(uploadFormat);
    if (gl.externalFormat == 0)
    {
        ErrorString(Format("Format not supported: %u!", unsigned(uploadFormat)));
        return;
    }
    BindOnUnit0(texture, kTexDim2D);
    LevelConverter converter(format, uploadFormat, false);
    gGLES.glTexSubImage2D(GL_TEXTURE_2D, mipLevel, x, y, width, height, gl.externalFormat, gl.type, converter.Convert(data, width, height));
}

bool ReadPixelsGLES20(int x, int y, int width, int height, ImageView& image, int destX, int destY)
{
    const TextureFormat format = image.GetFormat();
    if (format != kTexFormatAlpha8 && format != kTexFormatRGB24 && format != kTexFormatRGBA32 && format != kTexFormatARGB32)
        return false;
    if (!image.HasData() || width <= 0 || height <= 0 || destX < 0 || destY < 0 || destX + width > image.GetWidth() ||
        destY + height > image.GetHeight())
        return false;
    // Without this, OpenGL would pad each row it writes to 4 bytes, and the row-length test below
    // would not hold for Alpha8 or RGB24.
    gGLES.glPixelStorei(GL_PACK_ALIGNMENT, 1);
    const int bytesPerPixel = BytesPerPixelOfFormat(format);
    const ImageView target = image.SubRect(destX, destY, width, height);
    // OpenGL ES packs the rows it reads: straight into the image only when the image's rows are
    // just as long.
    const bool packedRows = image.GetRowBytes() == width * bytesPerPixel || height == 1;
    bool direct = format == kTexFormatRGBA32;
    // OpenGL ES 2.0 guarantees reads as RGBA bytes plus one pair of the implementation's choosing.
    // Alpha8 and RGB24 are read directly only when they are that pair; ARGB32 has no external
    // format in the table and takes the buffer.
    if (format != kTexFormatRGBA32)
    {
        GLint readFormat = 0, readType = 0;
        gGLES.glGetIntegerv(GL_IMPLEMENTATION_COLOR_READ_FORMAT, &readFormat);
        gGLES.glGetIntegerv(GL_IMPLEMENTATION_COLOR_READ_TYPE, &readType);
        const GLES20TextureFormat& gl = GetGLES20TextureFormat(format);
        direct = gl.externalFormat != 0 && GLenum(readFormat) == gl.externalFormat && GLenum(readType) == gl.type;
    }
    if (direct && packedRows)
    {
        const GLES20TextureFormat& gl = GetGLES20TextureFormat(format);
        gGLES.glReadPixels(x, y, width, height, gl.externalFormat, gl.type, target.GetImageData());
        return true;
    }
    std::vector<uint8_t> rgba(size_t(width) * size_t(height) * 4);
    gGLES.glReadPixels(x, y, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    // The view wraps rgba, which has to stay alive until the blit has converted the pixels and
    // placed them row by row in the target rectangle.
    ImageView source(width, height, width * 4, kTexFormatRGBA32, rgba.data());
    ImageView destination = target;
    destination.BlitImage(source);
    return true;
}
