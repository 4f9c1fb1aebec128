// Pixel access of Texture2D: single pixels, bilinear samples, blocks of float colours, whole
// levels of 32-bit colours, reading back the render target, compression and PNG encoding.

#include <algorithm>
#include <cstdlib>

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Graphics/BlockCompression.h"
#include "Runtime/Graphics/ImagePNG.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Misc/EngineServices.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/Word.h"

namespace
{
// Pixel access works on the copy of the texture held in m_TexData. Each public method first calls
// CheckPixelsReadable, then checks the image index, mip level or format it depends on, and only
// then hands a raw level pointer or an ImageView to the shared image helpers. Failed checks mostly
// log an error through PIXEL_ERROR and leave the pixels as they were. Single-pixel and block calls
// take an image index, while the Color32, compression and PNG calls work on image 0. Compress is
// the one method that replaces the storage itself, so it saves the pixels before it re-initialises
// the texture.
const char kTexture2DPixelsLogSource[] = "Runtime/Graphics/Texture2D";
const char kUnsupportedReadFormat[] = "Unsupported image format - the texture needs to be ARGB32 or RGB24";
const char kNoImageReference[] = "Unable to retrieve image reference";
// Returned by the single-pixel getters when a check fails, so a caller can't tell a failure from a
// pixel that really is white.
const ColorRGBA kWhite(1.0f, 1.0f, 1.0f, 1.0f);
}

// A macro rather than a function so that __LINE__ is the line of the failing check. It calls
// GetInstanceID(), so it only compiles inside member functions.
#define PIXEL_ERROR(message) DebugStringToFile(message, 0, kTexture2DPixelsLogSource, __LINE__, kLogModeError, GetInstanceID())

// The presence of m_TexData alone decides the result; m_IsReadable merely picks the message. A
// texture marked not readable that still holds its data therefore passes.
bool Texture2D::CheckPixelsReadable()
{
    if (m_TexData != nullptr)
        return true;
    if (m_IsReadable)
        PIXEL_ERROR(Format("Texture '%s' has no data", GetName()));
    else
        PIXEL_ERROR(Format("Texture '%s' is not readable, the texture memory can not be accessed from scripts. You can make the texture "
                           "readable in the Texture Import Settings.",
                           GetName()));
    return false;
}

void Texture2D::SetPixel(int frame, int x, int y, const ColorRGBA& color)
{
    if (!CheckPixelsReadable())
        return;
    if (frame < 0 || frame >= m_ImageCount)
    {
        PIXEL_ERROR(Format("SetPixel called on an undefined image (valid values are 0 - %d", m_ImageCount - 1));
        return;
    }
    ImageView image;
    if (!GetWritableImage(image, frame, 0))
    {
        // The view has already been refused here; the format is tested only to give a more helpful
        // message for compressed textures.
        if (IsCompressedTextureFormat(m_TextureFormat))
            PIXEL_ERROR("Unsupported texture format - needs to be ARGB32, RGBA32, RGB24 or Alpha8");
        else
            PIXEL_ERROR(kNoImageReference);
        return;
    }
    // x and y are not range-checked in this method; they go to the helper together with the wrap
    // mode and the level size.
    SetImagePixel(image.GetImageData(), image.GetWidth(), image.GetHeight(), m_TextureFormat, GetWrapMode(), x, y, color);
}

ColorRGBA Texture2D::GetPixel(int frame, int x, int y)
{
    if (!CheckPixelsReadable())
        return kWhite;
    if (frame < 0 || frame >= m_ImageCount)
    {
        PIXEL_ERROR(Format("GetPixel called on an undefined image (valid values are 0 - %d", m_ImageCount - 1));
        return kWhite;
    }
    const Color32 color = GetImagePixel(GetLevelData(frame, 0), m_Width, m_Height, m_TextureFormat, GetWrapMode(), x, y);
    // Maps bytes 0 to 255 onto 0 to 1, so 255 becomes exactly 1.0 and 51 becomes 0.2.
    return ColorRGBA(color.r / 255.0f, color.g / 255.0f, color.b / 255.0f, color.a / 255.0f);
}

ColorRGBA Texture2D::GetPixelBilinear(int frame, float u, float v)
{
    if (!CheckPixelsReadable())
        return kWhite;
    if (frame < 0 || frame >= m_ImageCount)
    {
        PIXEL_ERROR(Format("GetPixelBilinear called on an undefined image (valid values are 0 - %d", m_ImageCount - 1));
        return kWhite;
    }
    return SampleImageBilinear(GetLevelData(frame, 0), m_Width, m_Height, m_TextureFormat, GetWrapMode(), u, v);
}

void Texture2D::SetPixels(int x, int y, int blockWidth, int blockHeight, int colorCount, const ColorRGBA* colors, int mipLevel, int frame)
{
    // An empty block returns silently, before the mip level and image index are looked at, so bad
    // values for those go unreported in that case.
    if (!CheckPixelsReadable() || blockWidth == 0 || blockHeight == 0)
        return;
    // The device's level count can exceed the buffer's for sides that are not powers of two.
    if (mipLevel < 0 || mipLevel >= CountMipmaps() || mipLevel >= CountDataMipmaps())
    {
        PIXEL_ERROR("Invalid mip level");
        return;
    }
    if (frame < 0 || frame >= m_ImageCount)
    {
        PIXEL_ERROR(Format("SetPixels called on an undefined image (valid values are 0 - %d", m_ImageCount - 1));
        return;
    }
    // Level sides are halved by shifting and held at 1 or more: a 16x2 image at level 2 is 4x1,
    // because 2 >> 2 would give 0.
    SetImagePixels(GetLevelData(frame, mipLevel), std::max(1, m_Width >> mipLevel), std::max(1, m_Height >> mipLevel), m_TextureFormat, x,
                   y, blockWidth, blockHeight, colorCount, colors);
}

bool Texture2D::GetPixels(int x, int y, int blockWidth, int blockHeight, int mipLevel, int frame, ColorRGBA* colors)
{
    if (!CheckPixelsReadable())
        return false;
    // Reading nothing counts as success and leaves colors untouched, whereas an unreadable texture
    // has already returned false above.
    if (blockWidth == 0 || blockHeight == 0)
        return true;
    if (mipLevel < 0 || mipLevel >= CountMipmaps() || mipLevel >= CountDataMipmaps())
    {
        PIXEL_ERROR("Invalid mip level");
        return false;
    }
    if (frame < 0 || frame >= m_ImageCount)
    {
        PIXEL_ERROR(Format("GetPixels called on an undefined image (valid values are 0 - %d", m_ImageCount - 1));
        return false;
    }
    return GetImagePixels(GetLevelData(frame, mipLevel), std::max(1, m_Width >> mipLevel), std::max(1, m_Height >> mipLevel),
                          m_TextureFormat, x, y, blockWidth, blockHeight, colors);
}

// Reads image 0 only. The caller must provide room for the level's width times height colours,
// since no count is passed to check against.
void Texture2D::GetPixels32(int mipLevel, Color32* colors)
{
    if (!CheckPixelsReadable())
        return;
    if (mipLevel < 0 || mipLevel >= CountDataMipmaps())
    {
        PIXEL_ERROR("Invalid mip level");
        return;
    }
    const int width = std::max(1, m_Width >> mipLevel);
    const int height = std::max(1, m_Height >> mipLevel);
    // Wraps the caller's array as a tightly packed RGBA32 image, 4 bytes per pixel with no row
    // padding, so the blits below write straight into it.
    ImageView destination(width, height, width * 4, kTexFormatRGBA32, colors);
    if (!IsCompressedTextureFormat(m_TextureFormat))
    {
        destination.BlitImage(MakeLevelView(0, mipLevel), kImageBlitCopy);
        return;
    }
    // A compressed format without a decoder ends here without an error, and the caller's array
    // keeps its old contents.
    if (DecodableBlockSize(m_TextureFormat) == 0)
        return;
    dynamic_array<uint8_t> scratch;
    const uint8_t* blocks = GetLevelBlocks(0, mipLevel, scratch);
    // At least 4, so the remainders and divisions below never use a smaller block side or zero.
    const int minimum = std::max(GetMinimumTextureSize(m_TextureFormat), 4);
    // When both sides are whole multiples of the block side, the decoder's output fits the
    // caller's array exactly and no temporary image is needed.
    if (width % minimum == 0 && height % minimum == 0)
    {
        DecompressBlockFormatImage(m_TextureFormat, width, height, blocks, width, height, reinterpret_cast<uint8_t*>(colors));
        return;
    }
    // The decoder writes whole blocks: decode into a rounded-up image and copy the level's part.
    const int paddedWidth = (std::max(width, minimum) + minimum - 1) / minimum * minimum;
    const int paddedHeight = (std::max(height, minimum) + minimum - 1) / minimum * minimum;
    Image padded(paddedWidth, paddedHeight, kTexFormatRGBA32);
    if (!padded.HasPixels())
        return;
    if (DecompressBlockFormatImage(m_TextureFormat, width, height, blocks, paddedWidth, paddedHeight, padded.GetImageData()))
        destination.BlitImage(padded, kImageBlitCopy);
}

void Texture2D::SetPixels32(int mipLevel, const Color32* colors)
{
    if (!CheckPixelsReadable())
        return;
    ImageView destination;
    if (!GetWritableImage(destination, 0, mipLevel))
        return;
    // The source takes its size from the destination level, so colors must hold that many entries.
    // The const_cast is there because the view takes a non-const pointer; the array only serves as
    // the blit's source.
    const ImageView source(destination.GetWidth(), destination.GetHeight(), destination.GetWidth() * 4, kTexFormatRGBA32,
                           const_cast<Color32*>(colors));
    destination.BlitImage(source, kImageBlitCopy);
}

void Texture2D::ReadPixels(int frame, int x, int y, int width, int height, int destX, int destY, bool flipVertically,
                           bool recalculateMipMaps)
{
    if (!CheckPixelsReadable())
        return;
    if (frame < 0 || frame >= m_ImageCount)
    {
        PIXEL_ERROR(Format("ReadPixels called on undefined image %d (valid values are 0 - %d", frame, m_ImageCount - 1));
        return;
    }
    if (m_TextureFormat != kTexFormatARGB32 && m_TextureFormat != kTexFormatRGB24)
    {
        PIXEL_ERROR(kUnsupportedReadFormat);
        return;
    }
    ImageView image;
    if (!GetWritableImage(image, frame, 0))
    {
        PIXEL_ERROR(kNoImageReference);
        return;
    }
    // Without an active render texture, the coordinates are relative to the window rectangle, so
    // its origin is added. This has to come before the clipping below: x = -5 with an origin of
    // 100 is 95 and loses nothing.
    if (RenderTexture::GetActive() == nullptr)
    {
        float rect[4];
        GetEngineServices().rendering->GetWindowRect(rect);
        x += int(rect[0]);
        y += int(rect[1]);
    }
    // Cuts off the part left of the target: x = -3 with width 10 becomes x = 0 with width 7.
    if (x < 0)
    {
        width += x;
        x = 0;
    }
    if (y < 0)
    {
        height += y;
        y = 0;
    }
    // A destination outside the texture would have the device write outside the buffer.
    if (destX < 0 || destY < 0 || destX >= GetDataWidth() || destY >= GetDataHeight())
    {
        PIXEL_ERROR("ReadPixels destination is outside the texture");
        return;
    }
    // Limits the block to what remains of the texture: at destX 250 in a 256-wide texture, a width
    // of 20 becomes 6.
    width = std::min(width, GetDataWidth() - destX);
    height = std::min(height, GetDataHeight() - destY);
    // Clipping can leave zero or negative sizes, which must not reach the device; this case
    // returns without an error.
    if (width <= 0 || height <= 0 || !IsGfxDevicePresent())
        return;
    GetGfxDevice().ReadTargetIntoImage(image, x, y, width, height, destX, destY);
    if (flipVertically)
    {
        // Flips only the rectangle just read, so pixels around it stay in place.
        ImageView written = image.SubRect(destX, destY, width, height);
        written.FlipImageY();
    }
    // Only level 0 was written, so the smaller levels keep the old picture unless they are
    // rebuilt.
    if (recalculateMipMaps && m_MipMap)
        RebuildMipMap();
}

void Texture2D::Compress(bool dither)
{
    if (!CheckPixelsReadable())
        return;
    if (!gGraphicsCaps.hasS3TCCompression || IsCompressedTextureFormat(m_TextureFormat))
        return;
    // Size, mip flag and level count are taken now because InitTexture below sets the texture up
    // afresh.
    const int width = GetDataWidth();
    const int height = GetDataHeight();
    const bool mipMap = HasMipMap();
    const int levels = CountDataMipmaps();

    // Every level of image 0 as RGBA32, level after level.
    const int chainSize = CalculateImageMipMapSize(width, height, kTexFormatRGBA32);
    // Asks for at least one byte, since malloc(0) may return null and would look like a failed
    // allocation.
    uint8_t* chain = static_cast<uint8_t*>(malloc(size_t(std::max(chainSize, 1))));
    if (chain == nullptr)
    {
        PIXEL_ERROR("Failed to allocate texture memory");
        return;
    }
    for (int level = 0; level < levels; level++)
    {
        const int levelWidth = std::max(1, width >> level);
        const int levelHeight = std::max(1, height >> level);
        ImageView destination(levelWidth, levelHeight, levelWidth * 4, kTexFormatRGBA32,
                              chain + CalculateMipMapOffset(width, height, kTexFormatRGBA32, level));
        destination.BlitImage(MakeLevelView(0, level), kImageBlitCopy);
    }

    // DXT5 carries an alpha channel; formats without alpha use DXT1, which takes half the space (8
    // bytes per 4x4 block instead of 16).
    const TextureFormat format = HasAlphaTextureFormat(m_TextureFormat) ? kTexFormatDXT5 : kTexFormatDXT1;
    // From here on the chain is the source of the pixels. The new texture has a single image, and
    // if it is refused the compression is skipped but the chain is still freed.
    if (InitTexture(width, height, format, mipMap ? kMipmapMask : 0, 1))
    {
        for (int level = 0; level < levels; level++)
            CompressImageDXT(std::max(1, width >> level), std::max(1, height >> level),
                             chain + CalculateMipMapOffset(width, height, kTexFormatRGBA32, level),
                             m_TexData + CalculateMipMapOffset(width, height, format, level), format == kTexFormatDXT5, dither);
        // Each level has already been compressed from its own saved pixels, so the mip maps need
        // no rebuilding.
        ApplyWithoutMipmaps();
    }
    free(chain);
}

bool Texture2D::EncodeToPNG(std::vector<uint8_t>& output)
{
    if (!CheckPixelsReadable())
        return false;
    if (m_TextureFormat != kTexFormatARGB32 && m_TextureFormat != kTexFormatRGB24)
    {
        PIXEL_ERROR(kUnsupportedReadFormat);
        return false;
    }
    ImageView image;
    // Gives the encoder a view of image 0 at full size; the other images and the mip levels are
    // not written to the PNG.
    if (!GetWritableImage(image, 0, 0))
    {
        PIXEL_ERROR(kNoImageReference);
        return false;
    }
    if (!EncodeImageToPNG(image, output))
    {
        PIXEL_ERROR("Failed to encode to PNG");
        return false;
    }
    return true;
}
