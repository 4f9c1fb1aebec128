#include "Runtime/Graphics/BlockCompression.h"

#include <cstring>

#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/Word.h"

// The encoder's tables are static constants in this version of stb_dxt (it has no run-time table
// set-up), so it needs no once-only initialisation and is safe to call from several threads.
#define STB_DXT_STATIC
#define STB_DXT_IMPLEMENTATION
#include <stb_dxt.h>

namespace
{
// ---------------------------------------------------------------------------------------------
// Encoding

// Copies the pixels of the block whose first pixel is (bx, by) into a 4x4 block, repeating the
// available columns and rows where the image ends inside the block.
void FetchBlock(const uint8_t* source, int width, int height, int bx, int by, uint8_t block[64])
{
    const int columns = width - bx < 4 ? width - bx : 4;
    const int rows = height - by < 4 ? height - by : 4;
    for (int y = 0; y < rows; y++)
    {
        const uint8_t* src = source + (static_cast<size_t>(by + y) * width + bx) * 4;
        uint8_t* dst = block + y * 16;
        std::memcpy(dst, src, static_cast<size_t>(columns) * 4);
        switch (columns)
        {
            case 1: // pixel 0 to 1, 2 and 3
                std::memcpy(dst + 4, dst, 4);
                std::memcpy(dst + 8, dst, 4);
                std::memcpy(dst + 12, dst, 4);
                break;
            case 2: // pixels 0 and 1 to 2 and 3
                std::memcpy(dst + 8, dst, 8);
                break;
            case 3: // pixel 1 to 3
                std::memcpy(dst + 12, dst + 4, 4);
                break;
            default:
                break;
        }
    }
    // Missing rows repeat the block's rows from the top.
    for (int y = rows; y < 4; y++)
        std::memcpy(block + y * 16, block + (y - rows) * 16, 16);
}

// ---------------------------------------------------------------------------------------------
// DXT decoding

inline unsigned ReadLE16(const uint8_t* p)
{
    return static_cast<unsigned>(p[0]) | static_cast<unsigned>(p[1]) << 8;
}

inline void Expand565(unsigned c, uint8_t rgba[4])
{
    rgba[0] = static_cast<uint8_t>(((c >> 11) << 3) | (c >> 13));
    rgba[1] = static_cast<uint8_t>((((c >> 5) & 63) << 2) | ((c >> 9) & 3));
    rgba[2] = static_cast<uint8_t>(((c & 31) << 3) | ((c >> 2) & 7));
    rgba[3] = 255;
}

// Decodes an 8-byte DXT colour block into 16 pixels. When c0 <= c1 the block has three colours
// and index 3 is transparent black, whatever format the block belongs to.
void DecodeColorBlock(const uint8_t* block, uint8_t* out)
{
    const unsigned c0 = ReadLE16(block);
    const unsigned c1 = ReadLE16(block + 2);
    uint8_t palette[4][4];
    Expand565(c0, palette[0]);
    Expand565(c1, palette[1]);
    if (c0 > c1)
    {
        for (int i = 0; i < 3; i++)
        {
            palette[2][i] = static_cast<uint8_t>((2 * palette[0][i] + palette[1][i]) / 3);
            palette[3][i] = static_cast<uint8_t>((palette[0][i] + 2 * palette[1][i]) / 3);
        }
        palette[2][3] = 255;
        palette[3][3] = 255;
    }
    else
    {
        for (int i = 0; i < 3; i++)
            palette[2][i] = static_cast<uint8_t>((palette[0][i] + palette[1][i]) / 2);
        palette[2][3] = 255;
        std::memset(palette[3], 0, 4);
    }
    for (int y = 0; y < 4; y++)
    {
        const unsigned indices = block[4 + y];
        for (int x = 0; x < 4; x++)
            std::memcpy(out + (y * 4 + x) * 4, palette[(indices >> (2 * x)) & 3], 4);
    }
}

// Four little-endian 16-bit rows of 4-bit alpha, pixel x in bits 4x to 4x + 3.
void DecodeExplicitAlpha(const uint8_t* block, uint8_t* out)
{
    for (int y = 0; y < 4; y++)
    {
        const unsigned row = ReadLE16(block + 2 * y);
        for (int x = 0; x < 4; x++)
            out[(y * 4 + x) * 4 + 3] = static_cast<uint8_t>(((row >> (4 * x)) & 15) * 17);
    }
}

// Two alpha end points and sixteen 3-bit indices. a0 > a1 selects eight interpolated values,
// otherwise six plus 0 and 255.
void DecodeInterpolatedAlpha(const uint8_t* block, uint8_t* out)
{
    const unsigned a0 = block[0];
    const unsigned a1 = block[1];
    uint8_t values[8];
    values[0] = static_cast<uint8_t>(a0);
    values[1] = static_cast<uint8_t>(a1);
    if (a0 > a1)
    {
        for (unsigned i = 1; i <= 6; i++)
            values[1 + i] = static_cast<uint8_t>(((7 - i) * a0 + i * a1 + 3) / 7);
    }
    else
    {
        for (unsigned i = 1; i <= 4; i++)
            values[1 + i] = static_cast<uint8_t>(((5 - i) * a0 + i * a1 + 2) / 5);
        values[6] = 0;
        values[7] = 255;
    }
    // Two groups of eight pixels, each 24 bits read least significant bit first.
    for (int half = 0; half < 2; half++)
    {
        const uint8_t* bits = block + 2 + half * 3;
        const uint32_t word = static_cast<uint32_t>(bits[0]) | static_cast<uint32_t>(bits[1]) << 8 |
                              static_cast<uint32_t>(bits[2]) << 16;
        for (int i = 0; i < 8; i++)
            out[(half * 8 + i) * 4 + 3] = values[(word >> (3 * i)) & 7];
    }
}

// ---------------------------------------------------------------------------------------------
// ETC1 decoding
//
// The block is a 64-bit big-endian value. The high word holds the base colours, the two table
// codewords (bits 39-37 and 36-34), the diff bit (33) and the flip bit (32); the low word holds
// the 2-bit pixel indices, most significant bits in bits 31-16 and least significant in 15-0,
// pixel (x, y) at bit position x * 4 + y (the pixels are numbered column by column).
// The block is split into two sub-blocks of 2x4 pixels side by side (flip bit clear) or 4x2
// pixels one above the other (flip bit set); each has its base colour and codeword.

// Intensity modifiers per codeword: the small and the large magnitude.
constexpr int kEtcModifiers[8][2] = {{2, 8},   {5, 17},  {9, 29},  {13, 42},
                                     {18, 60}, {24, 80}, {33, 106}, {47, 183}};

inline uint32_t ReadBE32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
           static_cast<uint32_t>(p[2]) << 8 | static_cast<uint32_t>(p[3]);
}

inline uint8_t ClampByte(int v)
{
    return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

void DecodeETC1Block(const uint8_t* block, uint8_t* out)
{
    const uint32_t high = ReadBE32(block);
    const uint32_t low = ReadBE32(block + 4);
    const bool differential = (high >> 1) & 1;
    const bool flip = high & 1;

    int base[2][3];
    for (int c = 0; c < 3; c++)
    {
        const int shift = 24 - 8 * c; // red in bits 31-24, green 23-16, blue 15-8 of the high word
        if (differential)
        {
            // A 5-bit base and a 3-bit signed difference, both widened to 8 bits by repeating
            // their top bits. Sums outside 0-31 are not valid ETC1; they wrap to 5 bits here.
            const int first = static_cast<int>((high >> (shift + 3)) & 31);
            int delta = static_cast<int>((high >> shift) & 7);
            if (delta >= 4)
                delta -= 8;
            const int second = (first + delta) & 31;
            base[0][c] = (first << 3) | (first >> 2);
            base[1][c] = (second << 3) | (second >> 2);
        }
        else
        {
            // Two 4-bit colours, widened by repeating the nibble.
            const int first = static_cast<int>((high >> (shift + 4)) & 15);
            const int second = static_cast<int>((high >> shift) & 15);
            base[0][c] = first << 4 | first;
            base[1][c] = second << 4 | second;
        }
    }
    const int codeword[2] = {static_cast<int>((high >> 5) & 7), static_cast<int>((high >> 2) & 7)};

    for (int y = 0; y < 4; y++)
    {
        for (int x = 0; x < 4; x++)
        {
            const int sub = flip ? (y >= 2) : (x >= 2);
            const int bit = x * 4 + y;
            const unsigned msb = (low >> (16 + bit)) & 1;
            const unsigned lsb = (low >> bit) & 1;
            // 00: +small, 01: +large, 10: -small, 11: -large
            int modifier = kEtcModifiers[codeword[sub]][lsb];
            if (msb)
                modifier = -modifier;
            uint8_t* pixel = out + (y * 4 + x) * 4;
            pixel[0] = ClampByte(base[sub][0] + modifier);
            pixel[1] = ClampByte(base[sub][1] + modifier);
            pixel[2] = ClampByte(base[sub][2] + modifier);
            pixel[3] = 255;
        }
    }
}

// Decodes one block of a format DecodableBlockSize accepts.
void DecodeBlock(TextureFormat format, const uint8_t* block, uint8_t* out)
{
    switch (format)
    {
        case kTexFormatDXT1:
            DecodeColorBlock(block, out);
            break;
        case kTexFormatDXT3:
            DecodeColorBlock(block + 8, out);
            DecodeExplicitAlpha(block, out);
            break;
        case kTexFormatDXT5:
            DecodeColorBlock(block + 8, out);
            DecodeInterpolatedAlpha(block, out);
            break;
        case kTexFormatETC_RGB4:
            DecodeETC1Block(block, out);
            break;
        default:
            break;
    }
}
} // namespace

int DecodableBlockSize(TextureFormat format)
{
    switch (format)
    {
        case kTexFormatDXT1:
        case kTexFormatETC_RGB4:
            return 8;
        case kTexFormatDXT3:
        case kTexFormatDXT5:
            return 16;
        default:
            return 0;
    }
}

void CompressImageDXT(int width, int height, const uint8_t* source, uint8_t* destination, bool isDXT5, bool dither)
{
    if (width <= 0 || height <= 0 || source == nullptr || destination == nullptr)
    {
        ErrorStringMsg("Cannot compress a %dx%d image to DXT: invalid size or missing buffer", width, height);
        return;
    }
    // The installed stb_dxt accepts STB_DXT_DITHER but no longer dithers.
    const int mode = dither ? STB_DXT_DITHER : STB_DXT_NORMAL;
    const int blockBytes = isDXT5 ? 16 : 8;
    uint8_t block[64];
    for (int by = 0; by < height; by += 4)
    {
        for (int bx = 0; bx < width; bx += 4)
        {
            FetchBlock(source, width, height, bx, by, block);
            stb_compress_dxt_block(destination, block, isDXT5 ? 1 : 0, mode);
            destination += blockBytes;
        }
    }
}

bool DecompressBlockFormatImage(TextureFormat format, int width, int height, const uint8_t* source,
                                int destinationWidth, int destinationHeight, uint8_t* destination)
{
    const int blockBytes = DecodableBlockSize(format);
    if (blockBytes == 0)
        return false;
    if (width <= 0 || height <= 0 || source == nullptr || destination == nullptr)
    {
        ErrorStringMsg("Cannot decompress a %dx%d block-compressed image: invalid size or missing buffer", width,
                       height);
        return false;
    }
    // Counted without width + 3, which could overflow.
    const int blocksX = (width - 1) / 4 + 1;
    const int blocksY = (height - 1) / 4 + 1;
    if (destinationWidth / 4 < blocksX || destinationHeight / 4 < blocksY)
    {
        ErrorStringMsg("Cannot decompress a %dx%d block-compressed image into a %dx%d buffer: the buffer "
                       "must hold whole 4x4 blocks",
                       width, height, destinationWidth, destinationHeight);
        return false;
    }

    const size_t rowBytes = static_cast<size_t>(destinationWidth) * 4;
    uint8_t pixels[64];
    for (int j = 0; j < blocksY; j++)
    {
        for (int i = 0; i < blocksX; i++)
        {
            DecodeBlock(format, source, pixels);
            source += blockBytes;
            uint8_t* dst = destination + static_cast<size_t>(j) * 4 * rowBytes + static_cast<size_t>(i) * 16;
            for (int y = 0; y < 4; y++)
                std::memcpy(dst + y * rowBytes, pixels + y * 16, 16);
        }
    }
    return true;
}

bool DecompressBlock(TextureFormat format, const uint8_t* block, uint8_t rgba[64])
{
    if (DecodableBlockSize(format) == 0)
        return false;
    if (block == nullptr || rgba == nullptr)
    {
        ErrorString("Cannot decompress a block: missing buffer");
        return false;
    }
    DecodeBlock(format, block, rgba);
    return true;
}
