#pragma once
// Image blitter kit: pixel-layout conversion, scaling, vertical flipping and filling of raw
// surfaces. It knows nothing of the engine: a surface is a size, a row pitch, a pixel layout and a
// pointer. Every operation checks its surfaces and returns false, touching nothing, when one is
// unusable.
//
// Channel values travel as 8-bit values between packed layouts (a channel of more than 8 bits is
// rounded to 8 on the way), and as floats when either side is the float layout: a channel of n
// steps reads as raw / n and is written as value x n rounded half up, each rounded once. A layout without alpha reads alpha 255; a layout
// without colour channels (alpha only) reads white; other missing colour channels read 0.

#include <cstdint>

// Channel order of BlitterPixelFormat::masks.
enum BlitterChannel
{
    kBlitterRed = 0,
    kBlitterGreen = 1,
    kBlitterBlue = 2,
    kBlitterAlpha = 3,
};

struct BlitterPixelFormat
{
    enum Kind : uint8_t
    {
        kInvalid = 0,
        kPacked,    // channels under bit masks of one little-endian value of 8, 16, 24 or 32 bits
        kAlphaOnly, // a packed layout with an alpha mask and no colour
        kFloat,     // four 32-bit floats
    };

    Kind kind = kInvalid;
    int bitsPerPixel = 0;
    // Packed layouts: the mask of each channel within the pixel value (0: channel absent).
    // The float layout: the float component (0 to 3) that holds each channel.
    uint32_t masks[4] = {0, 0, 0, 0};

    // A packed layout. Each present mask is one run of 1 to 16 bits inside the pixel, the masks do
    // not overlap and at least one is present; otherwise the result is invalid. Without colour
    // masks the layout is alpha only.
    static BlitterPixelFormat Init(int bitsPerPixel, uint32_t red, uint32_t green, uint32_t blue, uint32_t alpha);
    static BlitterPixelFormat InitAlphaOnly(int bitsPerPixel, uint32_t alpha);
    // The 128-bit float layout; the arguments name the component of each channel and must be a
    // permutation of 0 to 3.
    static BlitterPixelFormat InitFloat(int redComponent, int greenComponent, int blueComponent, int alphaComponent);

    bool IsValid() const { return kind != kInvalid; }
    int BytesPerPixel() const { return bitsPerPixel / 8; }
    bool operator==(const BlitterPixelFormat& other) const = default;
};

struct BlitterSurface
{
    int width = 0;
    int height = 0;
    // Bytes from one row to the next; negative when the rows run backwards in memory. Its size
    // is at least width x bytes per pixel.
    int pitch = 0;
    BlitterPixelFormat format;
    void* pixels = nullptr; // the first pixel of row 0
};

enum BlitterScaleMode
{
    kBlitterScaleNone = 0,     // the overlapping rectangle at the origin, converted, not scaled
    kBlitterScaleNearest = 1,  // scaled to the destination size, nearest sample
    kBlitterScaleBilinear = 2, // scaled to the destination size, bilinear filter
};

enum BlitterFillMode
{
    kBlitterFillAll = 0, // every channel of every pixel
};

// A surface the operations accept: pixels, both sides above 0, a valid layout and rows long
// enough for their pixels.
bool IsUsableBlitterSurface(const BlitterSurface& surface);

// Converts the source into the destination's layout. With kBlitterScaleNone, or when the sizes
// are equal, the lesser width and height of the two are copied at the origin. Otherwise the
// source is scaled to the whole destination; bilinear scaling puts the sample positions at texel
// centres along an enlarged side and end to end (first to first, last to last) along a reduced
// one. Equal layouts and sizes copy rows as they are. Source and destination may overlap.
bool BlitterCopy(const BlitterSurface& destination, const BlitterSurface& source, BlitterScaleMode mode);

// Turns the rows upside down in place.
bool BlitterFlipVertical(const BlitterSurface& surface);

// Fills the surface with a colour packed alpha, red, green, blue from the highest byte down.
bool BlitterFill(const BlitterSurface& surface, uint32_t argb, int fillMode);
