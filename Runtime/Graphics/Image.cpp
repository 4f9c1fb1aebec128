/*
 * Stores, converts, scales and samples pixel images. A view whose shape, format or row length does
 * not fit gets no pixel pointer, and the view's own operations test that pointer before they work.
 * Scaling, filling and flipping hand a surface description to the blitter, while the per-pixel
 * functions address four simple formats byte by byte and can also read DXT by decoding blocks. Mip
 * map generation and the per-pixel functions expect packed rows, so they cannot take the data of a
 * sub-rectangle with a longer row pitch.
 */
#include "Runtime/Graphics/Image.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <cstring>
#include <new>
#include <string>

#include "Runtime/Graphics/BlockCompression.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/Word.h"

namespace
{
const char kImageLogSource[] = "Runtime/Graphics/Image";
const char kSetFormatError[] = "Unsupported texture format - needs to be ARGB32, RGBA32, RGB24 or Alpha8";
const char kGetFormatError[] = "Unsupported texture format - needs to be ARGB32, RGBA32, RGB24, Alpha8 or DXT";

#define IMAGE_ERROR(message) DebugStringToFile(message, 0, kImageLogSource, __LINE__, kLogModeError)

enum
{
    kWrapRepeat = 0,
    kWrapClamp = 1,
};

bool IsViewableFormat(TextureFormat format)
{
    // A range test, so it depends on the order of the format values. A format inserted between
    // these two counts as viewable at once and then needs a byte size and a blitter layout too.
    return format >= kTexFormatAlpha8 && format <= kTexFormatBGR24;
}

// The formats the per-pixel functions read and write directly.
bool IsPixelAccessFormat(TextureFormat format)
{
    return format == kTexFormatAlpha8 || format == kTexFormatRGB24 || format == kTexFormatRGBA32 ||
           format == kTexFormatARGB32;
}

BlitterSurface SurfaceOf(const ImageView& image)
{
    BlitterSurface surface;
    surface.width = image.GetWidth();
    surface.height = image.GetHeight();
    // For a sub-rectangle this is the row length of the parent, which may be longer than the
    // rectangle's own pixels.
    surface.pitch = image.GetRowBytes();
    surface.format = GetBlitterPixelFormat(image.GetFormat());
    surface.pixels = image.GetImageData();
    return surface;
}

// Bytes of an image buffer: packed rows and one extra pixel; -1 for a shape without pixels or a
// size beyond an int.
int64_t ImageAllocationBytes(int width, int height, TextureFormat format)
{
    if (width <= 0 || height <= 0 || !IsViewableFormat(format))
        return -1;
    // Held in 64 bits so that the products below cannot overflow an int. A 4 x 4 RGBA32 image
    // takes 16 * 4 + 4 = 68 bytes.
    const int64_t pixelBytes = BytesPerPixelOfFormat(format);
    const int64_t rowBytes = width * pixelBytes;
    // The row is bounded by itself because Reformat stores it in an int; a bounded row times an
    // int height then still fits 64 bits.
    if (rowBytes > INT_MAX)
        return -1;
    const int64_t bytes = rowBytes * height + pixelBytes;
    return bytes <= INT_MAX ? bytes : -1;
}

// A coordinate outside [0, size - 1] brought inside: clamped, or repeated.
int WrapCoordinate(int coordinate, int size, int wrapMode)
{
    if (coordinate >= 0 && coordinate < size)
        return coordinate;
    if (size <= 0)
        return 0;
    if (wrapMode == kWrapClamp)
        return coordinate < 0 ? 0 : size - 1;
    // The remainder takes the sign of the coordinate, so a negative one is moved up by size. With
    // size 4, 5 becomes 1, -1 becomes 3 and -4 stays at 0. Any mode other than clamp repeats.
    const int remainder = coordinate % size;
    return remainder < 0 ? remainder + size : remainder;
}

bool CheckPixels(const uint8_t* data, int width, int height)
{
    if (data != nullptr && width > 0 && height > 0)
        return true;
    IMAGE_ERROR(Format("Image has no pixels (%dx%d)", width, height));
    return false;
}

// The pixel of a directly accessed format; the caller keeps x and y inside.
Color32 ReadPixel(const uint8_t* data, int width, TextureFormat format, int x, int y)
{
    // Rows are taken as packed: in an RGB24 image 10 pixels wide, pixel (2, 3) starts at byte (30
    // + 2) * 3 = 96.
    const uint8_t* p = data + (size_t(y) * size_t(width) + size_t(x)) * size_t(BytesPerPixelOfFormat(format));
    switch (format)
    {
        case kTexFormatAlpha8: return Color32(255, 255, 255, p[0]);
        case kTexFormatRGB24: return Color32(p[0], p[1], p[2], 255);
        case kTexFormatRGBA32: return Color32(p[0], p[1], p[2], p[3]);
        default: return Color32(p[1], p[2], p[3], p[0]); // ARGB32
    }
}

void WritePixel(uint8_t* data, int width, TextureFormat format, int x, int y, const ColorRGBA& color)
{
    uint8_t* p = data + (size_t(y) * size_t(width) + size_t(x)) * size_t(BytesPerPixelOfFormat(format));
    // Channels the format lacks are lost here. ReadPixel later fills them with 255, so a colour
    // written to Alpha8 reads back as white with its alpha.
    const Color32 c = Color32::FromColorRGBA(color);
    switch (format)
    {
        case kTexFormatAlpha8:
            p[0] = c.a;
            break;
        case kTexFormatRGB24:
            p[0] = c.r;
            p[1] = c.g;
            p[2] = c.b;
            break;
        case kTexFormatRGBA32:
            p[0] = c.r;
            p[1] = c.g;
            p[2] = c.b;
            p[3] = c.a;
            break;
        default: // ARGB32
            p[0] = c.a;
            p[1] = c.r;
            p[2] = c.g;
            p[3] = c.b;
            break;
    }
}

// Decodes the DXT block holding pixel (x, y) into 16 RGBA32 pixels; white when it cannot.
void DecodeDXTBlockAt(const uint8_t* data, int width, TextureFormat format, int x, int y, uint8_t rgba[64])
{
    const size_t blockBytes = format == kTexFormatDXT1 ? 8 : 16;
    // A partial block at the right edge is stored whole. A DXT1 image 10 pixels wide has 3 blocks
    // a row, so pixel (9, 5) lies in block 1 * 3 + 2 = 5, at byte 40.
    const size_t blocksPerRow = (size_t(width) + 3) / 4;
    const uint8_t* block = data + (size_t(y / 4) * blocksPerRow + size_t(x / 4)) * blockBytes;
    std::memset(rgba, 255, 64);
    DecompressBlock(format, block, rgba);
}

// The rectangle check of the pixel-rectangle functions: the last broken bound in the order x, y,
// right edge, bottom edge; empty when the rectangle lies inside.
std::string RectangleError(int width, int height, int x, int y, int blockWidth, int blockHeight)
{
    std::string error;
    if (x < 0)
        error = Format("Texture rectangle is out of bounds (%d < 0)", x);
    if (y < 0)
        error = Format("Texture rectangle is out of bounds (%d < 0)", y);
    // The sum is 64-bit because x + blockWidth may pass an int. Block sizes below 1 are not
    // reported here; both callers reject them beforehand.
    if (int64_t(x) + blockWidth > width)
        error = Format("Texture rectangle is out of bounds (%d + %d > %d)", x, blockWidth, width);
    if (int64_t(y) + blockHeight > height)
        error = Format("Texture rectangle is out of bounds (%d + %d > %d)", y, blockHeight, height);
    return error;
}
} // namespace

// Describes a format by channel masks in the order red, green, blue, alpha, over the pixel read as
// a little-endian integer. ARGB32 keeps alpha in byte 0 and red in byte 1, hence alpha mask
// 0x000000FF and red mask 0x0000FF00. Formats not listed get a default layout.
BlitterPixelFormat GetBlitterPixelFormat(TextureFormat format)
{
    switch (format)
    {
        case kTexFormatAlpha8: return BlitterPixelFormat::InitAlphaOnly(8, 0xFF);
        case kTexFormatARGB4444: return BlitterPixelFormat::Init(16, 0x0F00, 0x00F0, 0x000F, 0xF000);
        case kTexFormatRGB24: return BlitterPixelFormat::Init(24, 0x0000FF, 0x00FF00, 0xFF0000, 0);
        case kTexFormatBGR24: return BlitterPixelFormat::Init(24, 0xFF0000, 0x00FF00, 0x0000FF, 0);
        case kTexFormatRGBA32: return BlitterPixelFormat::Init(32, 0x000000FF, 0x0000FF00, 0x00FF0000, 0xFF000000);
        case kTexFormatARGB32: return BlitterPixelFormat::Init(32, 0x0000FF00, 0x00FF0000, 0xFF000000, 0x000000FF);
        // Float channels are given by their position in the pixel instead of a mask: red is
        // component 1 and alpha component 0.
        case kTexFormatARGBFloat: return BlitterPixelFormat::InitFloat(1, 2, 3, 0);
        case kTexFormatRGB565: return BlitterPixelFormat::Init(16, 0xF800, 0x07E0, 0x001F, 0);
        case kTexFormatAlpha16: return BlitterPixelFormat::InitAlphaOnly(16, 0xFFFF);
        default: return BlitterPixelFormat();
    }
}

// -------------------------------------------------------------------------------------------------
// ImageView

ImageView::ImageView(int width, int height, int rowBytes, TextureFormat format, void* data)
    : m_Width(width), m_Height(height), m_RowBytes(rowBytes), m_Format(format)
{
    // The pointer is taken only if a row of this width fits into rowBytes, so one null test on
    // m_Image later covers size, format and pitch together. The sizes are stored as given even
    // when the data is refused.
    if (data != nullptr && width > 0 && height > 0 && IsViewableFormat(format) &&
        int64_t(rowBytes) >= int64_t(width) * BytesPerPixelOfFormat(format))
        m_Image = static_cast<uint8_t*>(data);
}

ImageView ImageView::SubRect(int x, int y, int width, int height) const
{
    if (m_Image == nullptr)
        return ImageView(0, 0, 0, m_Format, nullptr);
    // The overlap of the rectangle with the view: a rectangle starting left of (or below) the view
    // loses the part outside, so a blit into it never reaches pixels beyond the rectangle asked for.
    const int left = std::clamp(x, 0, m_Width);
    const int bottom = std::clamp(y, 0, m_Height);
    // The far edges are summed in 64 bits and cut to the view. In a view 10 wide, x = -2 with
    // width 5 gives left 0 and right 3, so 3 columns; x = 12 gives 10 and 10, so none.
    const int64_t right = std::min(int64_t(x) + width, int64_t(m_Width));
    const int64_t top = std::min(int64_t(y) + height, int64_t(m_Height));
    const int clippedWidth = int(std::max<int64_t>(0, right - left));
    const int clippedHeight = int(std::max<int64_t>(0, top - bottom));
    uint8_t* data = nullptr;
    if (clippedWidth > 0 && clippedHeight > 0)
        data = m_Image + ptrdiff_t(bottom) * m_RowBytes + ptrdiff_t(left) * BytesPerPixelOfFormat(m_Format);
    // The part keeps the parent's row length, so stepping a row down still lands on the same
    // column of the parent.
    return ImageView(clippedWidth, clippedHeight, m_RowBytes, m_Format, data);
}

void ImageView::BlitImage(const ImageView& source, ImageBlitMode mode)
{
    if (m_Image == nullptr || source.m_Image == nullptr)
        return;
    // The number is passed on to the blitter by a cast, so the two mode enums must agree in their
    // values.
    const int scaleMode = int(mode);
    if (scaleMode < kImageBlitCopy || scaleMode > kImageBlitBilinearScale)
    {
        IMAGE_ERROR(Format("Unknown image blit mode %d", scaleMode));
        return;
    }
    BlitterCopy(SurfaceOf(*this), SurfaceOf(source), BlitterScaleMode(scaleMode));
}

void ImageView::FlipImageY()
{
    if (m_Image != nullptr)
        BlitterFlipVertical(SurfaceOf(*this));
}

void ImageView::ClearImage(const Color32& color, ImageClearMode mode)
{
    if (m_Image == nullptr)
        return;
    // The colour goes to the blitter as 0xAARRGGBB whatever the surface format is: red 1, green 2,
    // blue 3 and alpha 4 give 0x04010203.
    const uint32_t argb = uint32_t(color.a) << 24 | uint32_t(color.r) << 16 | uint32_t(color.g) << 8 | color.b;
    BlitterFill(SurfaceOf(*this), argb, int(mode));
}

// -------------------------------------------------------------------------------------------------
// Image

Image::Image(int width, int height, TextureFormat format)
{
    Reformat(width, height, format, true);
}

Image::~Image()
{
    delete[] m_Image;
}

// Clears the shape together with the buffer, so an image without pixels does not keep sizes from
// an earlier one.
void Image::Release()
{
    delete[] m_Image;
    m_Image = nullptr;
    m_AllocatedBytes = 0;
    m_Width = 0;
    m_Height = 0;
    m_RowBytes = 0;
    m_Format = 0;
}

void Image::Swap(Image& other)
{
    std::swap(m_Width, other.m_Width);
    std::swap(m_Height, other.m_Height);
    std::swap(m_RowBytes, other.m_RowBytes);
    std::swap(m_Format, other.m_Format);
    std::swap(m_Image, other.m_Image);
    // The allocated size has to travel with its buffer, since Reformat decides from it whether the
    // buffer can be reused.
    std::swap(m_AllocatedBytes, other.m_AllocatedBytes);
}

// Gives the image a new shape without carrying its picture over: the buffer is reused or replaced,
// but neither cleared nor converted, so the caller has to write the pixels. A shape that
// ImageAllocationBytes refuses empties the image.
void Image::Reformat(int width, int height, TextureFormat format, bool exactSize)
{
    const int64_t bytes = ImageAllocationBytes(width, height, format);
    if (bytes < 0)
    {
        Release();
        return;
    }
    // An 8 x 8 RGBA32 buffer has 260 bytes. When 4 x 4 is asked for, which needs 68, that buffer
    // is kept unless exactSize is set.
    const bool keep = m_Image != nullptr &&
                      (exactSize ? m_AllocatedBytes == size_t(bytes) : m_AllocatedBytes >= size_t(bytes));
    if (!keep)
    {
        // The old buffer goes before the new one is requested, so the two are not held at the same
        // time, and a failed allocation returns with the image empty.
        Release();
        uint8_t* buffer = new (std::nothrow) uint8_t[size_t(bytes)];
        if (buffer == nullptr)
            return;
        m_Image = buffer;
        m_AllocatedBytes = size_t(bytes);
    }
    m_Width = width;
    m_Height = height;
    m_Format = format;
    m_RowBytes = width * BytesPerPixelOfFormat(format);
}

void Image::ReformatImage(const ImageView& source, int width, int height, TextureFormat format, ImageBlitMode mode)
{
    // The source may be this image or a part of it: it is read before the old buffer goes.
    Image reformatted(width, height, format);
    reformatted.BlitImage(source, mode);
    // The old buffer moves into the local and is freed on return, so views into it must not be
    // used afterwards. If the new buffer could not be made, the blit did nothing and this image
    // ends up empty.
    Swap(reformatted);
}

void Image::ReformatImage(int width, int height, TextureFormat format, ImageBlitMode mode)
{
    ReformatImage(*this, width, height, format, mode);
}

void Image::ReformatIfNeeded(int width, int height, TextureFormat format, ImageBlitMode mode)
{
    // With the same size and format nothing is reallocated, and pointers into the pixels stay
    // usable.
    if (width != m_Width || height != m_Height || format != m_Format)
        ReformatImage(width, height, format, mode);
}

// Drops the alpha channel in place. RGB24 counts as done already, and any other format except
// RGBA32 returns false with the image unchanged. The allocation does not shrink and
// m_AllocatedBytes still tells its real size, so a later Reformat can use all of it.
bool Image::ConvertToRGB24()
{
    if (m_Image == nullptr)
        return false;
    if (m_Format == kTexFormatRGB24)
        return true;
    if (m_Format != kTexFormatRGBA32)
        return false;
    // The rows are packed, so the image is one run of pixels. Each target byte lies at or before
    // its source byte: a forward pass never overwrites a pixel it has not read yet.
    const size_t count = size_t(m_Width) * size_t(m_Height);
    const uint8_t* source = m_Image;
    uint8_t* target = m_Image;
    for (size_t i = 0; i < count; i++, source += 4, target += 3)
    {
        target[0] = source[0];
        target[1] = source[1];
        target[2] = source[2];
    }
    m_Format = kTexFormatRGB24;
    m_RowBytes = m_Width * 3;
    return true;
}

// -------------------------------------------------------------------------------------------------
// Whole-image helpers

void PadImageEdges(ImageView& image, int usedWidth, int usedHeight)
{
    if (!image.HasData() || usedWidth <= 0 || usedHeight <= 0)
        return;
    const int width = image.GetWidth();
    const int height = image.GetHeight();
    usedWidth = std::min(usedWidth, width);
    usedHeight = std::min(usedHeight, height);
    const size_t pixelBytes = size_t(BytesPerPixelOfFormat(image.GetFormat()));
    // Columns are padded before rows, because the row copy below takes the last used row at full
    // width and so fills the corner as well. With 3 x 3 used pixels in a 4 x 4 image, pixel (3, 2)
    // is copied from (2, 2), and then row 3 from row 2.
    if (usedWidth < width)
    {
        for (int y = 0; y < usedHeight; y++)
        {
            uint8_t* row = image.GetRowPtr(y);
            const uint8_t* last = row + size_t(usedWidth - 1) * pixelBytes;
            for (int x = usedWidth; x < width; x++)
                std::memcpy(row + size_t(x) * pixelBytes, last, pixelBytes);
        }
    }
    // The length of the visible row, not the pitch: padding a sub-rectangle must not write into
    // the columns of its parent beside it.
    const size_t rowBytes = size_t(width) * pixelBytes;
    const uint8_t* lastRow = image.GetRowPtr(usedHeight - 1);
    for (int y = usedHeight; y < height; y++)
        std::memcpy(image.GetRowPtr(y), lastRow, rowBytes);
}

// Copies compressed blocks as they are, without decoding, to the start of a destination with at
// least as many block rows and columns. The remaining blocks are cleared with zeroFill and
// otherwise keep their contents.
void BlitCompressedImage(TextureFormat format, const uint8_t* source, int sourceWidth, int sourceHeight,
                         uint8_t* destination, int destinationWidth, int destinationHeight, bool zeroFill)
{
    int blockWidth = 4, blockHeight = 4, blockBytes;
    switch (format)
    {
        case kTexFormatDXT1:
        case kTexFormatETC_RGB4:
        case kTexFormatATC_RGB4:
            blockBytes = 8;
            break;
        case kTexFormatDXT3:
        case kTexFormatDXT5:
        case kTexFormatATC_RGBA8:
            blockBytes = 16;
            break;
        case 13:
        case 20:
            blockWidth = 8;
            blockHeight = 8;
            blockBytes = 32;
            break;
        case 14:
        case 15:
            blockWidth = 8;
            blockBytes = 32;
            break;
        case 16:
        case 17:
        case 18:
            blockBytes = 32;
            break;
        case 19:
            // 4x4 pixels at 32 bits: 64-byte blocks, as the size arithmetic lays them out.
            blockBytes = 64;
            break;
        default:
            IMAGE_ERROR(Format("Cannot copy the blocks of texture format %d", format));
            return;
    }
    if (source == nullptr || destination == nullptr || sourceWidth < 0 || sourceHeight < 0 || destinationWidth < 0 ||
        destinationHeight < 0)
    {
        IMAGE_ERROR(Format("Invalid block image copy (%dx%d into %dx%d)", sourceWidth, sourceHeight, destinationWidth,
                           destinationHeight));
        return;
    }
    // Sizes round up to whole blocks. A 5 x 5 DXT1 image is 2 x 2 blocks with 16-byte rows. In a
    // 12 x 12 destination, 3 x 3 blocks with 24-byte rows, zeroFill clears 8 bytes behind each
    // copied row and then the last row of 24.
    const int64_t sourceColumns = (int64_t(sourceWidth) + blockWidth - 1) / blockWidth;
    const int64_t sourceRows = (int64_t(sourceHeight) + blockHeight - 1) / blockHeight;
    const int64_t destinationColumns = (int64_t(destinationWidth) + blockWidth - 1) / blockWidth;
    const int64_t destinationRows = (int64_t(destinationHeight) + blockHeight - 1) / blockHeight;
    const int64_t sourceRowBytes = sourceColumns * blockBytes;
    const int64_t destinationRowBytes = destinationColumns * blockBytes;
    // The fit is judged in blocks, not pixels: an 8-wide source goes into a 7-wide destination, as
    // both have 2 columns of 4-pixel blocks.
    if (destinationColumns < sourceColumns || destinationRows < sourceRows || destinationRowBytes > INT_MAX ||
        destinationRowBytes * destinationRows > INT_MAX)
    {
        IMAGE_ERROR(Format("Invalid block image copy (%dx%d into %dx%d)", sourceWidth, sourceHeight, destinationWidth,
                           destinationHeight));
        return;
    }
    for (int64_t row = 0; row < sourceRows; row++)
    {
        uint8_t* to = destination + row * destinationRowBytes;
        std::memmove(to, source + row * sourceRowBytes, size_t(sourceRowBytes));
        if (zeroFill)
            std::memset(to + sourceRowBytes, 0, size_t(destinationRowBytes - sourceRowBytes));
    }
    if (zeroFill && destinationRows > sourceRows)
        std::memset(destination + sourceRows * destinationRowBytes, 0,
                    size_t((destinationRows - sourceRows) * destinationRowBytes));
}

// Turns 8-byte DXT1 blocks into 16-byte blocks with a separate alpha half. The output grows faster
// than the input is read, so expanding a buffer onto itself would overwrite blocks still to be
// read.
void ExpandDXT1Blocks(const uint8_t* source, int width, int height, uint8_t* destination, int destinationWidth)
{
    if (source == nullptr || destination == nullptr || width < 0 || height < 0 || destinationWidth < width)
    {
        IMAGE_ERROR(Format("Invalid DXT1 block expansion (%dx%d into width %d)", width, height, destinationWidth));
        return;
    }
    const size_t columns = (size_t(width) + 3) / 4;
    const size_t rows = (size_t(height) + 3) / 4;
    // Rows are spaced by the destination's own width. An image 5 wide going into a width of 12
    // fills 32 bytes of each 48-byte row; the other 16 are not written.
    const size_t destinationRowBytes = (size_t(destinationWidth) + 3) / 4 * 16;
    for (size_t row = 0; row < rows; row++)
    {
        const uint8_t* from = source + row * columns * 8;
        uint8_t* to = destination + row * destinationRowBytes;
        for (size_t column = 0; column < columns; column++, from += 8, to += 16)
        {
            // Eight bytes of 0xFF mean opaque in both 16-byte layouts: in DXT3 each 4-bit alpha is
            // 15, and in DXT5 both end points are 255 and index 7 also yields 255.
            std::memset(to, 0xFF, 8);
            std::memcpy(to + 8, from, 8);
        }
    }
}

void ConvertRGBMToDoubleLDR(int width, int height, uint8_t* pixels, int rowBytes, TextureFormat format)
{
    // The byte of each channel, from the layout's masks; four 8-bit channels are needed.
    const BlitterPixelFormat layout = GetBlitterPixelFormat(format);
    int offsets[4];
    bool usable = layout.kind == BlitterPixelFormat::kPacked && layout.bitsPerPixel == 32;
    for (int c = 0; usable && c < 4; c++)
    {
        // A channel qualifies when its mask is 0xFF moved by whole bytes. The red mask of ARGB32,
        // 0x0000FF00, has shift 8 and gives byte 1. A 16-bit or float layout was already refused
        // by the test above.
        const uint32_t mask = layout.masks[c];
        const int shift = mask != 0 ? std::countr_zero(mask) : 0;
        usable = mask != 0 && shift % 8 == 0 && (mask >> shift) == 0xFF;
        offsets[c] = shift / 8;
    }
    if (!usable)
    {
        IMAGE_ERROR(Format("RGBM conversion needs RGBA32 or ARGB32 pixels, not texture format %d", format));
        return;
    }
    if (pixels == nullptr || width <= 0 || height <= 0 || int64_t(rowBytes) < int64_t(width) * 4)
    {
        IMAGE_ERROR(Format("Invalid RGBM conversion (%dx%d, %d bytes a row)", width, height, rowBytes));
        return;
    }
    for (int y = 0; y < height; y++)
    {
        uint8_t* p = pixels + size_t(y) * size_t(rowBytes);
        for (int x = 0; x < width; x++, p += 4)
        {
            const int alpha = p[offsets[kBlitterAlpha]];
            for (int c = 0; c < 3; c++)
            {
                // Colour times alpha / 255 times 8, then halved, which makes the divisor 510.
                // Colour 200 with alpha 32 gives 51200 / 510 = 100; colour 255 with alpha 64 gives
                // 256 and is capped at 255. Multiplying first keeps the precision, and the largest
                // product, 255 * 255 * 8, fits an int.
                const int value = p[offsets[c]] * alpha * 8 / 510;
                p[offsets[c]] = uint8_t(std::min(255, value));
            }
            // The alpha factor is now part of the colours. Converting the same pixels again would
            // multiply them by 4, so the conversion must run once per image.
            p[offsets[kBlitterAlpha]] = 255;
        }
    }
}

// Builds each level from the one before it, in a buffer that must already have room for the whole
// chain. The slices of one level lie together and are followed by those of the next. Width and
// height halve down to 1, while the number of slices stays the same.
void GenerateMipMaps(uint8_t* data, int width, int height, int depth, int bytesPerPixel, TextureFormat format)
{
    if (data == nullptr || width <= 0 || height <= 0 || depth <= 0 || !IsViewableFormat(format) ||
        bytesPerPixel != BytesPerPixelOfFormat(format))
    {
        IMAGE_ERROR(Format("Cannot generate mip maps of %dx%dx%d texture format %d", width, height, depth, format));
        return;
    }
    const int levels = CalculateMipMapCount(width, height, depth);
    // The whole chain must lie within an int of bytes, as every texture buffer does.
    int64_t chainBytes = 0;
    // The whole chain is measured before a pixel is written, so a refused size leaves the data as
    // it was.
    for (int level = 0, w = width, h = height; level < levels; level++, w = std::max(1, w / 2), h = std::max(1, h / 2))
    {
        chainBytes += int64_t(w) * h * bytesPerPixel * depth;
        if (chainBytes > INT_MAX)
        {
            IMAGE_ERROR(Format("Cannot generate mip maps of %dx%dx%d texture format %d", width, height, depth, format));
            return;
        }
    }
    uint8_t* level = data;
    int w = width, h = height;
    for (int i = 1; i < levels; i++)
    {
        const size_t sliceBytes = size_t(w) * size_t(h) * size_t(bytesPerPixel);
        // For 8 x 4 pixels of 4 bytes and depth 2, a slice has 128 bytes, so the next level starts
        // 256 bytes further on, with slices of 32 bytes.
        uint8_t* next = level + sliceBytes * size_t(depth);
        // Odd sizes round down, and a side that has reached 1 stays there: 5 x 1 is followed by 2
        // x 1 and then 1 x 1.
        const int nextWidth = std::max(1, w / 2);
        const int nextHeight = std::max(1, h / 2);
        const size_t nextSliceBytes = size_t(nextWidth) * size_t(nextHeight) * size_t(bytesPerPixel);
        for (int slice = 0; slice < depth; slice++)
        {
            ImageView from(w, h, w * bytesPerPixel, format, level + sliceBytes * size_t(slice));
            ImageView to(nextWidth, nextHeight, nextWidth * bytesPerPixel, format, next + nextSliceBytes * size_t(slice));
            to.BlitImage(from, kImageBlitBilinearScale);
        }
        level = next;
        w = nextWidth;
        h = nextHeight;
    }
}

// -------------------------------------------------------------------------------------------------
// Per-pixel access

void SetImagePixel(uint8_t* data, int width, int height, TextureFormat format, int wrapMode, int x, int y, const ColorRGBA& color)
{
    if (!CheckPixels(data, width, height))
        return;
    if (!IsPixelAccessFormat(format))
    {
        IMAGE_ERROR(kSetFormatError);
        return;
    }
    // WritePixel does no range check of its own, so both coordinates must be wrapped before it is
    // called.
    x = WrapCoordinate(x, width, wrapMode);
    y = WrapCoordinate(y, height, wrapMode);
    WritePixel(data, width, format, x, y, color);
}

// Returns opaque white on failure. A DXT read decodes 16 pixels to deliver one, so larger areas
// are better read through GetImagePixels.
Color32 GetImagePixel(const uint8_t* data, int width, int height, TextureFormat format, int wrapMode, int x, int y)
{
    const Color32 white(255, 255, 255, 255);
    if (!CheckPixels(data, width, height))
        return white;
    x = WrapCoordinate(x, width, wrapMode);
    y = WrapCoordinate(y, height, wrapMode);
    if (IsDXTTextureFormat(format))
    {
        uint8_t rgba[64];
        DecodeDXTBlockAt(data, width, format, x, y, rgba);
        // The decoded block is 4 pixels wide: pixel (9, 5) is column 1 of row 1 in its block, at
        // byte (4 + 1) * 4 = 20.
        const uint8_t* p = rgba + ((y % 4) * 4 + (x % 4)) * 4;
        return Color32(p[0], p[1], p[2], p[3]);
    }
    if (!IsPixelAccessFormat(format))
    {
        IMAGE_ERROR(kGetFormatError);
        return white;
    }
    return ReadPixel(data, width, format, x, y);
}

// Reads a rectangle into colors row by row, blockWidth entries to a row. Unlike GetImagePixel it
// does not wrap, so the rectangle must lie inside the image. The checks come before the first
// write, and the caller guarantees room for blockWidth * blockHeight colours.
bool GetImagePixels(const uint8_t* data, int width, int height, TextureFormat format, int x, int y,
                    int blockWidth, int blockHeight, ColorRGBA* colors)
{
    if (blockWidth < 1 || blockHeight < 1)
    {
        IMAGE_ERROR("Width and height must be positive");
        return false;
    }
    const std::string rectangleError = RectangleError(width, height, x, y, blockWidth, blockHeight);
    if (!rectangleError.empty())
    {
        IMAGE_ERROR(rectangleError);
        return false;
    }
    if (!CheckPixels(data, width, height))
        return false;
    if (colors == nullptr)
    {
        IMAGE_ERROR("No colour array to read the pixels into");
        return false;
    }
    if (IsDXTTextureFormat(format))
    {
        // Each block that the rectangle touches is decoded once. Positions are 64-bit: the step
        // past the last block may pass an int.
        const int64_t right = int64_t(x) + blockWidth;
        const int64_t top = int64_t(y) + blockHeight;
        // The rectangle check has ruled out negative positions, so dividing and multiplying by 4
        // rounds down to the first row of the block.
        for (int64_t blockY = y / 4 * 4; blockY < top; blockY += 4)
        {
            // With x = 5 and blockWidth = 6, right is 11: the block at 4 supplies columns 5 to 7
            // and the block at 8 supplies columns 8 to 10.
            for (int64_t blockX = x / 4 * 4; blockX < right; blockX += 4)
            {
                uint8_t rgba[64];
                DecodeDXTBlockAt(data, width, format, int(blockX), int(blockY), rgba);
                for (int64_t py = std::max<int64_t>(y, blockY); py < std::min(top, blockY + 4); py++)
                    for (int64_t px = std::max<int64_t>(x, blockX); px < std::min(right, blockX + 4); px++)
                    {
                        const uint8_t* p = rgba + ((py - blockY) * 4 + (px - blockX)) * 4;
                        colors[size_t(py - y) * size_t(blockWidth) + size_t(px - x)] =
                            Color32(p[0], p[1], p[2], p[3]).ToColorRGBA();
                    }
            }
        }
        return true;
    }
    if (!IsPixelAccessFormat(format))
    {
        IMAGE_ERROR(kGetFormatError);
        return false;
    }
    for (int j = 0; j < blockHeight; j++)
        for (int i = 0; i < blockWidth; i++)
            colors[size_t(j) * size_t(blockWidth) + size_t(i)] = ReadPixel(data, width, format, x + i, y + j).ToColorRGBA();
    return true;
}

// Writes nothing until all checks have passed, so false means an unchanged image. The colours are
// read row by row, in the order GetImagePixels delivers them, and entries beyond the rectangle's
// count are ignored.
bool SetImagePixels(uint8_t* data, int width, int height, TextureFormat format, int x, int y,
                    int blockWidth, int blockHeight, int colorCount, const ColorRGBA* colors)
{
    if (IsCompressedTextureFormat(format))
    {
        IMAGE_ERROR(kSetFormatError);
        return false;
    }
    if (blockWidth < 1 || blockHeight < 1)
    {
        IMAGE_ERROR("Width and height must be positive");
        return false;
    }
    // Multiplied in 64 bits: a block of 65536 x 65536 has 2^32 pixels, which an int cannot hold,
    // and must still fail the comparison with colorCount.
    const int64_t count = int64_t(blockWidth) * blockHeight;
    if (count > INT_MAX || count > colorCount || colors == nullptr)
    {
        IMAGE_ERROR("Array size must be at least width*height");
        return false;
    }
    if (!RectangleError(width, height, x, y, blockWidth, blockHeight).empty())
    {
        IMAGE_ERROR("Texture rectangle is out of bounds");
        return false;
    }
    if (!CheckPixels(data, width, height))
        return false;
    if (!IsPixelAccessFormat(format))
    {
        IMAGE_ERROR(kSetFormatError);
        return false;
    }
    for (int j = 0; j < blockHeight; j++)
        for (int i = 0; i < blockWidth; i++)
            WritePixel(data, width, format, x + i, y + j, colors[size_t(j) * size_t(blockWidth) + size_t(i)]);
    return true;
}

// Blends the four texels around the point, with no half-texel shift. At width 4, u = 0.5 gives
// position 2.0 and thus texel 2 alone along x, while u = 0.625 gives 2.5, halfway between texels 2
// and 3.
ColorRGBA SampleImageBilinear(const uint8_t* data, int width, int height, TextureFormat format, int wrapMode, float u, float v)
{
    const ColorRGBA white(1.0f, 1.0f, 1.0f, 1.0f);
    if (!IsDXTTextureFormat(format) && !IsPixelAccessFormat(format))
    {
        IMAGE_ERROR(kGetFormatError);
        return white;
    }
    if (!CheckPixels(data, width, height))
        return white;

    // Texel i covers [i, i + 1). Coordinates are kept within an int (not-a-number counts as 0);
    // floats that large have no fraction left anyway.
    auto split = [](float f, int& whole, float& fraction) {
        // This is 2^30, which leaves room for the x0 + 1 and y0 + 1 below.
        const float limit = 1073741824.0f;
        f = std::isnan(f) ? 0.0f : std::clamp(f, -limit, limit);
        // A plain cast would round towards zero. With floor, -0.25 becomes texel -1 with fraction
        // 0.75, so the blend runs on evenly across zero.
        const float down = std::floor(f);
        whole = int(down);
        fraction = f - down;
    };
    int x0, y0;
    float tx, ty;
    split(u * float(width), x0, tx);
    split(v * float(height), y0, ty);

    ColorRGBA samples[4];
    // When the 2 x 2 square needs no wrapping, GetImagePixels can read it and decodes a shared DXT
    // block once instead of four times. Its row order matches that of samples.
    const bool inside = x0 >= 0 && x0 + 1 < width && y0 >= 0 && y0 + 1 < height;
    if (IsDXTTextureFormat(format) && inside)
        GetImagePixels(data, width, height, format, x0, y0, 2, 2, samples);
    else
    {
        for (int i = 0; i < 4; i++)
        {
            // Bit 0 of i steps along x and bit 1 along y. At x0 = 3 and width 4, the second column
            // is texel 0 when repeating and texel 3 when clamping.
            const int x = WrapCoordinate(x0 + (i & 1), width, wrapMode);
            const int y = WrapCoordinate(y0 + (i >> 1), height, wrapMode);
            samples[i] = IsDXTTextureFormat(format) ? GetImagePixel(data, width, height, format, wrapMode, x, y).ToColorRGBA()
                                             : ReadPixel(data, width, format, x, y).ToColorRGBA();
        }
    }
    // Samples 0 and 1 are row y0, and 2 and 3 the row after it: each row is blended by tx, then
    // the two results by ty.
    return Lerp(Lerp(samples[0], samples[1], tx), Lerp(samples[2], samples[3], tx), ty);
}
