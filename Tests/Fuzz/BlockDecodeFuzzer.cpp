// Fuzz target of the block decoders and the DXT encoder. The first five bytes choose the format
// (one of the decodable ones or any raw value), the image size (negative and zero sizes included)
// and how much larger or smaller the destination is; the rest are the blocks. Source and
// destination are heap buffers of exactly the sizes the call is told, so any read or write outside
// them shows up. Checked after each call: a refusal writes nothing, a decode writes only whole
// blocks inside the destination, one-block decoding agrees with the image decoder, DXT1 alpha is
// 0 or 255 and ETC1 alpha 255. The same bytes, read as RGBA32 pixels, are also encoded to DXT1
// and DXT5 and decoded again.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Runtime/Graphics/BlockCompression.h"
#include "Runtime/Graphics/TextureFormat.h"

namespace
{
void Check(bool condition)
{
    if (!condition)
        std::abort();
}

// The bytes repeated (or cut) to exactly `size`, in a buffer of its own.
std::vector<uint8_t> FillTo(const uint8_t* data, size_t length, size_t size)
{
    std::vector<uint8_t> out(size);
    for (size_t i = 0; i < size && length > 0; i++)
        out[i] = data[i % length];
    return out;
}

// A size byte as -2 to 61 (negative and zero sizes are refusals to exercise).
int SizeFromByte(uint8_t b)
{
    return int(b % 64) - 2;
}

void FuzzDecode(TextureFormat format, int width, int height, int extraWidth, int extraHeight, const uint8_t* data,
                size_t length)
{
    const int blockBytes = DecodableBlockSize(format);
    const int blocksX = width > 0 ? (width + 3) / 4 : 0;
    const int blocksY = height > 0 ? (height + 3) / 4 : 0;
    // At least one block of source, so that a refused size still gets a valid pointer.
    const size_t sourceSize = size_t(std::max(1, blocksX * blocksY)) * size_t(std::max(blockBytes, 8));
    const std::vector<uint8_t> source = FillTo(data, length, sourceSize);

    const int destinationWidth = blocksX * 4 + extraWidth;
    const int destinationHeight = blocksY * 4 + extraHeight;
    const size_t destinationSize =
        destinationWidth > 0 && destinationHeight > 0 ? size_t(destinationWidth) * size_t(destinationHeight) * 4 : 0;
    std::vector<uint8_t> destination(destinationSize, 0xCD);
    uint8_t* destinationData = destinationSize > 0 ? destination.data() : nullptr;
    std::vector<uint8_t> dummy(4, 0xCD);
    if (destinationData == nullptr)
        destinationData = dummy.data(); // a one-pixel buffer: a decode must be refused before writing

    const bool decoded = DecompressBlockFormatImage(format, width, height, source.data(), destinationWidth,
                                                    destinationHeight, destinationData);
    const bool acceptable = blockBytes > 0 && width > 0 && height > 0 && extraWidth >= 0 && extraHeight >= 0;
    Check(decoded == acceptable);
    if (!decoded)
    {
        for (uint8_t b : destination)
            Check(b == 0xCD);
        for (uint8_t b : dummy)
            Check(b == 0xCD);
        return;
    }

    // Only whole blocks inside the covered area are written.
    for (int y = 0; y < destinationHeight; y++)
    {
        for (int x = 0; x < destinationWidth; x++)
        {
            const uint8_t* pixel = &destination[(size_t(y) * destinationWidth + x) * 4];
            if (x >= blocksX * 4 || y >= blocksY * 4)
            {
                Check(pixel[0] == 0xCD && pixel[1] == 0xCD && pixel[2] == 0xCD && pixel[3] == 0xCD);
                continue;
            }
            if (format == kTexFormatDXT1)
                Check(pixel[3] == 0 || pixel[3] == 255);
            if (format == kTexFormatETC_RGB4)
                Check(pixel[3] == 255);
        }
    }

    // The one-block decoder agrees with the image decoder on the first and the last block.
    const int lastBlock = blocksX * blocksY - 1;
    for (int blockIndex : {0, lastBlock})
    {
        std::vector<uint8_t> block(source.begin() + ptrdiff_t(blockIndex) * blockBytes,
                                   source.begin() + ptrdiff_t(blockIndex + 1) * blockBytes);
        std::vector<uint8_t> pixels(64);
        Check(DecompressBlock(format, block.data(), pixels.data()));
        const int bx = blockIndex % blocksX, by = blockIndex / blocksX;
        for (int y = 0; y < 4; y++)
        {
            const uint8_t* row = &destination[((size_t(by) * 4 + y) * destinationWidth + size_t(bx) * 4) * 4];
            Check(std::memcmp(row, &pixels[size_t(y) * 16], 16) == 0);
        }
    }
}

void FuzzEncode(int width, int height, bool dxt5, bool dither, const uint8_t* data, size_t length)
{
    if (width <= 0 || height <= 0)
        return;
    const std::vector<uint8_t> pixels = FillTo(data, length, size_t(width) * size_t(height) * 4);
    const TextureFormat format = dxt5 ? kTexFormatDXT5 : kTexFormatDXT1;
    std::vector<uint8_t> compressed(size_t(ImageByteSize(width, height, format, 1)));
    CompressImageDXT(width, height, pixels.data(), compressed.data(), dxt5, dither);
    const int blocksX = (width + 3) / 4, blocksY = (height + 3) / 4;
    std::vector<uint8_t> decoded(size_t(blocksX) * size_t(blocksY) * 64);
    Check(DecompressBlockFormatImage(format, width, height, compressed.data(), blocksX * 4, blocksY * 4, decoded.data()));
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 5)
        return 0;
    static const TextureFormat kFormats[] = {kTexFormatDXT1, kTexFormatDXT3, kTexFormatDXT5, kTexFormatETC_RGB4};
    // Mostly the decodable formats; sometimes the raw byte as a format.
    const TextureFormat format = data[0] < 224 ? kFormats[data[0] % 4] : TextureFormat(data[0] - 224);
    const int width = SizeFromByte(data[1]);
    const int height = SizeFromByte(data[2]);
    // -2 to 5 extra pixels per side; negative extras make a destination too small for whole blocks.
    const int extraWidth = int(data[3] & 7) - 2;
    const int extraHeight = int((data[3] >> 3) & 7) - 2;
    const bool dxt5 = data[4] & 1;
    const bool dither = data[4] & 2;
    const uint8_t* payload = data + 5;
    const size_t payloadSize = size - 5;

    FuzzDecode(format, width, height, extraWidth, extraHeight, payload, payloadSize);
    FuzzEncode(width, height, dxt5, dither, payload, payloadSize);
    return 0;
}
