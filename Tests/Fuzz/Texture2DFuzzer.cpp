// Fuzz target of the Texture2D reader and of what runs on the pixels it accepts: the input (after
// its first two bytes) is read as a texture's serialized data with the streamed reader, the
// byte-swapped streamed reader and the checked reader (plain and byte-swapped, against the
// texture's own layout). Each texture read is written out and read back, then written through a
// writable image, gets its mip chain rebuilt, is extracted into two small images and uploaded to
// a recording device that reads every byte of every level it is given. The first two bytes choose
// the frame and mip level of the writable image and the frame extracted. Bad data must be refused
// with a message, never read or written outside the buffers, nor hang. Valid textures of every
// format make good seeds: without them few inputs get past the size checks.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Runtime/BaseClasses/RegisterAllClasses.h"
#include "Runtime/Graphics/Image.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Tests/Fixtures/TransferFixtures.h"
#include "Tests/GfxDevice/RecordingGfxDevice.h"

namespace
{
// Reads every byte of every level of each upload, so that a buffer shorter than what the device
// is told it holds shows up as an out-of-bounds read.
class ReadingGfxDevice : public RecordingGfxDevice
{
public:
    void UploadTexture2D(TextureID texture, TextureDimension dimension, const uint8_t* srcData, int width, int height, TextureFormat format,
                         int mipCount, bool newOrResized, int mipLevelsToSkip, int usageMode) override
    {
        int64_t size = 0;
        for (int level = 0; level < mipCount; level++)
            size += ImageByteSize(std::max(1, width >> level), std::max(1, height >> level), format, 1);
        uint32_t sum = 0;
        for (int64_t i = 0; i < size; i++)
            sum += srcData[i];
        checksum = checksum + sum;
        RecordingGfxDevice::UploadTexture2D(texture, dimension, srcData, width, height, format, mipCount, newOrResized, mipLevelsToSkip,
                                            usageMode);
        ClearCalls();
    }
    volatile uint32_t checksum = 0;
};

struct Setup
{
    ReadingGfxDevice device;
    TypeTree tree;
    Setup()
    {
        RegisterAllClasses();
        Object::InitializeClassRegistry();
        SetGfxDevice(&device);
        Texture2D* texture = static_cast<Texture2D*>(Object::CreateByClassID(ClassID::Texture2D));
        tree = GenerateFixtureTypeTree(*texture, "Texture2D");
        Object::DeleteObject(texture);
    }
};

enum ReadKind
{
    kStreamed,
    kStreamedSwapped,
    kChecked,
    kCheckedSwapped,
};

void Exercise(const Setup& setup, ReadKind kind, std::vector<uint8_t> bytes, uint8_t choice0, uint8_t choice1)
{
    Texture2D* texture = static_cast<Texture2D*>(Object::CreateByClassID(ClassID::Texture2D));
    switch (kind)
    {
        case kStreamed:
            ReadFixtureBytes(*texture, bytes);
            break;
        case kStreamedSwapped:
            ReadFixtureBytes(*texture, bytes, kSwapEndianess);
            break;
        case kChecked:
            ReadFixtureBytesChecked(*texture, "Texture2D", setup.tree, bytes);
            break;
        case kCheckedSwapped:
            ReadFixtureBytesChecked(*texture, "Texture2D", setup.tree, bytes, kSwapEndianess);
            break;
    }

    // What was accepted writes back and reads again.
    std::vector<uint8_t> written = WriteFixtureBytes(*texture);
    Texture2D* copy = static_cast<Texture2D*>(Object::CreateByClassID(ClassID::Texture2D));
    ReadFixtureBytes(*copy, written);
    Object::DeleteObject(copy);

    ImageView writable;
    if (texture->GetWritableImage(writable, choice0 & 3, choice0 >> 2))
        writable.ClearImage(Color32(choice1, 0x40, 0x80, 0xC0));
    texture->RebuildMipMap();

    Image small(5, 3, kTexFormatRGBA32);
    texture->ExtractImage(small, choice1 & 3);
    Image other(1, 9, kTexFormatRGB24);
    texture->ExtractImage(other, 0);

    texture->AfterLoad(kAfterLoadFromDisk);
    texture->ApplyWithMipmaps();
    texture->ReloadToGfxDevice();
    Object::DeleteObject(texture);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Setup setup;
    if (size < 2)
        return 0;
    const std::vector<uint8_t> bytes(data + 2, data + size);
    for (ReadKind kind : {kStreamed, kStreamedSwapped, kChecked, kCheckedSwapped})
        Exercise(setup, kind, bytes, data[0], data[1]);
    return 0;
}
