// Images and pixel access: the layouts handed to the blitter kit, views and their clipping, owning
// images and their reshaping, edge padding, block copies, DXT1 expansion, RGBM conversion, mip
// generation, and the per-pixel reads and writes with their wrapping, rounding and error texts.

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "Runtime/Graphics/Image.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
typedef std::vector<uint8_t> Bytes;

// Both texts are compared whole with the logged message, so any change of wording in the image
// code has to be made here too.
const char kSetFormatError[] = "Unsupported texture format - needs to be ARGB32, RGBA32, RGB24 or Alpha8";
const char kGetFormatError[] = "Unsupported texture format - needs to be ARGB32, RGBA32, RGB24, Alpha8 or DXT";

// The messages logged while it lives; every one must be an error from the image source.
class ImageLog
{
public:
    ImageLog()
    {
        // The entries are static and outlive each ImageLog, so leftovers from an earlier test are
        // dropped before the hook starts to collect. Because list and hook are shared, two of
        // these must not be alive at the same time.
        Entries().clear();
        SetLogEntryHook(&Hook);
    }
    // Without this the hook would go on adding messages to the static list after the test is over.
    ~ImageLog() { SetLogEntryHook(nullptr); }

    // Returns the messages collected so far and empties the list, so each call covers only what
    // was logged since the one before. The source file and the error type are checked on the way.
    std::vector<std::string> Take()
    {
        std::vector<std::string> messages;
        for (const Entry& e : Entries())
        {
            EXPECT_EQ(e.file, "Runtime/Graphics/Image") << e.message;
            EXPECT_EQ(GetLogTypeFromMode(e.mode), LogType_Error) << e.message;
            messages.push_back(e.message);
        }
        Entries().clear();
        return messages;
    }
    // True when exactly this one message was logged since the last call.
    bool Only(const std::string& message) { return Take() == std::vector<std::string>{message}; }

private:
    struct Entry
    {
        std::string message;
        std::string file;
        uint32_t mode;
    };
    // The hook is a plain function without a context argument, so the list has to be reachable
    // without an object. A function-local static is created on first use.
    static std::vector<Entry>& Entries()
    {
        static std::vector<Entry> entries;
        return entries;
    }
    static void Hook(const char* message, std::string&, std::string&, int, std::string& file, int&, uint32_t mode, int)
    {
        Entries().push_back({message, file, mode});
    }
};

// Counts up from `start` and wraps after 255, so with the default start, byte i holds i + 1. Tests
// use this to work out an expected byte from its offset.
Bytes Sequence(size_t count, int start = 1)
{
    Bytes bytes(count);
    for (size_t i = 0; i < count; i++)
        bytes[i] = uint8_t(start + int(i));
    return bytes;
}

::testing::AssertionResult SameColor(const Color32& a, const Color32& b)
{
    if (a == b)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << int(a.r) << "," << int(a.g) << "," << int(a.b) << "," << int(a.a)
                                         << ") != (" << int(b.r) << "," << int(b.g) << "," << int(b.b) << "," << int(b.a) << ")";
}

::testing::AssertionResult NearColor(const ColorRGBA& a, const ColorRGBA& b, float tolerance = 1e-6f)
{
    // The comparison is written as !(difference <= tolerance) so that a NaN channel counts as a
    // mismatch; the plain form, difference > tolerance, would let NaN pass.
    for (int i = 0; i < 4; i++)
        if (!(std::fabs(a[i] - b[i]) <= tolerance))
            return ::testing::AssertionFailure() << "(" << a.r << "," << a.g << "," << a.b << "," << a.a << ") != ("
                                                 << b.r << "," << b.g << "," << b.b << "," << b.a << ")";
    return ::testing::AssertionSuccess();
}

// Goes through Color32's own conversion, so expected values carry the same float rounding as
// colours read from bytes.
ColorRGBA FromBytes(int r, int g, int b, int a)
{
    return Color32(uint8_t(r), uint8_t(g), uint8_t(b), uint8_t(a)).ToColorRGBA();
}

// A solid DXT1 colour block: both end points the colour, every index 0.
void SolidDXT1Block(uint8_t* block, uint16_t rgb565)
{
    // End points are little-endian, 0xF800 becoming 00 F8. Index 0 picks the first end point, so
    // the four zero bytes give all 16 pixels that colour whichever mode the order of the end
    // points selects.
    const uint8_t bytes[8] = {uint8_t(rgb565), uint8_t(rgb565 >> 8), uint8_t(rgb565), uint8_t(rgb565 >> 8), 0, 0, 0, 0};
    std::memcpy(block, bytes, 8);
}
} // namespace

TEST(ImageTest, BlitterLayoutsOfTheViewableFormatsAndAlpha16)
{
    struct Case
    {
        TextureFormat format;
        BlitterPixelFormat expected;
    };
    // Masks apply to the pixel read as a little-endian number, so ARGB32, whose first byte is
    // alpha, has alpha in 0x000000FF, and RGB24 has red in the lowest byte. The float format lists
    // component positions instead: red 1, green 2, blue 3, alpha 0. Formats without a layout give
    // the default, invalid one.
    const Case cases[] = {
        {kTexFormatAlpha8, BlitterPixelFormat::InitAlphaOnly(8, 0xFF)},
        {kTexFormatARGB4444, BlitterPixelFormat::Init(16, 0x0F00, 0x00F0, 0x000F, 0xF000)},
        {kTexFormatRGB24, BlitterPixelFormat::Init(24, 0x0000FF, 0x00FF00, 0xFF0000, 0)},
        {kTexFormatBGR24, BlitterPixelFormat::Init(24, 0xFF0000, 0x00FF00, 0x0000FF, 0)},
        {kTexFormatRGBA32, BlitterPixelFormat::Init(32, 0x000000FF, 0x0000FF00, 0x00FF0000, 0xFF000000)},
        {kTexFormatARGB32, BlitterPixelFormat::Init(32, 0x0000FF00, 0x00FF0000, 0xFF000000, 0x000000FF)},
        {kTexFormatARGBFloat, BlitterPixelFormat::InitFloat(1, 2, 3, 0)},
        {kTexFormatRGB565, BlitterPixelFormat::Init(16, 0xF800, 0x07E0, 0x001F, 0)},
        {kTexFormatAlpha16, BlitterPixelFormat::InitAlphaOnly(16, 0xFFFF)},
        {0, BlitterPixelFormat()},
        {kTexFormatDXT1, BlitterPixelFormat()},
        {kTexFormatATC_RGBA8, BlitterPixelFormat()},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(GetBlitterPixelFormat(c.format), c.expected) << "format " << c.format;
        // The formats that have a layout are exactly the numbers 1 to 9 among these cases, so a
        // format added to the table outside that range would need this condition changed.
        EXPECT_EQ(GetBlitterPixelFormat(c.format).IsValid(), c.format >= 1 && c.format <= 9) << "format " << c.format;
    }
}

// What the devices without these formats upload instead: BGR24 keeps its colours, Alpha16 its alpha.
TEST(ImageTest, BGR24AndAlpha16ConvertWithTheirChannels)
{
    struct Case
    {
        TextureFormat format;
        std::vector<uint8_t> source; // two pixels
        std::vector<uint8_t> rgba;   // as RGBA32
    };
    const Case cases[] = {
        {kTexFormatBGR24, {0x30, 0x20, 0x10, 0xFF, 0x00, 0x80}, {0x10, 0x20, 0x30, 0xFF, 0x80, 0x00, 0xFF, 0xFF}},
        // 16-bit alpha rounded to 8 bits: 0x807F is 128.498 / 255, 0x0080 is 0.498 / 255.
        {kTexFormatAlpha16, {0x7F, 0x80, 0x80, 0x00}, {0xFF, 0xFF, 0xFF, 0x80, 0xFF, 0xFF, 0xFF, 0x00}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.format);
        std::vector<uint8_t> source = c.source;
        std::vector<uint8_t> rgba(8, 0xEE);
        // The row size is the whole source, since each surface is one row of two pixels: 6 bytes
        // for BGR24 and 4 for Alpha16.
        const BlitterSurface from{2, 1, int(source.size()), GetBlitterPixelFormat(c.format), source.data()};
        const BlitterSurface to{2, 1, 8, GetBlitterPixelFormat(kTexFormatRGBA32), rgba.data()};
        ASSERT_TRUE(BlitterCopy(to, from, kBlitterScaleNone));
        EXPECT_EQ(rgba, c.rgba);
        std::vector<uint8_t> back(source.size(), 0xEE);
        const BlitterSurface again{2, 1, int(back.size()), GetBlitterPixelFormat(c.format), back.data()};
        // The way back is exact for BGR24 but not for Alpha16, whose low bits were lost in 8 bits:
        // 0x807F became 0x80 and returns as 0x80 * 257 = 0x8080, and 0x0080 became 0 and stays 0.
        ASSERT_TRUE(BlitterCopy(again, to, kBlitterScaleNone));
        // Bytes widen to 16 bits by x 257.
        const std::vector<uint8_t> expected =
            c.format == kTexFormatBGR24 ? c.source : std::vector<uint8_t>{0x80, 0x80, 0x00, 0x00};
        EXPECT_EQ(back, expected);
    }
}

TEST(ImageTest, ViewsKeepDataOnlyUnderTheValidityRule)
{
    uint8_t pixels[64] = {};
    struct Case
    {
        int width, height, rowBytes;
        TextureFormat format;
        void* data;
        bool valid;
    };
    // Data is kept when the pointer is set, both sides are above 0, the format can be viewed and a
    // row holds its pixels. Padding is allowed: 4 RGB24 pixels need 12 bytes and 20 are given. In
    // the last case INT_MAX * 4 does not fit an int, so the row check must not wrap round and
    // accept it.
    const Case cases[] = {
        {4, 2, 16, kTexFormatRGBA32, pixels, true},
        {4, 2, 20, kTexFormatRGB24, pixels, true},
        {1, 1, 16, kTexFormatARGBFloat, pixels, true},
        {2, 2, 6, kTexFormatBGR24, pixels, true},
        {4, 2, 16, kTexFormatRGBA32, nullptr, false},
        {0, 2, 16, kTexFormatRGBA32, pixels, false},
        {4, -1, 16, kTexFormatRGBA32, pixels, false},
        {4, 2, 16, 0, pixels, false},
        {4, 2, 16, kTexFormatAlpha16, pixels, false},
        {4, 2, 16, kTexFormatDXT1, pixels, false},
        {4, 1, 8, kTexFormatRGB24, pixels, false},  // rows shorter than their pixels
        {2, 2, -8, kTexFormatRGBA32, pixels, false},
        {INT_MAX, 1, INT_MAX, kTexFormatRGBA32, pixels, false},
    };
    for (const Case& c : cases)
    {
        const ImageView view(c.width, c.height, c.rowBytes, c.format, c.data);
        EXPECT_EQ(view.HasData(), c.valid) << c.width << "x" << c.height << " rows " << c.rowBytes << " format " << c.format;
        // Width and format are reported as given even when the data is refused, so HasData is what
        // tells a usable view from a refused one.
        EXPECT_EQ(view.GetWidth(), c.width);
        EXPECT_EQ(view.GetFormat(), c.format);
    }
}

TEST(ImageTest, SubRectClipsToTheView)
{
    uint8_t pixels[8 * 4 * 4] = {};
    const ImageView view(8, 4, 32, kTexFormatRGBA32, pixels);
    struct Case
    {
        int x, y, width, height;
        int expectedWidth, expectedHeight;
        ptrdiff_t offset; // -1: no data
    };
    // The start is clipped as well as the end. (-2, 1, 4, 2) covers columns -2 to 1, so columns 0
    // and 1 remain and the data starts at row 1, byte 32. (6, 0, 10, 4) keeps columns 6 and 7 and
    // starts at 6 * 4 = 24. With x and width both INT_MAX the sum passes an int, so the end must
    // be found without that addition overflowing.
    const Case cases[] = {
        {0, 0, 8, 4, 8, 4, 0},
        {6, 0, 10, 4, 2, 4, 24},
        {9, 0, 1, 1, 0, 1, -1},
        // A rectangle reaching out of the view keeps only its overlap with it.
        {-2, 1, 4, 2, 2, 2, 32},
        {1, -2, 2, 3, 2, 1, 4},
        {2, -5, 3, INT_MAX, 3, 4, 8},
        {INT_MAX, 0, INT_MAX, 1, 0, 1, -1},
        {1, 1, -3, 2, 0, 2, -1},
        {7, 3, 1, 1, 1, 1, 3 * 32 + 7 * 4},
    };
    for (const Case& c : cases)
    {
        const ImageView sub = view.SubRect(c.x, c.y, c.width, c.height);
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " " << c.width << "x" << c.height);
        EXPECT_EQ(sub.GetWidth(), c.expectedWidth);
        EXPECT_EQ(sub.GetHeight(), c.expectedHeight);
        // A part keeps the row size of the whole view, since its rows still lie 32 bytes apart in
        // the shared buffer.
        EXPECT_EQ(sub.GetRowBytes(), 32);
        EXPECT_EQ(sub.GetFormat(), kTexFormatRGBA32);
        if (c.offset < 0)
            EXPECT_FALSE(sub.HasData());
        else
            EXPECT_EQ(sub.GetImageData(), pixels + c.offset);
    }
    // A view without data gives an empty part of 0x0, not the 2x2 that was asked for; only the
    // format carries over.
    const ImageView none = ImageView(8, 4, 32, kTexFormatRGB24, nullptr).SubRect(0, 0, 2, 2);
    EXPECT_FALSE(none.HasData());
    EXPECT_EQ(none.GetWidth(), 0);
    EXPECT_EQ(none.GetHeight(), 0);
    EXPECT_EQ(none.GetFormat(), kTexFormatRGB24);
}

TEST(ImageTest, ViewsBlitFlipAndClearThroughTheKit)
{
    Bytes rgba = Sequence(16); // 2x2 RGBA32
    Bytes argb(16, 0);
    ImageView target(2, 2, 8, kTexFormatARGB32, argb.data());
    // The blit converts between layouts by channel, not by byte: RGBA 1, 2, 3, 4 is stored as ARGB
    // 4, 1, 2, 3.
    target.BlitImage(ImageView(2, 2, 8, kTexFormatRGBA32, rgba.data()));
    EXPECT_EQ(argb, (Bytes{4, 1, 2, 3, 8, 5, 6, 7, 12, 9, 10, 11, 16, 13, 14, 15}));

    // The flip works in place and moves whole rows, so the byte order within each pixel stays.
    target.FlipImageY();
    EXPECT_EQ(argb, (Bytes{12, 9, 10, 11, 16, 13, 14, 15, 4, 1, 2, 3, 8, 5, 6, 7}));

    // A clear of a sub-rectangle: colour bytes in the view's own order.
    target.SubRect(1, 0, 1, 2).ClearImage(Color32(0xA1, 0xA2, 0xA3, 0xA4));
    // Only column 1 of both rows changes, with alpha 0xA4 first because the view is ARGB32.
    EXPECT_EQ(argb, (Bytes{12, 9, 10, 11, 0xA4, 0xA1, 0xA2, 0xA3, 4, 1, 2, 3, 0xA4, 0xA1, 0xA2, 0xA3}));

    // Scaled copy into a sub-rectangle of a larger view.
    Bytes alpha(16, 0);
    ImageView big(4, 4, 4, kTexFormatAlpha8, alpha.data());
    Bytes small = {10, 20, 30, 40};
    ImageView part = big.SubRect(1, 1, 2, 2);
    // Four columns shrink to two, so each target pixel covers two source pixels and takes the
    // second, 20 and 40. The single source row fills both target rows. The zeros around the part
    // show that its edges are respected.
    part.BlitImage(ImageView(4, 1, 4, kTexFormatAlpha8, small.data()), kImageBlitNearestScale);
    EXPECT_EQ(alpha, (Bytes{0, 0, 0, 0, 0, 20, 40, 0, 0, 20, 40, 0, 0, 0, 0, 0}));

    // Nothing happens without data on either side, or with an unknown mode.
    ImageLog log;
    const Bytes before = argb;
    // Missing data on either side is a silent no-op, whereas the unknown mode further down logs an
    // error; in both cases the target keeps its bytes.
    target.BlitImage(ImageView(2, 2, 8, kTexFormatRGBA32, nullptr));
    ImageView(2, 2, 8, kTexFormatRGBA32, nullptr).BlitImage(target);
    EXPECT_TRUE(log.Take().empty());
    target.BlitImage(ImageView(2, 2, 8, kTexFormatRGBA32, rgba.data()), ImageBlitMode(5));
    EXPECT_TRUE(log.Only("Unknown image blit mode 5"));
    EXPECT_EQ(argb, before);
}

TEST(ImageTest, ImagesOwnPixelsAndRefuseBadShapes)
{
    Image image(3, 2, kTexFormatRGB24);
    ASSERT_TRUE(image.HasPixels());
    EXPECT_EQ(image.GetRowBytes(), 9);
    // The extra pixel past the rows is part of the buffer.
    std::memset(image.GetImageData(), 7, 9 * 2 + 3);

    struct Refused
    {
        int width, height;
        TextureFormat format;
    };
    // The product of the sides must not be trusted to fit: 70000 * 70000 * 4 is about 19.6
    // thousand million bytes, past an int. Alpha16 is refused although it has a blitter layout, as
    // it is for views.
    const Refused refused[] = {
        {0, 4, kTexFormatRGB24}, {4, -4, kTexFormatRGB24}, {4, 4, kTexFormatDXT1},     {4, 4, kTexFormatAlpha16},
        {4, 4, 0},               {70000, 70000, kTexFormatRGBA32}, {INT_MAX, 1, kTexFormatARGBFloat},
        {INT_MAX, 1, kTexFormatAlpha8}, // the extra pixel passes an int
    };
    for (const Refused& r : refused)
    {
        Image none(r.width, r.height, r.format);
        EXPECT_FALSE(none.HasPixels()) << r.width << "x" << r.height << " format " << r.format;
        // A refused image reports 0 for its size, unlike a refused view, which keeps the size it
        // was given.
        EXPECT_EQ(none.GetWidth(), 0);
        EXPECT_EQ(none.GetRowBytes(), 0);
        // Reformatting to the shape empties an image that had pixels.
        Image reshaped(2, 2, kTexFormatRGBA32);
        // A failed Reformat does not leave the old picture in place: the image ends up without
        // pixels, so callers must check HasPixels afterwards.
        reshaped.Reformat(r.width, r.height, r.format, false);
        EXPECT_FALSE(reshaped.HasPixels());
        EXPECT_EQ(reshaped.GetHeight(), 0);
    }
}

TEST(ImageTest, ReformatKeepsTheBufferWhenItsSizeFits)
{
    // 4x2 RGBA32 takes 32 + 4 bytes; so do 2x4 RGBA32 and 8x1 RGBA32 (equal sizes).
    Image image(4, 2, kTexFormatRGBA32);
    uint8_t* buffer = image.GetImageData();
    // With `true` the size has to match exactly, which it does: 2 * 4 * 4 bytes plus one 4-byte
    // pixel is 36, the same as before.
    image.Reformat(2, 4, kTexFormatRGBA32, true);
    EXPECT_EQ(image.GetImageData(), buffer);
    EXPECT_EQ(image.GetWidth(), 2);
    EXPECT_EQ(image.GetRowBytes(), 8);
    // Smaller: kept only when the size need not be exact.
    image.Reformat(2, 2, kTexFormatRGB24, false);
    // 2x2 RGB24 needs 12 + 3 = 15 bytes, which fits in the 36 already held, so the pointer stays
    // the same while format and row size change.
    EXPECT_EQ(image.GetImageData(), buffer);
    EXPECT_EQ(image.GetFormat(), kTexFormatRGB24);
    EXPECT_EQ(image.GetRowBytes(), 6);
    // This shape needs 36 + 4 = 40 bytes, more than the 36 of the first buffer, so a new one is
    // required. The pointer is not compared, as an allocator may hand back the same address.
    image.Reformat(3, 3, kTexFormatRGBA32, false);
    EXPECT_TRUE(image.HasPixels());
    EXPECT_EQ(image.GetWidth(), 3);
    EXPECT_EQ(image.GetRowBytes(), 12);
}

TEST(ImageTest, ReformatImageCarriesTheContents)
{
    Image image(2, 1, kTexFormatRGBA32);
    const Bytes pixels = {10, 20, 30, 40, 50, 60, 70, 80};
    std::memcpy(image.GetImageData(), pixels.data(), pixels.size());

    // Scaling and conversion happen in one step: each of the two pixels is doubled, and 10, 20,
    // 30, 40 in RGBA becomes 40, 10, 20, 30 in ARGB.
    image.ReformatImage(4, 1, kTexFormatARGB32, kImageBlitNearestScale);
    ASSERT_TRUE(image.HasPixels());
    EXPECT_EQ(image.GetFormat(), kTexFormatARGB32);
    EXPECT_EQ(Bytes(image.GetImageData(), image.GetImageData() + 16),
              (Bytes{40, 10, 20, 30, 40, 10, 20, 30, 80, 50, 60, 70, 80, 50, 60, 70}));

    // Same shape: nothing is done.
    uint8_t* buffer = image.GetImageData();
    // The mode differs from the last call, but size and format already match, so it plays no part;
    // the unchanged pointer shows that no new buffer was made.
    image.ReformatIfNeeded(4, 1, kTexFormatARGB32, kImageBlitBilinearScale);
    EXPECT_EQ(image.GetImageData(), buffer);

    // Copy mode keeps the overlapping rectangle; the format changes with it.
    image.ReformatIfNeeded(1, 1, kTexFormatAlpha8, kImageBlitCopy);
    EXPECT_EQ(image.GetWidth(), 1);
    // The kept pixel is the one at (0, 0), ARGB 40, 10, 20, 30, and Alpha8 takes its alpha, 40.
    EXPECT_EQ(image.GetImageData()[0], 40);

    // From another view, and from a part of the image itself (read before its buffer goes).
    Bytes alpha = {1, 2, 3, 4, 5, 6};
    // The part covers columns 1 and 2 of a 3-wide view, so it holds 2, 3 and 5, 6. Alpha8 has no
    // colour, so the RGBA pixels come out white with these alphas.
    image.ReformatImage(ImageView(3, 2, 3, kTexFormatAlpha8, alpha.data()).SubRect(1, 0, 2, 2), 2, 2,
                        kTexFormatRGBA32, kImageBlitCopy);
    ASSERT_TRUE(image.HasPixels());
    EXPECT_EQ(Bytes(image.GetImageData(), image.GetImageData() + 16),
              (Bytes{255, 255, 255, 2, 255, 255, 255, 3, 255, 255, 255, 5, 255, 255, 255, 6}));
    // The source view points into the image's own buffer at the pixel with alpha 6. Were that
    // buffer released or overwritten before the copy, the result would not be 6, 6.
    image.ReformatImage(image.SubRect(1, 1, 1, 1), 2, 1, kTexFormatAlpha8, kImageBlitNearestScale);
    EXPECT_EQ(Bytes(image.GetImageData(), image.GetImageData() + 2), (Bytes{6, 6}));

    // A refused shape leaves no pixels; an image without pixels reformats to a fresh buffer.
    image.ReformatImage(0, 1, kTexFormatAlpha8, kImageBlitCopy);
    EXPECT_FALSE(image.HasPixels());
    // With no pixels there is nothing to carry over, so the call only allocates; the contents are
    // not checked.
    image.ReformatIfNeeded(2, 2, kTexFormatAlpha8, kImageBlitCopy);
    EXPECT_TRUE(image.HasPixels());
    EXPECT_EQ(image.GetRowBytes(), 2);
}

TEST(ImageTest, PadImageEdgesRepeatsTheLastUsedPixelAndRow)
{
    // 4x3 Alpha8 with a used 2x2 corner.
    Bytes pixels = {1, 2, 0, 0, 3, 4, 0, 0, 0, 0, 0, 0};
    ImageView view(4, 3, 4, kTexFormatAlpha8, pixels.data());
    // Columns are filled first: 1, 2 becomes 1, 2, 2, 2 and 3, 4 becomes 3, 4, 4, 4. The last used
    // row is then repeated below with its padding, which makes the third row 3, 4, 4, 4.
    PadImageEdges(view, 2, 2);
    EXPECT_EQ(pixels, (Bytes{1, 2, 2, 2, 3, 4, 4, 4, 3, 4, 4, 4}));

    // Several bytes a pixel, padded rows (bytes past each row stay), a single used pixel.
    Bytes rgb = {9, 8, 7, 0, 0, 0, 0xEE, 0, 0, 0, 0, 0, 0, 0xEE};
    // Each row has 6 pixel bytes and one of padding (0xEE), so a copy of the whole 7-byte stride
    // would go unnoticed only because the marker is the same in both rows; the check is that it
    // stays 0xEE.
    ImageView rgbView(2, 2, 7, kTexFormatRGB24, rgb.data());
    PadImageEdges(rgbView, 1, 1);
    EXPECT_EQ(rgb, (Bytes{9, 8, 7, 9, 8, 7, 0xEE, 9, 8, 7, 9, 8, 7, 0xEE}));

    // A used size at or beyond the view, or below 1, changes nothing.
    const Bytes before = pixels = Sequence(12);
    for (int used : {4, 100, 0, -3})
    {
        // Widths of 4 and 100 are paired with the full height of 3, so nothing is left to pad. For
        // 0 and -3 both sides get the bad value, which must not lead to reading a pixel before the
        // buffer.
        PadImageEdges(view, used, used < 1 ? used : 3);
        EXPECT_EQ(pixels, before) << used;
    }
}

TEST(ImageTest, BlitCompressedImageCopiesWholeBlockRows)
{
    struct Case
    {
        TextureFormat format;
        int blockWidth, blockHeight, blockBytes;
    };
    // Block shapes are not all 4x4 with 8 or 16 bytes: some formats given by number have blocks 8
    // pixels wide or 32 and 64 bytes long. The expected layout below is worked out from these
    // three figures alone.
    const Case cases[] = {
        {kTexFormatDXT1, 4, 4, 8},  {kTexFormatETC_RGB4, 4, 4, 8}, {kTexFormatATC_RGB4, 4, 4, 8},
        {kTexFormatDXT3, 4, 4, 16}, {kTexFormatDXT5, 4, 4, 16},    {kTexFormatATC_RGBA8, 4, 4, 16},
        {13, 8, 8, 32},             {14, 8, 4, 32},                {15, 8, 4, 32},
        {16, 4, 4, 32},             {18, 4, 4, 32},                {19, 4, 4, 64},
        {20, 8, 8, 32},
    };
    // None of the sides is a multiple of 4 or 8, so each has to be rounded up to whole blocks. For
    // DXT1 the source is 3x2 blocks and the destination 5x4.
    const int sourceWidth = 9, sourceHeight = 5, destinationWidth = 17, destinationHeight = 13;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "format " << c.format);
        // Adding the block size less one before dividing rounds up: (9 + 3) / 4 = 3 columns of 4,
        // or (9 + 7) / 8 = 2 columns of 8.
        const int sourceColumns = (sourceWidth + c.blockWidth - 1) / c.blockWidth;
        const int sourceRows = (sourceHeight + c.blockHeight - 1) / c.blockHeight;
        const int columns = (destinationWidth + c.blockWidth - 1) / c.blockWidth;
        const int rows = (destinationHeight + c.blockHeight - 1) / c.blockHeight;
        const size_t sourceRowBytes = size_t(sourceColumns) * c.blockBytes, rowBytes = size_t(columns) * c.blockBytes;
        const Bytes source = Sequence(sourceRowBytes * sourceRows);
        for (bool zeroFill : {false, true})
        {
            // The 8 bytes past the last block row stay 0xEE in the expected data for both
            // settings, so a write beyond the end is caught.
            Bytes destination(rowBytes * rows + 8, 0xEE);
            BlitCompressedImage(c.format, source.data(), sourceWidth, sourceHeight, destination.data(), destinationWidth,
                                destinationHeight, zeroFill);
            Bytes expected(destination.size(), 0xEE);
            for (int row = 0; row < rows; row++)
                for (size_t i = 0; i < rowBytes; i++)
                {
                    // Blocks inside the source come from the source's shorter rows; for DXT1 a
                    // source row is 24 bytes and a destination row 40. The remaining blocks are
                    // zeroed or left at 0xEE, depending on zeroFill.
                    uint8_t& byte = expected[row * rowBytes + i];
                    if (row < sourceRows && i < sourceRowBytes)
                        byte = source[row * sourceRowBytes + i];
                    else if (zeroFill)
                        byte = 0;
                }
            EXPECT_EQ(destination, expected) << "zeroFill " << zeroFill;
        }
    }

    // PVRTC data is not a grid of separate blocks; uncompressed formats have no blocks; a
    // destination smaller than the source and bad sizes are refused.
    ImageLog log;
    Bytes source(256, 1), destination(256, 0xEE);
    BlitCompressedImage(kTexFormatPVRTC_RGB4, source.data(), 8, 8, destination.data(), 8, 8, true);
    EXPECT_TRUE(log.Only("Cannot copy the blocks of texture format 32"));
    BlitCompressedImage(kTexFormatRGBA32, source.data(), 2, 2, destination.data(), 2, 2, true);
    EXPECT_TRUE(log.Only("Cannot copy the blocks of texture format 4"));
    BlitCompressedImage(kTexFormatDXT1, source.data(), 8, 8, destination.data(), 4, 8, true);
    EXPECT_TRUE(log.Only("Invalid block image copy (8x8 into 4x8)"));
    BlitCompressedImage(kTexFormatDXT1, source.data(), -4, 4, destination.data(), 4, 4, true);
    EXPECT_TRUE(log.Only("Invalid block image copy (-4x4 into 4x4)"));
    // Rounding INT_MAX up to whole blocks would pass an int, so a size like this has to be refused
    // before any address is computed from it.
    BlitCompressedImage(kTexFormatDXT5, source.data(), 4, 4, destination.data(), INT_MAX, INT_MAX, true);
    EXPECT_TRUE(log.Only("Invalid block image copy (4x4 into 2147483647x2147483647)"));
    BlitCompressedImage(kTexFormatDXT1, nullptr, 4, 4, destination.data(), 4, 4, true);
    // For a null source only the number of messages is checked, not the text.
    EXPECT_EQ(log.Take().size(), 1u);
    EXPECT_EQ(destination, Bytes(256, 0xEE));
}

TEST(ImageTest, ExpandDXT1BlocksPutsAnOpaqueAlphaHalfBeforeEachBlock)
{
    // 8x8 DXT1 (2x2 blocks) into rows of 3 blocks (width 12).
    const Bytes source = Sequence(32);
    // Three 16-byte blocks make a destination row of 48 bytes; the extra 4 bytes catch a write
    // past the second row.
    Bytes destination(2 * 48 + 4, 0xEE);
    ExpandDXT1Blocks(source.data(), 8, 8, destination.data(), 12);
    Bytes expected(destination.size(), 0xEE);
    for (int row = 0; row < 2; row++)
        for (int column = 0; column < 2; column++)
        {
            // An 8-byte DXT1 block grows to 16: eight bytes of 0xFF and then the unchanged colour
            // block. The source is only two blocks wide, so the third block of each destination
            // row must stay 0xEE.
            uint8_t* block = &expected[row * 48 + column * 16];
            std::memset(block, 0xFF, 8);
            std::memcpy(block + 8, &source[(row * 2 + column) * 8], 8);
        }
    EXPECT_EQ(destination, expected);

    ImageLog log;
    const Bytes before = destination;
    // A destination 4 wide has one block per row where the source has two, so the call is refused
    // and nothing is written.
    ExpandDXT1Blocks(source.data(), 8, 8, destination.data(), 4);
    EXPECT_TRUE(log.Only("Invalid DXT1 block expansion (8x8 into width 4)"));
    ExpandDXT1Blocks(source.data(), 8, -1, destination.data(), 8);
    EXPECT_EQ(log.Take().size(), 1u);
    EXPECT_EQ(destination, before);
}

TEST(ImageTest, ConvertRGBMToDoubleLDR)
{
    struct Case
    {
        int c, a, expected;
    };
    // Colour becomes about 4 * c * a / 255, capped at 255: 100 with alpha 128 gives 200, 31 with
    // alpha 255 gives 124, and 64 with alpha 255 reaches 256 and is capped. Alpha 0 gives black.
    const Case cases[] = {{255, 255, 255}, {128, 64, 128}, {10, 0, 0}, {100, 128, 200}, {31, 255, 124}, {64, 255, 255}};
    for (TextureFormat format : {kTexFormatRGBA32, kTexFormatARGB32})
    {
        const int alphaByte = format == kTexFormatRGBA32 ? 3 : 0;
        // One pixel a case, each colour channel the case's value, then two padding bytes.
        const int count = int(std::size(cases));
        // Two bytes of padding make the row longer than its pixels, so a loop that ran over the
        // row size instead of the width would change the 0xEE markers.
        const int rowBytes = count * 4 + 2;
        Bytes pixels(size_t(rowBytes), 0xEE);
        for (int i = 0; i < count; i++)
            for (int b = 0; b < 4; b++)
                pixels[i * 4 + b] = uint8_t(b == alphaByte ? cases[i].a : cases[i].c);
        ConvertRGBMToDoubleLDR(count, 1, pixels.data(), rowBytes, format);
        // The factor held in alpha has been multiplied into the colour, so alpha itself is set to
        // 255.
        for (int i = 0; i < count; i++)
            for (int b = 0; b < 4; b++)
                EXPECT_EQ(pixels[i * 4 + b], b == alphaByte ? 255 : cases[i].expected)
                    << "format " << format << " c " << cases[i].c << " a " << cases[i].a;
        EXPECT_EQ(pixels[count * 4], 0xEE);
        EXPECT_EQ(pixels[count * 4 + 1], 0xEE);
    }

    ImageLog log;
    Bytes pixels(16, 100);
    ConvertRGBMToDoubleLDR(4, 1, pixels.data(), 12, kTexFormatRGB24);
    EXPECT_TRUE(log.Only("RGBM conversion needs RGBA32 or ARGB32 pixels, not texture format 3"));
    ConvertRGBMToDoubleLDR(2, 1, pixels.data(), 8, kTexFormatARGB4444);
    EXPECT_EQ(log.Take().size(), 1u);
    // Four RGBA32 pixels need 16 bytes and the row has 12, so the call is refused. The buffer
    // would have been long enough for one such row, so it is the check on the row size that is
    // tested.
    ConvertRGBMToDoubleLDR(4, 1, pixels.data(), 12, kTexFormatRGBA32);
    EXPECT_TRUE(log.Only("Invalid RGBM conversion (4x1, 12 bytes a row)"));
    EXPECT_EQ(pixels, Bytes(16, 100));
}

TEST(ImageTest, GenerateMipMapsReducesEachLevelFromTheOneBefore)
{
    // 4x4 Alpha8: end-to-end reduction takes the corners, the last level averages them.
    Bytes chain(16 + 4 + 1 + 1, 0xEE);
    // Each pixel holds its own index, so the corners of the 4x4 level are 0, 3, 12 and 15.
    for (int i = 0; i < 16; i++)
        chain[i] = uint8_t(i);
    GenerateMipMaps(chain.data(), 4, 4, 1, 1, kTexFormatAlpha8);
    // The last level is (0 + 3 + 12 + 15) / 4 = 7.5, rounded up to 8. The 0xEE after it shows that
    // the chain stops at 1x1.
    EXPECT_EQ(Bytes(chain.begin() + 16, chain.end()), (Bytes{0, 3, 12, 15, 8, 0xEE}));

    // Every slice of a level with depth is reduced.
    Bytes slices = {10, 20, 30, 40, 50, 60, 70, 80, 0xEE, 0xEE, 0xEE};
    // Each 2x2 slice is averaged by itself: 10, 20, 30, 40 gives 25 and 50, 60, 70, 80 gives 65.
    // The slices are not mixed, and the levels are stored directly after the two full slices.
    GenerateMipMaps(slices.data(), 2, 2, 2, 1, kTexFormatAlpha8);
    EXPECT_EQ(Bytes(slices.begin() + 8, slices.end()), (Bytes{25, 65, 0xEE}));

    // Wrong pixel size, formats without a layout and bad sides are refused.
    ImageLog log;
    Bytes rgba(64, 0xEE);
    // The pixel size passed in must agree with the format: RGBA32 has 4 bytes, so 3 is refused.
    GenerateMipMaps(rgba.data(), 2, 2, 1, 3, kTexFormatRGBA32);
    EXPECT_TRUE(log.Only("Cannot generate mip maps of 2x2x1 texture format 4"));
    GenerateMipMaps(rgba.data(), 4, 4, 1, 0, kTexFormatDXT1);
    GenerateMipMaps(rgba.data(), 2, 2, 0, 4, kTexFormatRGBA32);
    // 65536 * 65536 is 2 to the power 32, which a 32-bit product would turn into 0, so the size
    // has to be refused without relying on such a product.
    GenerateMipMaps(rgba.data(), 65536, 65536, 1, 4, kTexFormatRGBA32);
    EXPECT_EQ(log.Take().size(), 3u);
    EXPECT_EQ(rgba, Bytes(64, 0xEE));
}

TEST(ImageTest, GetImagePixelWrapsAndReadsEachFormat)
{
    // 8x2 RGBA32; pixel (x, y) has red 10 x + 100 y.
    Bytes pixels(8 * 2 * 4, 255);
    // The largest red is 70 + 100 = 170, which fits a byte, and each of the 16 pixels has a
    // different one, so the value read tells which pixel was fetched.
    for (int y = 0; y < 2; y++)
        for (int x = 0; x < 8; x++)
            pixels[(y * 8 + x) * 4] = uint8_t(10 * x + 100 * y);
    struct Case
    {
        int x, y, wrap, expectedX, expectedY;
    };
    // A wrap of 0 repeats and 1 clamps. Repeat has to give a position in range for negative input
    // as well: -9 in a width of 8 is 7, where C++'s % alone would give -1. INT_MIN is a multiple
    // of 8 and maps to 0, INT_MAX to 7.
    const Case cases[] = {
        {3, 1, 0, 3, 1},        {-1, 0, 0, 7, 0},       {-1, 0, 1, 0, 0},      {8, 0, 0, 0, 0},
        {8, 0, 1, 7, 0},        {-9, 0, 0, 7, 0},       {-16, 0, 0, 0, 0},     {17, 0, 0, 1, 0},
        {INT_MIN, 0, 0, 0, 0},  {INT_MAX, 0, 0, 7, 0},  {INT_MIN, 0, 1, 0, 0}, {INT_MAX, 0, 1, 7, 0},
        {0, -1, 0, 0, 1},       {0, -1, 1, 0, 0},       {0, 5, 0, 0, 1},       {0, 5, 1, 0, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GetImagePixel(pixels.data(), 8, 2, kTexFormatRGBA32, c.wrap, c.x, c.y).r, 10 * c.expectedX + 100 * c.expectedY)
            << c.x << "," << c.y << " wrap " << c.wrap;

    const uint8_t bytes[4] = {10, 20, 30, 40};
    // The same four bytes are read in each layout: Alpha8 gives white with alpha 10, RGB24 fills
    // in alpha 255, and ARGB32 takes 10 as alpha and 20, 30, 40 as colour.
    EXPECT_TRUE(SameColor(GetImagePixel(bytes, 1, 1, kTexFormatAlpha8, 0, 0, 0), Color32(255, 255, 255, 10)));
    EXPECT_TRUE(SameColor(GetImagePixel(bytes, 1, 1, kTexFormatRGB24, 0, 0, 0), Color32(10, 20, 30, 255)));
    EXPECT_TRUE(SameColor(GetImagePixel(bytes, 1, 1, kTexFormatRGBA32, 0, 0, 0), Color32(10, 20, 30, 40)));
    EXPECT_TRUE(SameColor(GetImagePixel(bytes, 1, 1, kTexFormatARGB32, 0, 0, 0), Color32(20, 30, 40, 10)));

    ImageLog log;
    for (TextureFormat format : {0, 2, 6, 7, 8, 9, 13, 19, 30, 34, 36})
    {
        // An unreadable format gives opaque white and logs one error, so the return value alone
        // does not reveal the failure.
        EXPECT_TRUE(SameColor(GetImagePixel(bytes, 1, 1, format, 0, 0, 0), Color32(255, 255, 255, 255))) << format;
        EXPECT_TRUE(log.Only(kGetFormatError)) << format;
    }
    // A null pointer and a width of 0 are caught before wrapping, which would otherwise divide by
    // zero or clamp to -1.
    EXPECT_TRUE(SameColor(GetImagePixel(nullptr, 4, 4, kTexFormatRGBA32, 0, 1, 1), Color32(255, 255, 255, 255)));
    EXPECT_TRUE(SameColor(GetImagePixel(bytes, 0, 1, kTexFormatAlpha8, 1, 0, 0), Color32(255, 255, 255, 255)));
    EXPECT_EQ(log.Take(), (std::vector<std::string>{"Image has no pixels (4x4)", "Image has no pixels (0x1)"}));
}

TEST(ImageTest, SetImagePixelRoundsAndWritesEachFormat)
{
    const ColorRGBA color(0.2f, 0.5f, 1.2f, -0.1f); // 51, 128 (half up), 255 and 0 after clamping
    struct Case
    {
        TextureFormat format;
        Bytes expected;
    };
    const Case cases[] = {
        {kTexFormatAlpha8, {0}},
        {kTexFormatRGB24, {51, 128, 255}},
        {kTexFormatRGBA32, {51, 128, 255, 0}},
        {kTexFormatARGB32, {0, 51, 128, 255}},
    };
    for (const Case& c : cases)
    {
        const size_t size = c.expected.size();
        Bytes pixels(size * 4, 0xEE); // 2x2
        // In a 2x2 image x = -1 repeats to 1 and y = 2 to 0, so the second pixel is written, at
        // offset `size`; the other three must stay 0xEE.
        SetImagePixel(pixels.data(), 2, 2, c.format, 0, -1, 2, color); // wraps to (1, 0)
        Bytes expected(size * 4, 0xEE);
        std::copy(c.expected.begin(), c.expected.end(), expected.begin() + size);
        EXPECT_EQ(pixels, expected) << "format " << c.format;
    }

    ImageLog log;
    Bytes pixels(8, 0xEE);
    // Writing supports fewer formats than reading: DXT1 can be read by GetImagePixel but is
    // refused here with the shorter list of formats.
    SetImagePixel(pixels.data(), 2, 2, kTexFormatRGB565, 0, 0, 0, color);
    EXPECT_TRUE(log.Only(kSetFormatError));
    SetImagePixel(pixels.data(), 2, 2, kTexFormatDXT1, 0, 0, 0, color);
    EXPECT_TRUE(log.Only(kSetFormatError));
    SetImagePixel(nullptr, 2, 2, kTexFormatRGBA32, 0, 0, 0, color);
    SetImagePixel(pixels.data(), 2, -2, kTexFormatAlpha8, 1, 0, 0, color);
    EXPECT_EQ(log.Take().size(), 2u);
    EXPECT_EQ(pixels, Bytes(8, 0xEE));
}

TEST(ImageTest, GetImagePixelsChecksTheRectangleFirst)
{
    Bytes pixels = Sequence(4 * 4 * 4); // 4x4 RGBA32
    struct Case
    {
        int x, y, blockWidth, blockHeight;
        const char* message;
    };
    // The order of the checks shows in the messages. Size comes before position: (-5, 0) with
    // height -1 reports the size. Then y comes before x: (-1, -2) reports -2, and (-1, 3) with
    // height 2 reports 3 + 2 > 4, not -1. The sums with INT_MAX must be compared without wrapping
    // round, or they would seem to be in bounds.
    const Case cases[] = {
        {0, 0, 0, 1, "Width and height must be positive"},
        {-5, 0, 1, -1, "Width and height must be positive"},
        {-1, -2, 1, 1, "Texture rectangle is out of bounds (-2 < 0)"},
        {-1, 0, 1, 1, "Texture rectangle is out of bounds (-1 < 0)"},
        {3, 0, 2, 1, "Texture rectangle is out of bounds (3 + 2 > 4)"},
        {-1, 3, 1, 2, "Texture rectangle is out of bounds (3 + 2 > 4)"},
        {0, 1, 1, INT_MAX, "Texture rectangle is out of bounds (1 + 2147483647 > 4)"},
        {INT_MAX, 0, INT_MAX, 1, "Texture rectangle is out of bounds (2147483647 + 2147483647 > 4)"},
    };
    ImageLog log;
    for (const Case& c : cases)
    {
        // The 9s are a marker that no real pixel can produce, so an unchanged first colour shows
        // that a refused call wrote nothing there.
        ColorRGBA colors[2] = {ColorRGBA(9, 9, 9, 9), ColorRGBA(9, 9, 9, 9)};
        EXPECT_FALSE(GetImagePixels(pixels.data(), 4, 4, kTexFormatRGBA32, c.x, c.y, c.blockWidth, c.blockHeight, colors));
        EXPECT_TRUE(log.Only(c.message)) << c.message;
        EXPECT_EQ(colors[0], ColorRGBA(9, 9, 9, 9));
    }
    ColorRGBA color;
    EXPECT_FALSE(GetImagePixels(pixels.data(), 4, 4, kTexFormatARGB4444, 0, 0, 1, 1, &color));
    EXPECT_TRUE(log.Only(kGetFormatError));
    EXPECT_FALSE(GetImagePixels(pixels.data(), 4, 4, kTexFormatRGBA32, 0, 0, 1, 1, nullptr));
    EXPECT_EQ(log.Take().size(), 1u);

    // A 3x2 rectangle at (1, 2), row by row, as value / 255.
    ColorRGBA colors[6];
    ASSERT_TRUE(GetImagePixels(pixels.data(), 4, 4, kTexFormatRGBA32, 1, 2, 3, 2, colors));
    for (int j = 0; j < 2; j++)
        for (int i = 0; i < 3; i++)
        {
            // Sequence starts at 1, so the byte at offset n holds n + 1. The first pixel, (1, 2),
            // starts at (2 * 4 + 1) * 4 = 36 and its red is 37.
            const int first = ((2 + j) * 4 + 1 + i) * 4 + 1;
            EXPECT_EQ(colors[j * 3 + i], FromBytes(first, first + 1, first + 2, first + 3)) << i << "," << j;
        }
    // The same 64 bytes now serve as an 8x8 Alpha8 image, whose last pixel is the 64th byte, with
    // value 64.
    ASSERT_TRUE(GetImagePixels(pixels.data(), 8, 8, kTexFormatAlpha8, 7, 7, 1, 1, colors));
    EXPECT_EQ(colors[0], ColorRGBA(1, 1, 1, 64 / 255.0f));
    ASSERT_TRUE(GetImagePixels(pixels.data(), 8, 8, kTexFormatRGB24, 0, 0, 1, 1, colors));
    EXPECT_EQ(colors[0], FromBytes(1, 2, 3, 255));
    EXPECT_TRUE(log.Take().empty());
}

TEST(ImageTest, SetImagePixelsRefusesInOrderAndLeavesTheImage)
{
    const ColorRGBA colors[16] = {};
    struct Case
    {
        TextureFormat format;
        int x, y, blockWidth, blockHeight, colorCount;
        const char* message;
    };
    // A DXT1 target with width 0 reports the format, so compressed formats are refused before the
    // size is looked at. Next come the size, the number of colours and last the bounds: (9, 9)
    // with 15 colours for a 4x4 block reports the array. 65536 * 65536 would be 0 in 32 bits and
    // pass for a small block, so the count needs a wider product.
    const Case cases[] = {
        {kTexFormatDXT1, 0, 0, 0, 1, 16, kSetFormatError},
        {kTexFormatPVRTC_RGB2, 0, 0, 1, 1, 16, kSetFormatError},
        {kTexFormatRGBA32, 0, 0, 0, 1, 16, "Width and height must be positive"},
        {kTexFormatRGBA32, 9, 9, 4, 4, 15, "Array size must be at least width*height"},
        {kTexFormatRGBA32, 0, 0, 65536, 65536, INT_MAX, "Array size must be at least width*height"},
        {kTexFormatRGBA32, 3, 0, 2, 1, 16, "Texture rectangle is out of bounds"},
        {kTexFormatRGBA32, -1, 0, 1, 1, 16, "Texture rectangle is out of bounds"},
        {kTexFormatRGB565, 0, 0, 1, 1, 16, kSetFormatError},
        {kTexFormatARGBFloat, 0, 0, 1, 1, 16, kSetFormatError},
    };
    ImageLog log;
    Bytes pixels(64, 0xEE);
    for (const Case& c : cases)
    {
        EXPECT_FALSE(SetImagePixels(pixels.data(), 4, 4, c.format, c.x, c.y, c.blockWidth, c.blockHeight, c.colorCount, colors));
        EXPECT_TRUE(log.Only(c.message)) << c.message;
    }
    // A null array is reported with the same text as one that is too short, even though the count
    // of 1 would be enough.
    EXPECT_FALSE(SetImagePixels(pixels.data(), 4, 4, kTexFormatRGBA32, 0, 0, 1, 1, 1, nullptr));
    EXPECT_TRUE(log.Only("Array size must be at least width*height"));
    EXPECT_EQ(pixels, Bytes(64, 0xEE));

    // A 2x2 rectangle at (1, 1) of a 3x3 RGB24 image.
    Bytes rgb(27, 0xEE);
    const ColorRGBA values[4] = {ColorRGBA(1, 0, 0), ColorRGBA(0, 1, 0), ColorRGBA(0, 0, 1), ColorRGBA(1, 1, 1)};
    ASSERT_TRUE(SetImagePixels(rgb.data(), 3, 3, kTexFormatRGB24, 1, 1, 2, 2, 4, values));
    Bytes expected(27, 0xEE);
    const uint8_t written[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
    // The rectangle's first pixel lies at (1 * 3 + 1) * 3 = 12, and its rows are 9 bytes apart in
    // the image but 2 colours apart in the array. All bytes outside it must stay 0xEE.
    for (int j = 0; j < 2; j++)
        for (int i = 0; i < 2; i++)
            std::memcpy(&expected[((1 + j) * 3 + 1 + i) * 3], written[j * 2 + i], 3);
    EXPECT_EQ(rgb, expected);
    EXPECT_TRUE(log.Take().empty());
}

TEST(ImageTest, SampleImageBilinear)
{
    // 2x2 RGBA32.
    const Bytes pixels = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120, 130, 140, 150, 160};
    // The first digit is the column and the second the row, so t10 is the right pixel of row 0.
    const ColorRGBA t00 = FromBytes(10, 20, 30, 40), t10 = FromBytes(50, 60, 70, 80);
    const ColorRGBA t01 = FromBytes(90, 100, 110, 120), t11 = FromBytes(130, 140, 150, 160);
    const uint8_t* data = pixels.data();
    EXPECT_EQ(SampleImageBilinear(data, 2, 2, kTexFormatRGBA32, 1, 0.0f, 0.0f), t00);
    // u is multiplied by the width: 0.75 * 2 = 1.5 lies between texels 1 and 2, and clamping turns
    // 2 into 1, so both samples are the same texel and the result is exact.
    EXPECT_EQ(SampleImageBilinear(data, 2, 2, kTexFormatRGBA32, 1, 0.75f, 0.0f), t10);
    EXPECT_EQ(SampleImageBilinear(data, 2, 2, kTexFormatRGBA32, 1, 0.75f, 0.75f), t11);
    // Both positions are 0.5, so the four texels weigh the same: red is (10 + 50 + 90 + 130) / 4 =
    // 70.
    EXPECT_TRUE(NearColor(SampleImageBilinear(data, 2, 2, kTexFormatRGBA32, 1, 0.25f, 0.25f), FromBytes(70, 80, 90, 100)));
    // No half-texel shift: u = 0.25 is the middle between texels 0 and 1.
    EXPECT_TRUE(NearColor(SampleImageBilinear(data, 2, 2, kTexFormatRGBA32, 0, 0.25f, 0.0f), FromBytes(30, 40, 50, 60)));
    // Left of the image: repeat mixes texel 1 and 0, clamp stays on texel 0.
    EXPECT_TRUE(NearColor(SampleImageBilinear(data, 2, 2, kTexFormatRGBA32, 0, -0.25f, 0.0f), FromBytes(30, 40, 50, 60)));
    EXPECT_EQ(SampleImageBilinear(data, 2, 2, kTexFormatRGBA32, 1, -0.25f, 0.0f), t00);
    // Repeat wraps the second row sample of the last row to row 0.
    EXPECT_TRUE(NearColor(SampleImageBilinear(data, 2, 2, kTexFormatRGBA32, 0, 0.0f, 0.75f), (t01 + t00) * 0.5f));

    // Alpha8: colour exactly 1; RGB24: alpha exactly 1.
    const Bytes alpha = {0, 50, 100, 150, 200, 250, 30, 60, 90};
    const ColorRGBA a = SampleImageBilinear(alpha.data(), 3, 3, kTexFormatAlpha8, 0, 0.37f, 0.81f);
    // These are exact comparisons on purpose: blending four ones with rounded weights can miss 1
    // by a little, and the missing channels must still come out as 1.
    EXPECT_EQ(a.r, 1.0f);
    EXPECT_EQ(a.g, 1.0f);
    EXPECT_EQ(a.b, 1.0f);
    EXPECT_EQ(SampleImageBilinear(alpha.data(), 3, 1, kTexFormatRGB24, 0, 0.3f, 0.9f).a, 1.0f);

    // Coordinates of any size, and not-a-number, stay within the image.
    for (float u : {1e30f, -1e30f, INFINITY, NAN, 123456.7f})
    {
        const ColorRGBA c = SampleImageBilinear(data, 2, 2, kTexFormatRGBA32, 0, u, u);
        // The alphas of the four texels run from 40 to 160, so any proper blend lies between them.
        // A NaN result would fail both comparisons, and a read outside the image would probably
        // leave the range.
        EXPECT_TRUE(c.a >= 40 / 255.0f - 1e-6f && c.a <= 160 / 255.0f + 1e-6f) << u;
    }

    ImageLog log;
    for (TextureFormat format : {int(kTexFormatARGB4444), int(kTexFormatARGBFloat), int(kTexFormatPVRTC_RGB4), 17})
    {
        // As with GetImagePixel, an unsupported format gives opaque white and one error.
        EXPECT_EQ(SampleImageBilinear(data, 2, 2, format, 0, 0.5f, 0.5f), ColorRGBA(1, 1, 1, 1));
        EXPECT_TRUE(log.Only(kGetFormatError)) << format;
    }
}

TEST(ImageTest, PixelReadsDecodeOnlyTheDXTBlocksTheyTouch)
{
    // 8x8 DXT1: solid blocks red, green (bottom row of blocks), blue, white.
    const uint16_t colors565[4] = {0xF800, 0x07E0, 0x001F, 0xFFFF};
    const Color32 colors[4] = {Color32(255, 0, 0, 255), Color32(0, 255, 0, 255), Color32(0, 0, 255, 255),
                               Color32(255, 255, 255, 255)};
    Bytes dxt1(32);
    for (int i = 0; i < 4; i++)
        SolidDXT1Block(&dxt1[i * 8], colors565[i]);
    const uint8_t* data = dxt1.data();
    // The block is (x / 4, y / 4): (5, 2) is block 1, green, and (3, 6) is block 2, blue. With
    // repeat, (-1, -1) becomes (7, 7) in the white block; with clamp it becomes (0, 0) in the red
    // one.
    EXPECT_TRUE(SameColor(GetImagePixel(data, 8, 8, kTexFormatDXT1, 0, 5, 2), colors[1]));
    EXPECT_TRUE(SameColor(GetImagePixel(data, 8, 8, kTexFormatDXT1, 0, 3, 6), colors[2]));
    EXPECT_TRUE(SameColor(GetImagePixel(data, 8, 8, kTexFormatDXT1, 0, -1, -1), colors[3]));
    EXPECT_TRUE(SameColor(GetImagePixel(data, 8, 8, kTexFormatDXT1, 1, -1, -1), colors[0]));

    // A rectangle across all four blocks, row by row.
    ColorRGBA rect[4];
    // The 2x2 rectangle at (3, 3) has one pixel in each block, so the result lists the four
    // colours in block order, and a decoder that reused the first block would fail.
    ASSERT_TRUE(GetImagePixels(data, 8, 8, kTexFormatDXT1, 3, 3, 2, 2, rect));
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(rect[i], colors[i].ToColorRGBA()) << i;
    ColorRGBA all[64];
    ASSERT_TRUE(GetImagePixels(data, 8, 8, kTexFormatDXT1, 0, 0, 8, 8, all));
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 8; x++)
            ASSERT_EQ(all[y * 8 + x], colors[(y / 4) * 2 + x / 4].ToColorRGBA()) << x << "," << y;

    // Bilinear: inside (a 2x2 read) and across the edge (single reads with wrapping).
    const ColorRGBA middle = SampleImageBilinear(data, 8, 8, kTexFormatDXT1, 0, 4.0f / 8, 4.0f / 8);
    // 4.0 / 8 of the width is exactly texel 4, so the fractions are 0 and the white block is
    // returned without any blending.
    EXPECT_EQ(middle, colors[3].ToColorRGBA());
    // Position 3.5 weighs texels 3 and 4 equally on both axes, so red, green, blue and white are
    // averaged: each colour channel is full in two of the four, which gives 0.5.
    EXPECT_TRUE(NearColor(SampleImageBilinear(data, 8, 8, kTexFormatDXT1, 0, 3.5f / 8, 3.5f / 8),
                          ColorRGBA(0.5f, 0.5f, 0.5f, 1.0f)));
    // Position 7.5 lies between texel 7, green, and texel 8, which repeat turns into texel 0, red.
    // With clamp the second sample stays on texel 7, and the result is pure green.
    EXPECT_TRUE(NearColor(SampleImageBilinear(data, 8, 8, kTexFormatDXT1, 0, 7.5f / 8, 0.0f),
                          (colors[1].ToColorRGBA() + colors[0].ToColorRGBA()) * 0.5f));
    EXPECT_EQ(SampleImageBilinear(data, 8, 8, kTexFormatDXT1, 1, 7.5f / 8, 0.0f), colors[1].ToColorRGBA());

    // DXT5 and DXT3 carry alpha before the colour block: a 4x4 image at alpha 0x80 / 0x8.
    Bytes dxt5(16, 0);
    // The first two bytes of a DXT5 block are its alpha end points. The six index bytes stay 0 and
    // pick the first one, so every pixel has alpha 0x80.
    dxt5[0] = 0x80;
    dxt5[1] = 0x80;
    SolidDXT1Block(&dxt5[8], 0x07E0);
    EXPECT_TRUE(SameColor(GetImagePixel(dxt5.data(), 4, 4, kTexFormatDXT5, 0, 2, 1), Color32(0, 255, 0, 0x80)));
    // DXT3 stores 4 bits of alpha a pixel, and 0x8 widens to 8 bits as 0x8 * 17 = 0x88. The colour
    // half is overwritten in the next step.
    Bytes dxt3(16, 0x88);
    SolidDXT1Block(&dxt3[8], 0x001F);
    EXPECT_TRUE(SameColor(GetImagePixel(dxt3.data(), 4, 4, kTexFormatDXT3, 0, 3, 3), Color32(0, 0, 255, 0x88)));
}
