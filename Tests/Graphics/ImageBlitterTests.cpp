// The image blitter kit on raw surfaces: layout descriptors, conversion between every kind of
// layout (whole bytes, narrow channels, alpha only, floats), row tails and pitches, the three
// scale modes, overlapping surfaces, flipping, filling and the refusal of unusable surfaces.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "Platform/ImageBlitter/ImageBlitter.h"

namespace
{
// Runs the blitter's copy, flip and fill over small byte buffers and compares the results byte by
// byte with values worked out by hand. Layout helpers and surface builders describe the buffers,
// and a surface only points at its pixels, so each buffer has to outlive the call. Single-pixel
// conversions are pinned down first; the row test then uses them as its reference for longer rows.
// Many destinations start out filled with 0xEE, so a pixel left unwritten or a write into the
// padding shows up in the comparison.
typedef std::vector<uint8_t> Bytes;

// Masks apply to the pixel read as a little-endian number, so the lowest mask is the first byte in
// memory: red comes first here, and alpha comes first in ARGB8.
BlitterPixelFormat RGBA8() { return BlitterPixelFormat::Init(32, 0x000000FF, 0x0000FF00, 0x00FF0000, 0xFF000000); }
BlitterPixelFormat ARGB8() { return BlitterPixelFormat::Init(32, 0x0000FF00, 0x00FF0000, 0xFF000000, 0x000000FF); }
BlitterPixelFormat RGB8() { return BlitterPixelFormat::Init(24, 0x0000FF, 0x00FF00, 0xFF0000, 0); }
BlitterPixelFormat A8() { return BlitterPixelFormat::InitAlphaOnly(8, 0xFF); }
BlitterPixelFormat A16() { return BlitterPixelFormat::InitAlphaOnly(16, 0xFFFF); }
// Alpha sits in the top four bits, so alpha 4, red 1, green 2, blue 3 is 0x4123, stored as the
// bytes 0x23, 0x41.
BlitterPixelFormat ARGB4() { return BlitterPixelFormat::Init(16, 0x0F00, 0x00F0, 0x000F, 0xF000); }
BlitterPixelFormat RGB565() { return BlitterPixelFormat::Init(16, 0xF800, 0x07E0, 0x001F, 0); }
// The arguments are the positions of red, green, blue and alpha among the four floats, so alpha is
// float 0 and red is float 1.
BlitterPixelFormat FloatARGB() { return BlitterPixelFormat::InitFloat(1, 2, 3, 0); }

// The pitch is the byte distance from one row to the next and may be negative; pixels then has to
// point at the row that lies last in memory.
BlitterSurface Surface(int width, int height, int pitch, const BlitterPixelFormat& format, void* pixels)
{
    BlitterSurface s;
    s.width = width;
    s.height = height;
    s.pitch = pitch;
    s.format = format;
    s.pixels = pixels;
    return s;
}

// A packed surface over a byte vector.
BlitterSurface Packed(int width, int height, const BlitterPixelFormat& format, Bytes& bytes)
{
    return Surface(width, height, width * format.BytesPerPixel(), format, bytes.data());
}

// Stores the floats as raw bytes so that they fit the same tables as the integer layouts. Expected
// floats are therefore compared bit for bit, with no tolerance.
Bytes Floats(std::initializer_list<float> values)
{
    Bytes bytes(values.size() * 4);
    std::memcpy(bytes.data(), values.begin(), bytes.size());
    return bytes;
}

// Scales a one-channel (alpha-only) image and returns the result.
Bytes ScaleAlpha(const Bytes& source, int sourceWidth, int sourceHeight, int width, int height, BlitterScaleMode mode)
{
    // Copied because a surface takes a non-const pointer, while the source is const.
    Bytes from = source;
    Bytes to(size_t(width) * height, 0xEE);
    EXPECT_TRUE(BlitterCopy(Packed(width, height, A8(), to), Packed(sourceWidth, sourceHeight, A8(), from), mode));
    return to;
}
} // namespace

TEST(ImageBlitterTest, LayoutDescriptorsCheckTheirMasks)
{
    struct Case
    {
        int bits;
        uint32_t r, g, b, a;
        BlitterPixelFormat::Kind kind;
    };
    // Channels may differ in width, as in the 10-10-10-2 and 3-3-2 rows. A layout with an alpha
    // mask and no colour masks becomes kAlphaOnly instead of kPacked. Each invalid row breaks the
    // rule named beside it; 0x1FFFF, for example, is a single run but 17 bits wide.
    const Case cases[] = {
        {32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000, BlitterPixelFormat::kPacked},
        {16, 0xF800, 0x07E0, 0x001F, 0, BlitterPixelFormat::kPacked},
        {8, 0, 0, 0, 0xFF, BlitterPixelFormat::kAlphaOnly},
        {16, 0, 0, 0, 0xFFFF, BlitterPixelFormat::kAlphaOnly},
        {32, 0x3FF, 0xFFC00, 0x3FF00000, 0xC0000000, BlitterPixelFormat::kPacked},
        {8, 0xE0, 0x1C, 0x03, 0, BlitterPixelFormat::kPacked},
        {12, 0xF00, 0xF0, 0xF, 0, BlitterPixelFormat::kInvalid},        // bit count
        {16, 0xFF, 0xFF00, 0xFF0000, 0, BlitterPixelFormat::kInvalid},  // mask beyond the pixel
        {32, 0xFF, 0x1FF, 0, 0, BlitterPixelFormat::kInvalid},          // overlap
        {16, 0x0F0F, 0, 0, 0, BlitterPixelFormat::kInvalid},            // not one run
        {32, 0x1FFFF, 0, 0, 0, BlitterPixelFormat::kInvalid},           // wider than 16 bits
        {32, 0, 0, 0, 0, BlitterPixelFormat::kInvalid},                 // no channel
    };
    for (const Case& c : cases)
    {
        const BlitterPixelFormat f = BlitterPixelFormat::Init(c.bits, c.r, c.g, c.b, c.a);
        EXPECT_EQ(f.kind, c.kind) << c.bits << " " << std::hex << c.r << " " << c.g << " " << c.b << " " << c.a;
        EXPECT_EQ(f.IsValid(), c.kind != BlitterPixelFormat::kInvalid);
    }
    // The alpha-only shortcut has to give the same descriptor as Init with empty colour masks, and
    // it refuses an empty alpha mask too.
    EXPECT_EQ(BlitterPixelFormat::InitAlphaOnly(8, 0xFF), BlitterPixelFormat::Init(8, 0, 0, 0, 0xFF));
    EXPECT_FALSE(BlitterPixelFormat::InitAlphaOnly(8, 0).IsValid());

    EXPECT_EQ(FloatARGB().kind, BlitterPixelFormat::kFloat);
    EXPECT_EQ(FloatARGB().BytesPerPixel(), 16);
    // The four positions must be distinct and lie within 0 to 3: the first call repeats 0, the
    // other two go outside the range.
    EXPECT_FALSE(BlitterPixelFormat::InitFloat(0, 0, 1, 2).IsValid());
    EXPECT_FALSE(BlitterPixelFormat::InitFloat(0, 1, 2, 4).IsValid());
    EXPECT_FALSE(BlitterPixelFormat::InitFloat(-1, 1, 2, 3).IsValid());
}

TEST(ImageBlitterTest, ConvertsOnePixelBetweenLayouts)
{
    struct Case
    {
        const char* name;
        BlitterPixelFormat from;
        Bytes source;
        BlitterPixelFormat to;
        Bytes expected;
    };
    // Narrowing rounds to nearest. In "4444 rounds", 0x80 x 15 / 255 = 7.53 gives 8, 0x77 gives
    // exactly 7, 0x08 gives 0.47 and so 0, and 0xF8 gives 14.59 and so 15; packed as 0xF870, that
    // is stored as 0x70, 0xF8. In "float to 565 rounds once", red 0.54 / 31 becomes 1, whereas
    // going through a byte (4.44 to 4, then 0.49) would lose it. A NaN becomes 0.
    const Case cases[] = {
        {"RGBA to ARGB", RGBA8(), {0x12, 0x34, 0x56, 0x78}, ARGB8(), {0x78, 0x12, 0x34, 0x56}},
        {"ARGB to RGBA", ARGB8(), {0x78, 0x12, 0x34, 0x56}, RGBA8(), {0x12, 0x34, 0x56, 0x78}},
        {"ARGB to RGB", ARGB8(), {0x78, 0x12, 0x34, 0x56}, RGB8(), {0x12, 0x34, 0x56}},
        {"RGB reads opaque", RGB8(), {0x12, 0x34, 0x56}, RGBA8(), {0x12, 0x34, 0x56, 0xFF}},
        {"alpha only reads white", A8(), {0x78}, RGBA8(), {0xFF, 0xFF, 0xFF, 0x78}},
        {"alpha only to RGB", A8(), {0x78}, RGB8(), {0xFF, 0xFF, 0xFF}},
        {"RGBA to alpha only", RGBA8(), {0x12, 0x34, 0x56, 0x78}, A8(), {0x78}},
        {"RGB to alpha only", RGB8(), {0x12, 0x34, 0x56}, A8(), {0xFF}},
        {"RGBA to 4444", RGBA8(), {0x11, 0x22, 0x33, 0x44}, ARGB4(), {0x23, 0x41}},
        {"4444 rounds", RGBA8(), {0x80, 0x77, 0x08, 0xF8}, ARGB4(), {0x70, 0xF8}},
        {"4444 to RGBA", ARGB4(), {0x23, 0x41}, RGBA8(), {0x11, 0x22, 0x33, 0x44}},
        {"RGBA to 565", RGBA8(), {0xFF, 0x00, 0x00, 0x80}, RGB565(), {0x00, 0xF8}},
        {"565 to RGBA", RGB565(), {0x1F, 0x00}, RGBA8(), {0x00, 0x00, 0xFF, 0xFF}},
        {"565 expands", RGB565(), {0xE0, 0x87}, RGBA8(), {0x84, 0xFF, 0x00, 0xFF}},
        {"565 to 4444", RGB565(), {0xFF, 0xFF}, ARGB4(), {0xFF, 0xFF}},
        {"float clamps and rounds", FloatARGB(), Floats({-1.0f, 2.0f, 0.5f, NAN}), RGBA8(), {0xFF, 0x80, 0x00, 0x00}},
        {"float to 565", FloatARGB(), Floats({0.0f, 1.0f, 1.0f, 0.0f}), RGB565(), {0xE0, 0xFF}},
        {"RGBA to float", RGBA8(), {0xFF, 0x00, 0x00, 0x00}, FloatARGB(), Floats({0.0f, 1.0f, 0.0f, 0.0f})},
        {"RGB to float", RGB8(), {0x00, 0xFF, 0x00}, FloatARGB(), Floats({1.0f, 0.0f, 1.0f, 0.0f})},
        // Narrow channels and floats convert directly: raw / max, and value x max rounded once.
        {"565 to float", RGB565(), {0x00, 0x58}, FloatARGB(), Floats({1.0f, 11 / 31.0f, 0.0f, 0.0f})},
        {"float to 565 rounds once", FloatARGB(), Floats({1.0f, 0.54f / 31, 0.0f, 0.5f}), RGB565(), {0x10, 0x08}},
        // 16-bit channels: value x 255 / 65535 rounded into bytes, bytes x 257 back.
        {"16-bit alpha to alpha", A16(), {0x7F, 0x80}, A8(), {0x80}},
        {"16-bit alpha rounds down", A16(), {0x80, 0x00}, A8(), {0x00}},
        {"16-bit alpha reads white", A16(), {0xFF, 0xFF}, RGB8(), {0xFF, 0xFF, 0xFF}},
        {"alpha to 16-bit alpha", RGBA8(), {0x12, 0x34, 0x56, 0x80}, A16(), {0x80, 0x80}},
        {"16-bit alpha to float", A16(), {0x00, 0x40}, FloatARGB(), Floats({0x4000 / 65535.0f, 1.0f, 1.0f, 1.0f})},
        {"float to 16-bit alpha", FloatARGB(), Floats({0.25f, 0.0f, 0.0f, 0.0f}), A16(), {0x00, 0x40}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Bytes source = c.source;
        Bytes destination(c.expected.size(), 0xEE);
        // Source and destination are both 1x1, so no mode has anything to scale and all three must
        // agree.
        for (BlitterScaleMode mode : {kBlitterScaleNone, kBlitterScaleNearest, kBlitterScaleBilinear})
        {
            ASSERT_TRUE(BlitterCopy(Packed(1, 1, c.to, destination), Packed(1, 1, c.from, source), mode));
            EXPECT_EQ(destination, c.expected);
        }
    }

    // Byte values into floats are value / 255.
    Bytes source = {0xFF, 0x00, 0x33, 0x66};
    // The output is in ARGB order, so the source's last byte, 0x66, comes out first.
    float out[4] = {};
    ASSERT_TRUE(BlitterCopy(Surface(1, 1, 16, FloatARGB(), out), Packed(1, 1, RGBA8(), source), kBlitterScaleNone));
    EXPECT_FLOAT_EQ(out[0], 0x66 / 255.0f);
    EXPECT_FLOAT_EQ(out[1], 1.0f);
    EXPECT_FLOAT_EQ(out[2], 0.0f);
    EXPECT_FLOAT_EQ(out[3], 0x33 / 255.0f);
}

// Whole rows convert exactly like single pixels, whatever the row length (vector loops leave
// tails) and pitch, and bytes past each row stay untouched.
TEST(ImageBlitterTest, RowsConvertLikeSinglePixelsAndKeepThePadding)
{
    const BlitterPixelFormat layouts[] = {RGBA8(), ARGB8(), RGB8(), A8(), A16(), ARGB4(), RGB565(), FloatARGB()};
    // A width of 19 is no multiple of 4, 8 or 16, so loops that take that many pixels at a time
    // leave a remainder. The padding of 5 makes every pitch differ from the row's own length.
    const int width = 19, height = 3, padding = 5;
    for (const BlitterPixelFormat& from : layouts)
        for (const BlitterPixelFormat& to : layouts)
        {
            SCOPED_TRACE(testing::Message() << "from " << from.bitsPerPixel << "/" << from.masks[0] << " to "
                                            << to.bitsPerPixel << "/" << to.masks[0]);
            const int fromBytes = from.BytesPerPixel(), toBytes = to.BytesPerPixel();
            const int fromPitch = width * fromBytes + padding, toPitch = width * toBytes + padding;
            Bytes source(size_t(fromPitch) * height);
            // 37 is odd, so the pattern passes through all 256 byte values before it repeats.
            for (size_t i = 0; i < source.size(); i++)
                source[i] = uint8_t(i * 37 + 11);
            // Float sources get real numbers instead of the byte pattern. In the first row they
            // run from -0.1 to about 1.06, so both ends of the clamp are reached.
            if (from.kind == BlitterPixelFormat::kFloat)
                for (size_t i = 0; i + 4 <= source.size(); i += 4)
                {
                    const float f = float((i * 13) % 300) / 255.0f - 0.1f;
                    std::memcpy(&source[i], &f, 4);
                }
            Bytes destination(size_t(toPitch) * height, 0xEE);
            ASSERT_TRUE(BlitterCopy(Surface(width, height, toPitch, to, destination.data()),
                                    Surface(width, height, fromPitch, from, source.data()), kBlitterScaleNone));
            for (int y = 0; y < height; y++)
            {
                for (int x = 0; x < width; x++)
                {
                    // The reference is the same source pixel converted alone as a 1x1 surface.
                    // This proves that rows and single pixels agree; the values themselves are
                    // fixed by the one-pixel table.
                    Bytes single(static_cast<size_t>(toBytes));
                    ASSERT_TRUE(BlitterCopy(Surface(1, 1, toBytes, to, single.data()),
                                            Surface(1, 1, fromBytes, from, &source[size_t(y) * fromPitch + size_t(x) * fromBytes]),
                                            kBlitterScaleNone));
                    ASSERT_EQ(0, std::memcmp(single.data(), &destination[size_t(y) * toPitch + size_t(x) * toBytes], toBytes))
                        << x << "," << y;
                }
                // The padding is checked after the last row too, because the buffer holds a full
                // pitch for every row.
                for (int i = 0; i < padding; i++)
                    ASSERT_EQ(destination[size_t(y) * toPitch + size_t(width) * toBytes + i], 0xEE);
            }
        }
}

TEST(ImageBlitterTest, CopyModeTakesTheOverlappingRectangleAtTheOrigin)
{
    // 3x2 source into 2x3 destination: 2x2 copied, the third destination row untouched; equal
    // layouts copy rows as they are (a pitch wider than the row on both sides).
    Bytes source = {1, 2, 3, 0, 4, 5, 6, 0};
    Bytes destination(9, 0xEE);
    ASSERT_TRUE(BlitterCopy(Surface(2, 3, 3, A8(), destination.data()), Surface(3, 2, 4, A8(), source.data()),
                            kBlitterScaleNone));
    EXPECT_EQ(destination, (Bytes{1, 2, 0xEE, 4, 5, 0xEE, 0xEE, 0xEE, 0xEE}));

    // Scale modes with equal sizes are plain conversions.
    Bytes rgb = {10, 20, 30, 40, 50, 60};
    for (BlitterScaleMode mode : {kBlitterScaleNearest, kBlitterScaleBilinear})
    {
        Bytes rgba(8, 0);
        ASSERT_TRUE(BlitterCopy(Packed(2, 1, RGBA8(), rgba), Packed(2, 1, RGB8(), rgb), mode));
        EXPECT_EQ(rgba, (Bytes{10, 20, 30, 255, 40, 50, 60, 255}));
    }
}

TEST(ImageBlitterTest, NearestScalingPicksTheTexelUnderEachCentre)
{
    // Destination pixel i takes the texel at floor((i + 0.5) x source / destination). From 4 to 2
    // the centres fall at 1.0 and 3.0, which picks texels 1 and 3, holding 2 and 4.
    EXPECT_EQ(ScaleAlpha({1, 2, 3, 4}, 4, 1, 2, 1, kBlitterScaleNearest), (Bytes{2, 4}));
    // The centres fall at 0.2, 0.6, 1.0, 1.4 and 1.8. The one exactly on the border between two
    // texels goes to the later one, hence two 1s and three 2s.
    EXPECT_EQ(ScaleAlpha({1, 2}, 2, 1, 5, 1, kBlitterScaleNearest), (Bytes{1, 1, 2, 2, 2}));
    EXPECT_EQ(ScaleAlpha({1, 2, 3, 4}, 2, 2, 4, 4, kBlitterScaleNearest),
              (Bytes{1, 1, 2, 2, 1, 1, 2, 2, 3, 3, 4, 4, 3, 3, 4, 4}));
    // The same rule along y: the centres 1.0, 3.0 and 5.0 pick the second, fourth and sixth rows.
    EXPECT_EQ(ScaleAlpha({1, 2, 3, 4, 5, 6}, 1, 6, 1, 3, kBlitterScaleNearest), (Bytes{2, 4, 6}));

    // With a layout change the texels are converted too.
    Bytes source = {7, 9};
    Bytes rgba(16, 0);
    ASSERT_TRUE(BlitterCopy(Packed(4, 1, RGBA8(), rgba), Packed(2, 1, A8(), source), kBlitterScaleNearest));
    EXPECT_EQ(rgba, (Bytes{255, 255, 255, 7, 255, 255, 255, 7, 255, 255, 255, 9, 255, 255, 255, 9}));
}

// Enlarging samples at texel centres; reducing maps the first and last texels onto the first and
// last (a single texel takes the middle). Each case runs along x and along y.
TEST(ImageBlitterTest, BilinearScalingSamplePositions)
{
    struct Case
    {
        const char* name;
        Bytes source;
        int size;
        Bytes expected;
    };
    // Enlarging 2 to 4 samples at -0.25, 0.25, 0.75 and 1.25; the outer two clamp to the end
    // texels and the inner ones give 63.75 and 191.25, rounded to 64 and 191. Reducing 4 to 3
    // samples at 0, 1.5 and 3, so the middle value is halfway between 10 and 30. Reducing to a
    // single pixel samples the middle position and does not average everything: 3 to 1 returns the
    // centre texel 40, while 2 to 1 falls between both and rounds 127.5 up to 128.
    const Case cases[] = {
        {"enlarge 2 to 4", {0, 255}, 4, {0, 64, 191, 255}},
        {"enlarge 2 to 3", {0, 90}, 3, {0, 45, 90}},
        {"enlarge 1 to 3", {7}, 3, {7, 7, 7}},
        {"reduce 4 to 2", {10, 20, 30, 40}, 2, {10, 40}},
        {"reduce 3 to 2", {0, 100, 200}, 2, {0, 200}},
        {"reduce 4 to 3", {0, 10, 30, 90}, 3, {0, 20, 90}},
        {"reduce 5 to 3", {0, 10, 20, 30, 40}, 3, {0, 20, 40}},
        {"reduce 2 to 1", {0, 255}, 1, {128}},
        {"reduce 3 to 1", {0, 40, 200}, 1, {40}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const int n = int(c.source.size());
        EXPECT_EQ(ScaleAlpha(c.source, n, 1, c.size, 1, kBlitterScaleBilinear), c.expected);
        // The same values as a column one pixel wide, so the vertical filter must match the
        // horizontal one.
        EXPECT_EQ(ScaleAlpha(c.source, 1, n, 1, c.size, kBlitterScaleBilinear), c.expected);
    }

    // Both sides at once: 2x2 to 1x1 averages the four texels; one side enlarged while the other
    // is reduced.
    EXPECT_EQ(ScaleAlpha({0, 100, 200, 60}, 2, 2, 1, 1, kBlitterScaleBilinear), (Bytes{90}));
    // The height drops from 3 to 2, which samples the first and last rows exactly, so the 9s of
    // the middle row must not show. The width grows from 2 to 4 with the same weights as in the
    // table.
    EXPECT_EQ(ScaleAlpha({0, 255, 9, 9, 255, 0}, 2, 3, 4, 2, kBlitterScaleBilinear),
              (Bytes{0, 64, 191, 255, 255, 191, 64, 0}));

    // The float path filters in floats.
    Bytes source = Floats({1, 0, 0, 0, 1, 1, 0, 0});
    float out[16] = {};
    ASSERT_TRUE(BlitterCopy(Surface(4, 1, 64, FloatARGB(), out), Packed(2, 1, FloatARGB(), source), kBlitterScaleBilinear));
    // These fractions are exact in binary, so they can be compared without a tolerance. Filtering
    // through bytes would give 64 / 255 instead of 0.25.
    const float expectedRed[4] = {0.0f, 0.25f, 0.75f, 1.0f};
    for (int i = 0; i < 4; i++)
    {
        EXPECT_EQ(out[4 * i + 1], expectedRed[i]) << i;
        EXPECT_EQ(out[4 * i + 0], 1.0f) << i;
    }
}

TEST(ImageBlitterTest, OverlappingSurfacesAreReadBeforeTheyAreWritten)
{
    // RGB24 pixels widened to RGBA32 in the same buffer.
    Bytes buffer(16, 0);
    // The source pixels fill the first 12 of the 16 bytes. Converting straight from front to back
    // would destroy input: the first pixel's alpha lands on byte 3, which is the red of the second
    // source pixel.
    for (int i = 0; i < 12; i++)
        buffer[i] = uint8_t(i + 1);
    ASSERT_TRUE(BlitterCopy(Surface(4, 1, 16, RGBA8(), buffer.data()), Surface(4, 1, 12, RGB8(), buffer.data()),
                            kBlitterScaleNone));
    EXPECT_EQ(buffer, (Bytes{1, 2, 3, 255, 4, 5, 6, 255, 7, 8, 9, 255, 10, 11, 12, 255}));

    // Rows shifted down by one within the buffer, and scaled in place.
    Bytes rows = {1, 2, 3, 4, 5, 6};
    // The first destination row is also the second source row. Copying top down without care would
    // overwrite 3, 4 before they are read and end in 1, 2, 1, 2, 1, 2.
    ASSERT_TRUE(BlitterCopy(Surface(2, 2, 2, A8(), rows.data() + 2), Surface(2, 2, 2, A8(), rows.data()),
                            kBlitterScaleNone));
    EXPECT_EQ(rows, (Bytes{1, 2, 1, 2, 3, 4}));
    Bytes line = {10, 20, 30, 40};
    // The second destination pixel lies on the source's 20, so writing it too early would turn the
    // whole line into 10s.
    ASSERT_TRUE(BlitterCopy(Surface(4, 1, 4, A8(), line.data()), Surface(2, 1, 2, A8(), line.data()), kBlitterScaleNearest));
    EXPECT_EQ(line, (Bytes{10, 10, 20, 20}));

    // A surface onto itself changes nothing.
    Bytes same = {1, 2, 3, 4};
    ASSERT_TRUE(BlitterCopy(Packed(1, 1, RGBA8(), same), Packed(1, 1, RGBA8(), same), kBlitterScaleNone));
    EXPECT_EQ(same, (Bytes{1, 2, 3, 4}));
}

TEST(ImageBlitterTest, FlipTurnsRowsAround)
{
    // Rows longer than the swap buffer, odd and even row counts, and backwards rows.
    for (int height : {1, 2, 3, 4})
    {
        const int width = 300, rowBytes = width * 4;
        Bytes pixels(size_t(rowBytes) * height);
        // The row number times 50 tells rows apart, and i % 7 varies the bytes within a row. With
        // four rows the largest value is 156, so nothing wraps.
        for (size_t i = 0; i < pixels.size(); i++)
            pixels[i] = uint8_t(i / rowBytes * 50 + i % 7);
        const Bytes original = pixels;
        ASSERT_TRUE(BlitterFlipVertical(Packed(width, height, RGBA8(), pixels)));
        for (int y = 0; y < height; y++)
            ASSERT_EQ(0, std::memcmp(&pixels[size_t(y) * rowBytes], &original[size_t(height - 1 - y) * rowBytes], rowBytes))
                << height << " rows, row " << y;
        // Describes the same memory from its last row upwards, with a negative pitch. Flipping a
        // second time has to restore the original whichever row the surface starts at.
        ASSERT_TRUE(BlitterFlipVertical(Surface(width, height, -rowBytes, RGBA8(), &pixels[size_t(height - 1) * rowBytes])));
        EXPECT_EQ(pixels, original);
    }
}

TEST(ImageBlitterTest, FillWritesThePackedColourInEveryLayout)
{
    // The fill colour is always given in this order, whatever the surface's layout.
    const uint32_t argb = 0x80FF4020; // alpha 0x80, red 0xFF, green 0x40, blue 0x20
    struct Case
    {
        const char* name;
        BlitterPixelFormat format;
        Bytes pixel;
    };
    // Narrow layouts round each channel. For 4444, green 0x40 gives 3.76 and so 4, and blue 0x20
    // gives 1.88 and so 2, which makes 0x8F42. For 565, green becomes 16 and blue 4, which makes
    // 0xFA04. Both are stored low byte first.
    const Case cases[] = {
        {"RGBA", RGBA8(), {0xFF, 0x40, 0x20, 0x80}},
        {"ARGB", ARGB8(), {0x80, 0xFF, 0x40, 0x20}},
        {"RGB", RGB8(), {0xFF, 0x40, 0x20}},
        {"alpha", A8(), {0x80}},
        {"16-bit alpha", A16(), {0x80, 0x80}},
        {"4444", ARGB4(), {0x42, 0x8F}},
        {"565", RGB565(), {0x04, 0xFA}},
        {"float", FloatARGB(), Floats({0x80 / 255.0f, 1.0f, 0x40 / 255.0f, 0x20 / 255.0f})},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const int width = 5, height = 2, bytes = int(c.pixel.size());
        // Three spare bytes per row, which the fill must leave at 0xEE.
        const int pitch = width * bytes + 3;
        Bytes pixels(size_t(pitch) * height, 0xEE);
        ASSERT_TRUE(BlitterFill(Surface(width, height, pitch, c.format, pixels.data()), argb, kBlitterFillAll));
        for (int y = 0; y < height; y++)
        {
            for (int x = 0; x < width; x++)
                EXPECT_EQ(Bytes(&pixels[size_t(y) * pitch + size_t(x) * bytes], &pixels[size_t(y) * pitch + size_t(x + 1) * bytes]),
                          c.pixel);
            EXPECT_EQ(Bytes(&pixels[size_t(y) * pitch + size_t(width) * bytes], &pixels[size_t(y + 1) * pitch]), Bytes(3, 0xEE));
        }
    }
}

TEST(ImageBlitterTest, UnusableSurfacesAndModesAreRefusedUntouched)
{
    Bytes good(16, 1);
    Bytes target(64, 0xEE);
    const BlitterSurface valid = Packed(2, 2, RGBA8(), good);
    // Each entry has one thing wrong. A row of two RGBA pixels needs 8 bytes, so a pitch of 7 is
    // too short in either direction. In the last entry, 2^30 pixels of 4 bytes come to 2^32, which
    // would wrap to 0 in 32 bits and seem to fit the pitch, so the row size needs wider
    // arithmetic.
    const BlitterSurface bad[] = {
        Surface(2, 2, 8, RGBA8(), nullptr),
        Surface(0, 2, 8, RGBA8(), target.data()),
        Surface(2, -1, 8, RGBA8(), target.data()),
        Surface(2, 2, 8, BlitterPixelFormat(), target.data()),
        Surface(2, 2, 7, RGBA8(), target.data()),   // rows shorter than their pixels
        Surface(2, 2, -7, RGBA8(), target.data()),
        Surface(2, 2, 6, FloatARGB(), target.data()),
        Surface(1 << 30, 1, 1 << 30, RGBA8(), target.data()),
    };
    for (const BlitterSurface& surface : bad)
    {
        EXPECT_FALSE(IsUsableBlitterSurface(surface));
        // The bad surface is tried as destination and then as source, each time with a usable
        // partner, so the refusal can only come from the bad one.
        EXPECT_FALSE(BlitterCopy(surface, valid, kBlitterScaleNone));
        EXPECT_FALSE(BlitterCopy(Packed(2, 2, RGBA8(), target), surface, kBlitterScaleBilinear));
        EXPECT_FALSE(BlitterFlipVertical(surface));
        EXPECT_FALSE(BlitterFill(surface, 0, kBlitterFillAll));
    }
    // Here the surfaces are usable and only the mode is at fault: 3 is none of the three scale
    // modes, and 1 is no accepted fill mode.
    EXPECT_FALSE(BlitterCopy(Packed(2, 2, RGBA8(), target), valid, BlitterScaleMode(3)));
    EXPECT_FALSE(BlitterFill(Packed(2, 2, RGBA8(), target), 0, 1));
    // One check at the end covers every call above, since all the writable destinations point into
    // target.
    EXPECT_EQ(target, Bytes(64, 0xEE));
    // A negative pitch is valid as long as its size covers a row: the first row is at byte 8 and
    // the second at byte 0.
    EXPECT_TRUE(IsUsableBlitterSurface(Surface(2, 2, -8, RGBA8(), target.data() + 8)));
}
