// Fuzz target of Texture2D::LoadImage: the input (after its first byte) is loaded as an image file
// into a texture, with and without compression to DXT. The first byte chooses the texture's
// format, size and mip flag before the load, so that re-initialisation and the reuse of a buffer of
// the right shape are both reached. Truncated, corrupt and hostile PNG and JPEG files must be
// refused with a message, never read or written outside a buffer, nor hang. Small valid PNG and
// JPEG files (progressive, interlaced, with palettes and transparency) make good seeds.
//
// A few header bytes can announce up to 10,000 x 10,000 pixels, which the engine accepts and then
// decodes, pads to powers of two, compresses and reads back in time proportional to the padded
// pixel count (seconds per input here). Inputs whose header announces a size that pads to more
// than 128 x 128 pixels within the engine's limit are skipped so that the target keeps exploring;
// sizes beyond the limit still reach the loader's refusal. The cost of a large image is covered by
// the texture tests instead.

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "Runtime/BaseClasses/RegisterAllClasses.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Tests/GfxDevice/RecordingGfxDevice.h"

namespace
{
struct Setup
{
    RecordingGfxDevice device;
    Setup()
    {
        RegisterAllClasses();
        Object::InitializeClassRegistry();
        SetGfxDevice(&device);
        gGraphicsCaps.hasS3TCCompression = true;
    }
};

const TextureFormat kStartFormats[4] = {kTexFormatARGB32, kTexFormatRGB24, kTexFormatDXT1, kTexFormatDXT5};

uint32_t ReadBigEndian(const uint8_t* p, int bytes)
{
    uint32_t value = 0;
    for (int i = 0; i < bytes; i++)
        value = (value << 8) | p[i];
    return value;
}

// Whether a PNG's IHDR or any JPEG frame header in the input (the JPEG reader skips stray bytes
// between markers, so every candidate counts) announces more pixels than the target decodes.
bool AnnouncesALargeImageWithinTheLimit(const uint8_t* data, size_t size)
{
    const uint32_t kLimit = uint32_t(Texture2D::kMaxTextureSide);
    const auto large = [&](uint32_t width, uint32_t height) {
        return width <= kLimit && height <= kLimit && uint64_t(std::bit_ceil(width)) * std::bit_ceil(height) > 128u * 128u;
    };
    static const uint8_t kPNGSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (size >= 24 && std::equal(kPNGSignature, kPNGSignature + 8, data))
        return large(ReadBigEndian(data + 16, 4), ReadBigEndian(data + 20, 4));
    for (size_t at = 0; at + 9 <= size; at++)
    {
        const uint8_t marker = data[at + 1];
        const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (data[at] == 0xFF && frame && large(ReadBigEndian(data + at + 7, 2), ReadBigEndian(data + at + 5, 2)))
            return true;
    }
    return false;
}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Setup setup;
    if (size < 1)
        return 0;
    if (AnnouncesALargeImageWithinTheLimit(data + 1, size - 1))
        return 0;
    const uint8_t choice = data[0];
    const int side = 4 << ((choice >> 2) & 3);
    const bool mipMap = (choice & 0x10) != 0;
    const int compressMode = (choice >> 5) % 3;
    Texture2D* texture = static_cast<Texture2D*>(Object::CreateByClassID(ClassID::Texture2D));
    texture->InitTexture(side, side, kStartFormats[choice & 3], mipMap ? Texture2D::kMipmapMask : 0, 1);
    texture->LoadImage(data + 1, size - 1, compressMode);
    // Read the result back as scripts would.
    std::vector<Color32> pixels(size_t(texture->GetDataWidth()) * texture->GetDataHeight());
    texture->GetPixels32(0, pixels.data());
    Object::DeleteObject(texture);
    setup.device.ClearCalls();
    return 0;
}
