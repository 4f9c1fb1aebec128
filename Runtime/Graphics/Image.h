#pragma once
// Images in memory: ImageView describes pixels owned elsewhere (size, row bytes, format and data),
// Image owns its pixels. Only the uncompressed formats 1 to 8 can be viewed. Conversion, scaling,
// flipping and filling go through the image blitter kit; per-pixel access exists for scripts.
//
// Rows are stored bottom row first, as textures keep them and as the graphics device reads the
// screen back (left/bottom origin). Writers of top-down file formats turn the rows around.

#include <cstddef>
#include <cstdint>

#include "Platform/ImageBlitter/ImageBlitter.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/Math/Color.h"

// The blitter kit's layout of a viewable format (1 to 8) and of Alpha16, which the devices convert
// through the kit without viewing it; an invalid layout for any other value.
BlitterPixelFormat GetBlitterPixelFormat(TextureFormat format);

enum ImageBlitMode
{
    kImageBlitCopy = 0,           // the overlapping rectangle at the origin, converted, not scaled
    kImageBlitNearestScale = 1,   // scaled to the destination size, nearest sampling
    kImageBlitBilinearScale = 2,  // scaled to the destination size, bilinear filtering
};

// Passed on to the kit's fill unchanged.
enum ImageClearMode
{
    kImageClearAll = 0,
};

class ImageView
{
public:
    ImageView() = default;
    // The data pointer is kept only when data is not null, both sides are above 0 and the format is
    // 1 to 8; otherwise the view has no data and every operation on it does nothing.
    // Rows shorter than their pixels (rowBytes below width x bytes per pixel) keep no data either.
    ImageView(int width, int height, int rowBytes, TextureFormat format, void* data);

    int GetWidth() const { return m_Width; }
    int GetHeight() const { return m_Height; }
    int GetRowBytes() const { return m_RowBytes; }
    TextureFormat GetFormat() const { return m_Format; }
    uint8_t* GetImageData() const { return m_Image; }
    bool HasData() const { return m_Image != nullptr; }
    // The first byte of a row (0 is the bottom row); the caller keeps 0 <= row < height.
    uint8_t* GetRowPtr(int row) const { return m_Image + ptrdiff_t(row) * m_RowBytes; }

    // A view of a rectangle, clipped to this view, sharing its pixels: x and y are clamped to
    // [0, width] and [0, height] first, then the sides are cut at the view's edges (never below 0).
    // A view without data gives an empty view of the same format.
    ImageView SubRect(int x, int y, int width, int height) const;
    // Copies `source` into this view with format conversion (ImageBlitMode); nothing when either
    // side has no data.
    void BlitImage(const ImageView& source, ImageBlitMode mode = kImageBlitCopy);
    // Turns the pixels upside down in place.
    void FlipImageY();
    // Fills every pixel with the colour.
    void ClearImage(const Color32& color, ImageClearMode mode = kImageClearAll);

protected:
    int m_Width = 0;
    int m_Height = 0;
    int m_RowBytes = 0;
    TextureFormat m_Format = 0;
    uint8_t* m_Image = nullptr;
};

class Image : public ImageView
{
public:
    Image() = default;
    // Allocates width x height pixels of the format (rows packed, one extra pixel at the end);
    // contents are undefined. No pixels, and every size 0, under the validity rule of ImageView,
    // when the byte size exceeds what an int holds, or when memory runs out.
    Image(int width, int height, TextureFormat format);
    ~Image();
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;

    bool HasPixels() const { return m_Image != nullptr; }

    // Changes the shape. The buffer is kept when its byte size equals the new one (exactSize) or is
    // at least the new one (!exactSize); otherwise a new one is allocated (contents undefined).
    // A shape the constructor refuses leaves the image without pixels.
    void Reformat(int width, int height, TextureFormat format, bool exactSize);
    // Replaces the pixels by a new buffer of that shape holding `source` blitted with `mode`
    // (`source` may be this image or a part of it).
    void ReformatImage(const ImageView& source, int width, int height, TextureFormat format, ImageBlitMode mode);
    // The same with the current contents as the source.
    void ReformatImage(int width, int height, TextureFormat format, ImageBlitMode mode);
    // ReformatImage only when the size or the format differs.
    void ReformatIfNeeded(int width, int height, TextureFormat format, ImageBlitMode mode);

    // Converts RGBA32 pixels to RGB24 in place at the same size (alpha is dropped, the rows
    // become width x 3 bytes). An RGB24 image stays as it is. False, unchanged, for other formats
    // and for an image without pixels.
    bool ConvertToRGB24();

private:
    void Release();
    void Swap(Image& other);

    size_t m_AllocatedBytes = 0;
};

// Fills the part of the view outside the usedWidth x usedHeight rectangle at the origin: each used
// row continues with its last used pixel; every row above repeats the last used row.
void PadImageEdges(ImageView& image, int usedWidth, int usedHeight);

// Copies the whole blocks of a block-compressed image into the start of a larger block image. With
// zeroFill, the rest of every destination block row and the block rows beyond the source are zeroed.
// Blocks of 4x4 pixels are 8 bytes for DXT1, ETC_RGB4 and ATC_RGB4 and 16 for DXT3, DXT5 and
// ATC_RGBA8; formats 13 to 20 use their own block sides. PVRTC data is not laid out in separate
// blocks and is refused, as are a destination smaller than the source and bad sizes.
void BlitCompressedImage(TextureFormat format, const uint8_t* source, int sourceWidth, int sourceHeight,
                         uint8_t* destination, int destinationWidth, int destinationHeight, bool zeroFill);

// DXT1 into 16-byte blocks: 8 bytes of 0xFF (an opaque alpha half) before each colour block;
// destination block rows are ((destinationWidth + 3) / 4) x 16 bytes apart.
void ExpandDXT1Blocks(const uint8_t* source, int width, int height, uint8_t* destination, int destinationWidth);

// In place: each colour channel c of a pixel with alpha a becomes min(255, c x a x 8 / 510), alpha
// becomes 255. Formats with four 8-bit channels (RGBA32, ARGB32); others are refused.
void ConvertRGBMToDoubleLDR(int width, int height, uint8_t* pixels, int rowBytes, TextureFormat format);

// Produces every level after the first of a mip chain laid out level after level from level 0,
// each level by bilinear reduction of the one before. A level of w x h pixels holds `depth` slices
// of w x h (w x h x depth x bytesPerPixel bytes), and every slice is reduced; the chain has
// CalculateMipMapCount(width, height, depth) levels. Refused for formats other than 1 to 8, a
// bytesPerPixel that is not the format's, and chains larger than an int of bytes.
void GenerateMipMaps(uint8_t* data, int width, int height, int depth, int bytesPerPixel, TextureFormat format);

// Per-pixel access of one image level (data, width, height, format). `wrapMode` is the texture's:
// 0 repeat, 1 clamp. Errors are logged and leave the image unchanged; reads then give white.
void SetImagePixel(uint8_t* data, int width, int height, TextureFormat format, int wrapMode, int x, int y, const ColorRGBA& color);
Color32 GetImagePixel(const uint8_t* data, int width, int height, TextureFormat format, int wrapMode, int x, int y);
// blockWidth x blockHeight colours, row by row.
bool GetImagePixels(const uint8_t* data, int width, int height, TextureFormat format, int x, int y,
                    int blockWidth, int blockHeight, ColorRGBA* colors);
bool SetImagePixels(uint8_t* data, int width, int height, TextureFormat format, int x, int y,
                    int blockWidth, int blockHeight, int colorCount, const ColorRGBA* colors);
ColorRGBA SampleImageBilinear(const uint8_t* data, int width, int height, TextureFormat format, int wrapMode, float u, float v);
