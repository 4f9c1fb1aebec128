// Fuzz target of Texture2D::LoadImage: the input (after its first byte) is loaded as an image file
// into a texture, with and without compression to DXT. The first byte chooses the texture's
// format, size and mip flag before the load, so that re-initialisation and the reuse of a buffer of
// the right shape are both reached. Truncated, corrupt and hostile PNG and JPEG files must be
// refused with a message, never read or written outside a buffer, nor hang. Small valid PNG and
// JPEG files (progressive, interlaced, with palettes and transparency) make good seeds.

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
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Setup setup;
    if (size < 1)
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
