#include "PlatformDependent/WinPlayer/ConfigurationBanner.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>

#include "PlatformDependent/Linux/File.h"
#include "PlatformDependent/Linux/FileUtilities.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/PathNameUtility.h"

namespace
{
constexpr size_t kFileHeaderSize = 14;
constexpr uint32_t kCoreHeaderSize = 12;
constexpr uint32_t kInfoHeaderSize = 40;
constexpr uint32_t kMaskedHeaderSize = 52; // the info header with the three colour masks inside
// Info headers of versions 1 to 5.
constexpr uint32_t kInfoHeaderSizes[] = {kInfoHeaderSize, kMaskedHeaderSize, 56, 108, 124};
constexpr uint32_t kCompressionNone = 0;
constexpr uint32_t kCompressionRunLength8 = 1;
constexpr uint32_t kCompressionRunLength4 = 2;
constexpr uint32_t kCompressionBitFields = 3;
// The dialog shows at most 437 x 163 pixels. A run-length stream describes any size in a few bytes
// and one stored bit is a whole decoded pixel, so every picture is limited to this many pixels
// (8192 x 8192) and the file to this many bytes: a banner never costs more than a few hundred MB.
constexpr int64_t kMaxBitmapPixels = int64_t(1) << 26;
constexpr int64_t kMaxBannerFileBytes = int64_t(8) << 20;

using Palette = std::vector<std::array<uint8_t, 3>>;

uint16_t ReadU16(const uint8_t* p)
{
    return uint16_t(p[0] | (p[1] << 8));
}

uint32_t ReadU32(const uint8_t* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// One colour channel of a masked pixel, scaled to 8 bits.
class MaskChannel
{
public:
    explicit MaskChannel(uint32_t mask) : m_Mask(mask)
    {
        if (mask == 0)
            return;
        while (((mask >> m_Shift) & 1u) == 0)
            ++m_Shift;
        m_Maximum = mask >> m_Shift;
    }
    uint8_t Read(uint32_t value) const
    {
        if (m_Maximum == 0)
            return 0;
        return uint8_t(uint64_t((value & m_Mask) >> m_Shift) * 255u / m_Maximum);
    }

private:
    uint32_t m_Mask;
    int m_Shift = 0;
    uint32_t m_Maximum = 0;
};

bool Refuse(std::string& error, const char* reason)
{
    error = reason;
    return false;
}

// An index past the palette shows black.
void PutPaletteColour(const Palette& palette, uint32_t index, uint8_t* target)
{
    const bool known = index < palette.size();
    target[0] = known ? palette[index][0] : 0;
    target[1] = known ? palette[index][1] : 0;
    target[2] = known ? palette[index][2] : 0;
    target[3] = 255;
}

// Decodes a run-length stream of 8 or 4 bits per pixel into image, whose size is set. Rows run
// bottom-up. A command is two bytes: a count above 0 repeats one index (8 bits) or two alternating
// indices, high nibble first (4 bits); a count of 0 is an escape: 0 ends the row, 1 ends the
// bitmap, 2 moves right and up by the next two bytes, 3 and more are that many literal indices,
// padded to an even number of bytes.
// Runs, literals and moves may reach past the right edge or the top: what falls outside the image
// is dropped. Pixels never written keep palette index 0. A stream that ends right after a whole
// command without the end-of-bitmap escape ends the bitmap there; one that ends inside a command is
// refused.
bool DecodeRunLength(const uint8_t* p, const uint8_t* end, uint32_t bitCount, const Palette& palette,
                     BannerImage& image, std::string& error)
{
    const int64_t width = image.width, rows = image.height;
    for (size_t i = 0; i < image.pixels.size(); i += 4)
        PutPaletteColour(palette, 0, image.pixels.data() + i);
    // Counts and moves are at most 255 a command, so the position cannot overflow.
    int64_t x = 0, y = 0;
    // The pixels of a run from the current position that lie inside the image.
    const auto visible = [&](int64_t count) { return y < rows ? std::clamp<int64_t>(width - x, 0, count) : 0; };
    const auto put = [&](int64_t i, uint32_t index) {
        PutPaletteColour(palette, index, image.pixels.data() + size_t((rows - 1 - y) * width + x + i) * 4);
    };
    while (p != end)
    {
        if (end - p < 2)
            return Refuse(error, "the pixel data is truncated");
        const uint32_t count = p[0], value = p[1];
        p += 2;
        if (count > 0)
        {
            for (int64_t i = 0, n = visible(count); i < n; ++i)
                put(i, bitCount == 8 ? value : (i % 2 == 0 ? value >> 4 : value & 0xF));
            x += count;
        }
        else if (value == 0)
        {
            x = 0;
            ++y;
        }
        else if (value == 1)
            return true;
        else if (value == 2)
        {
            if (end - p < 2)
                return Refuse(error, "the pixel data is truncated");
            x += p[0];
            y += p[1];
            p += 2;
        }
        else
        {
            const int64_t bytes = bitCount == 8 ? value : (value + 1) / 2;
            if (end - p < bytes + bytes % 2)
                return Refuse(error, "the pixel data is truncated");
            for (int64_t i = 0, n = visible(value); i < n; ++i)
                put(i, bitCount == 8 ? p[i] : (i % 2 == 0 ? p[i / 2] >> 4 : p[i / 2] & 0xF));
            x += value;
            p += bytes + bytes % 2;
        }
    }
    return true;
}
} // namespace

bool DecodeWindowsBitmap(const uint8_t* data, size_t size, BannerImage& image, std::string& error)
{
    image = BannerImage();
    if (data == nullptr || size < kFileHeaderSize + 4 || data[0] != 'B' || data[1] != 'M')
        return Refuse(error, "not a Windows bitmap file");
    const uint32_t pixelOffset = ReadU32(data + 10);
    const uint8_t* header = data + kFileHeaderSize;
    const uint32_t headerSize = ReadU32(header);
    const bool core = headerSize == kCoreHeaderSize;
    const bool info =
        std::find(std::begin(kInfoHeaderSizes), std::end(kInfoHeaderSizes), headerSize) != std::end(kInfoHeaderSizes);
    if (!core && !info)
        return Refuse(error, "unknown bitmap header");
    if (size - kFileHeaderSize < headerSize)
        return Refuse(error, "the bitmap header is truncated");

    int64_t width, height;
    uint32_t planes, bitCount, compression = kCompressionNone, coloursUsed = 0;
    if (core)
    {
        width = ReadU16(header + 4);
        height = ReadU16(header + 6);
        planes = ReadU16(header + 8);
        bitCount = ReadU16(header + 10);
    }
    else
    {
        width = int32_t(ReadU32(header + 4));
        height = int32_t(ReadU32(header + 8));
        planes = ReadU16(header + 12);
        bitCount = ReadU16(header + 14);
        compression = ReadU32(header + 16);
        coloursUsed = ReadU32(header + 32);
    }
    // A negative height stores the rows top-down.
    const bool topDown = height < 0;
    const int64_t rows = topDown ? -height : height;
    // Rows of RGBA pixels are measured in an int.
    if (width <= 0 || width > INT32_MAX / 4 || rows == 0 || planes != 1)
        return Refuse(error, "bad bitmap size");
    if (compression > kCompressionBitFields)
        return Refuse(error, "compressed bitmaps are not supported");
    const bool masked = compression == kCompressionBitFields;
    const bool runLength = compression == kCompressionRunLength8 || compression == kCompressionRunLength4;
    bool depthKnown = bitCount == 1 || bitCount == 4 || bitCount == 8 || bitCount == 16 || bitCount == 24 ||
                      bitCount == 32;
    if (masked)
        depthKnown = bitCount == 16 || bitCount == 32;
    else if (runLength)
        depthKnown = bitCount == (compression == kCompressionRunLength8 ? 8u : 4u);
    if (!depthKnown)
        return Refuse(error, "unsupported bits per pixel");
    if (runLength && topDown)
        return Refuse(error, "run-length compressed bitmaps cannot be stored top-down");
    if (rows > kMaxBitmapPixels / width)
        return Refuse(error, "the bitmap is too large");

    // After the header: the colour masks of an info header that does not hold them, then the
    // palette.
    size_t tableOffset = kFileHeaderSize + headerSize;
    std::array<uint32_t, 3> masks = {0x7C00, 0x03E0, 0x001F}; // 16 bits: 5 bits each
    if (bitCount == 32)
        masks = {0xFF0000, 0xFF00, 0xFF};
    if (masked)
    {
        const uint8_t* stored = header + kInfoHeaderSize;
        if (headerSize < kMaskedHeaderSize)
        {
            if (size - tableOffset < 12)
                return Refuse(error, "the colour masks are truncated");
            tableOffset += 12;
        }
        masks = {ReadU32(stored), ReadU32(stored + 4), ReadU32(stored + 8)};
    }
    const MaskChannel red(masks[0]), green(masks[1]), blue(masks[2]);

    Palette palette;
    if (bitCount <= 8)
    {
        const uint32_t largest = 1u << bitCount;
        const uint32_t entries = coloursUsed == 0 ? largest : std::min(coloursUsed, largest);
        const size_t entrySize = core ? 3 : 4;
        if ((size - tableOffset) / entrySize < entries)
            return Refuse(error, "the palette is truncated");
        for (uint32_t i = 0; i < entries; ++i)
        {
            const uint8_t* entry = data + tableOffset + i * entrySize;
            palette.push_back({entry[2], entry[1], entry[0]});
        }
    }

    if (pixelOffset > size)
        return Refuse(error, "the pixel data is truncated");
    if (runLength)
    {
        image.width = int(width);
        image.height = int(rows);
        image.pixels.resize(size_t(width) * size_t(rows) * 4);
        if (DecodeRunLength(data + pixelOffset, data + size, bitCount, palette, image, error))
            return true;
        image = BannerImage();
        return false;
    }

    // Rows are padded to four bytes; all of them must be in the file.
    const uint64_t stride = (uint64_t(width) * bitCount + 31) / 32 * 4;
    if ((size - pixelOffset) / stride < uint64_t(rows))
        return Refuse(error, "the pixel data is truncated");

    image.width = int(width);
    image.height = int(rows);
    image.pixels.resize(size_t(width) * size_t(rows) * 4);
    for (int64_t row = 0; row < rows; ++row)
    {
        const uint8_t* source = data + pixelOffset + stride * uint64_t(row);
        uint8_t* target = image.pixels.data() + size_t(topDown ? row : rows - 1 - row) * size_t(width) * 4;
        for (int64_t x = 0; x < width; ++x, target += 4)
        {
            if (bitCount <= 8)
            {
                const uint64_t bit = uint64_t(x) * bitCount;
                PutPaletteColour(palette, (source[bit / 8] >> (8 - bitCount - bit % 8)) & ((1u << bitCount) - 1),
                                 target);
                continue;
            }
            uint8_t r = 0, g = 0, b = 0;
            if (bitCount == 24)
            {
                b = source[x * 3];
                g = source[x * 3 + 1];
                r = source[x * 3 + 2];
            }
            else
            {
                const uint32_t value = bitCount == 16 ? ReadU16(source + x * 2) : ReadU32(source + x * 4);
                r = red.Read(value);
                g = green.Read(value);
                b = blue.Read(value);
            }
            target[0] = r;
            target[1] = g;
            target[2] = b;
            target[3] = 255;
        }
    }
    return true;
}

bool LoadConfigurationBanner(const std::string& dataFolder, BannerImage& image)
{
    image = BannerImage();
    if (dataFolder.empty())
        return false;
    const std::string path = JoinPath(dataFolder, kConfigurationBannerFileName);
    if (!FileExists(path))
        return false;
    std::string error;
    File file;
    std::vector<uint8_t> bytes;
    const int64_t length = file.Open(path, kReadPermission) ? file.GetLength() : -1;
    if (length < 0)
        error = "the file cannot be read";
    else if (length > kMaxBannerFileBytes)
        error = "the file is larger than 8 MiB";
    else
    {
        bytes.resize(size_t(length));
        if (length > 0 && file.Read(0, bytes.data(), length) != length)
            error = "the file cannot be read";
    }
    file.Close();
    if (error.empty() && DecodeWindowsBitmap(bytes.data(), bytes.size(), image, error))
        return true;
    ErrorString("The configuration dialog's banner \"" + path + "\" is not shown: " + error + ".");
    return false;
}

BannerRect PlaceBanner(const BannerRect& control, int bitmapWidth, int bitmapHeight)
{
    const int dw = std::max(0, control.width - bitmapWidth);
    const int dh = std::max(0, control.height - bitmapHeight);
    return BannerRect{control.x + dw / 2, control.y + dh / 2, control.width - dw, control.height - dh};
}
