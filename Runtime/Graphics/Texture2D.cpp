#include "Runtime/Graphics/Texture2D.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Graphics/BlockCompression.h"
#include "Runtime/Math/FloatConversion.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/dynamic_array.h"

IMPLEMENT_CLASS(Texture2D)
IMPLEMENT_OBJECT_SERIALIZE(Texture2D)

namespace
{
const char kTexture2DLogSource[] = "Runtime/Graphics/Texture2D";

#define TEXTURE_ERROR(message) DebugStringToFile(message, 0, kTexture2DLogSource, __LINE__, kLogModeError, GetInstanceID())

// The least power of two not below value, for any int: 1 for values up to 1, at most 2^30.
int DeviceSide(int value)
{
    if (value <= 1)
        return 1;
    if (value > (1 << 30))
        return 1 << 30;
    return int(NextPowerOfTwo(uint32_t(value)));
}

// Bytes of one image of `levels` mip levels, summed in 64 bits; -1 for a bad size, format or level
// count, or when a single level could overflow the int arithmetic of the format functions.
int64_t ImageSizeWithLevels(int width, int height, TextureFormat format, int levels)
{
    if (width < 1 || height < 1 || levels < 1 || !IsValidTextureFormat(format))
        return -1;
    // Block formats round their sides up (to 16 at most) and use at most 4 bits of intermediate
    // arithmetic per pixel.
    const int64_t bytesPerPixel = std::max(BytesPerPixelOfFormat(format), 4);
    // The product of two sides fits 64 bits; times the bytes per pixel it might not.
    if ((int64_t(width) + 16) * (int64_t(height) + 16) > INT_MAX / bytesPerPixel)
        return -1;
    int64_t size = 0;
    for (int level = 0; level < levels; level++)
        size += ImageByteSize(std::max(1, width >> level), std::max(1, height >> level), format, 1);
    return size;
}

// Bytes the block decoder and the block copy read for a level: whole 4x4 blocks. The size
// arithmetic of ETC_RGB4 gives fewer bytes than that for sides that are not multiples of 4 (a 6x6
// level holds 18 bytes, its blocks 32); every other format stores whole blocks already.
int64_t WholeBlockBytes(int width, int height, TextureFormat format)
{
    if (format == kTexFormatETC_RGB4)
        return ((int64_t(width) + 3) / 4) * ((int64_t(height) + 3) / 4) * 8;
    return ImageByteSize(width, height, format, 1);
}

int PaddingBytes(TextureFormat format)
{
    return IsValidTextureFormat(format) ? std::max(GetImagePaddingBytes(format), 0) : 0;
}

// The "image data" field as the writer and the tree generator see it.
struct ImageDataView
{
    uint8_t* data;
    size_t count;
    size_t size() const { return count; }
    uint8_t* begin() const { return data; }
};
}

int MipLevelForSize(int sourceWidth, int sourceHeight, int destinationWidth, int destinationHeight)
{
    const int dw = HighestBit(uint32_t(DeviceSide(sourceWidth))) - HighestBit(uint32_t(DeviceSide(destinationWidth)));
    const int dh = HighestBit(uint32_t(DeviceSide(sourceHeight))) - HighestBit(uint32_t(DeviceSide(destinationHeight)));
    return std::max(0, std::min(dw, dh));
}

Texture2D::Texture2D(MemoryLabel& label, CreationMode mode)
    : Texture(label, mode)
{
    if (IsGfxDevicePresent())
        m_UnscaledTexID = GetGfxDevice().CreateTextureID();
}

Texture2D::~Texture2D()
{
    UnloadFromGfxDevice();
}

void Texture2D::Reset()
{
    Super::Reset();
    m_TextureSettings.Reset();
}

void Texture2D::AfterLoad(int loadMode)
{
    Super::AfterLoad(loadMode);
    // Sampling values read from a file are repaired before they reach the device.
    m_TextureSettings.CheckConsistency();
    if (m_TexData != nullptr || (loadMode != kAfterLoadDefault && loadMode != kAfterLoadInstantiate))
        UploadTexture(false);
}

// --- The buffer -----------------------------------------------------------------------------------

void Texture2D::FreeImageData()
{
    free(m_TexData);
    m_TexData = nullptr;
}

bool Texture2D::AllocateImageData(int64_t dataSize)
{
    FreeImageData();
    const int64_t padding = PaddingBytes(m_TextureFormat);
    if (dataSize < 0 || dataSize + padding > INT_MAX)
        return false;
    // At least one byte, so that an empty image still counts as a buffer.
    m_TexData = static_cast<uint8_t*>(malloc(size_t(std::max<int64_t>(dataSize + padding, 1))));
    if (m_TexData == nullptr)
    {
        TEXTURE_ERROR("Failed to allocate texture memory");
        return false;
    }
    // The padding is read by decoders that work in whole blocks; keep it defined.
    memset(m_TexData + dataSize, 0, size_t(padding));
    return true;
}

void Texture2D::UpdateDeviceSizes()
{
    m_GLWidth = DeviceSide(m_Width);
    m_GLHeight = DeviceSide(m_Height);
    m_TexelSizeX = 1.0f / float(m_GLWidth);
    m_TexelSizeY = 1.0f / float(m_GLHeight);
    m_IsPowerOfTwo = IsPowerOfTwo(uint32_t(m_Width)) && IsPowerOfTwo(uint32_t(m_Height));
}

bool Texture2D::InitTexture(int width, int height, TextureFormat format, int flags, int imageCount)
{
    if (width > kMaxTextureSide || height > kMaxTextureSide || width < 1 || height < 1)
    {
        TEXTURE_ERROR("Texture has out of range widht / height");
        return false;
    }
    if (!IsValidTextureFormat(format))
    {
        TEXTURE_ERROR("TextureFormat is invalid!");
        return false;
    }
    if (imageCount < 1)
    {
        TEXTURE_ERROR("Texture image count must be at least 1");
        return false;
    }

    if ((flags & kNoReleaseDataMask) == 0)
        UnloadFromGfxDevice();

    m_MipMap = (flags & kMipmapMask) != 0;
    m_TextureDimension = kTexDim2D;
    m_Width = width;
    m_Height = height;
    m_TextureFormat = format;
    m_ImageCount = imageCount;

    const int levels = m_MipMap ? CalculateMipMapCount(width, height, 1) : 1;
    const int64_t imageSize = ImageSizeWithLevels(width, height, format, levels);
    const int64_t dataSize = imageSize * int64_t(imageCount);
    // Sizes that do not fit the 32-bit image arithmetic fail without a message.
    if (imageSize < 0 || dataSize + PaddingBytes(format) > INT_MAX)
    {
        m_CompleteImageSize = 0;
        FreeImageData();
        return false;
    }
    m_CompleteImageSize = int(imageSize);
    if (!AllocateImageData(dataSize))
        return false;
    UpdateDeviceSizes();
    return true;
}

bool Texture2D::Resize(int width, int height, TextureFormat format, bool hasMipMap)
{
    if (!m_IsReadable)
    {
        TEXTURE_ERROR("Texture is not readable.");
        return false;
    }
    if (IsCompressedTextureFormat(format))
    {
        TEXTURE_ERROR("Can't resize to a compressed texture format");
        return false;
    }
    return InitTexture(width, height, format, hasMipMap ? kMipmapMask : 0, 1);
}

void Texture2D::DeleteDeviceTextures()
{
    if (IsGfxDevicePresent())
    {
        GfxDevice& device = GetGfxDevice();
        if (m_Uploaded)
            device.DeleteTexture(m_TexID);
        if (m_UnscaledUploaded)
            device.DeleteTexture(m_UnscaledTexID);
    }
    m_Uploaded = false;
    m_UnscaledUploaded = false;
}

void Texture2D::UnloadFromGfxDevice()
{
    FreeImageData();
    DeleteDeviceTextures();
}

int Texture2D::CountDataMipmaps() const
{
    return m_MipMap ? CalculateMipMapCount(m_Width, m_Height, 1) : 1;
}

int Texture2D::CountMipmaps() const
{
    return m_MipMap ? CalculateMipMapCount(m_GLWidth, m_GLHeight, 1) : 1;
}

uint8_t* Texture2D::GetRawImageData(int frame)
{
    if (m_TexData == nullptr || frame < 0 || frame >= m_ImageCount)
        return nullptr;
    return m_TexData + int64_t(frame) * m_CompleteImageSize;
}

const uint8_t* Texture2D::GetRawImageData(int frame) const
{
    return const_cast<Texture2D*>(this)->GetRawImageData(frame);
}

int Texture2D::GetRawImageDataSize() const
{
    return m_TexData != nullptr ? int(GetStoredDataSize()) : 0;
}

uint8_t* Texture2D::GetLevelData(int frame, int mipLevel) const
{
    return m_TexData + int64_t(frame) * m_CompleteImageSize + CalculateMipMapOffset(m_Width, m_Height, m_TextureFormat, mipLevel);
}

const uint8_t* Texture2D::GetLevelBlocks(int frame, int mipLevel, dynamic_array<uint8_t>& scratch) const
{
    const uint8_t* data = GetLevelData(frame, mipLevel);
    const int width = std::max(1, m_Width >> mipLevel);
    const int height = std::max(1, m_Height >> mipLevel);
    const int64_t size = ImageByteSize(width, height, m_TextureFormat, 1);
    const int64_t blocks = WholeBlockBytes(width, height, m_TextureFormat);
    if (blocks <= size)
        return data;
    // The level's own bytes, the rest of its last blocks zero: never the bytes after the level.
    scratch.resize_uninitialized(0);
    scratch.resize_initialized(size_t(blocks));
    memcpy(scratch.data(), data, size_t(size));
    return scratch.data();
}

ImageView Texture2D::MakeLevelView(int frame, int mipLevel) const
{
    const int width = std::max(1, m_Width >> mipLevel);
    const int height = std::max(1, m_Height >> mipLevel);
    return ImageView(width, height, RowByteSize(width, m_TextureFormat), m_TextureFormat, GetLevelData(frame, mipLevel));
}

bool Texture2D::GetWritableImage(ImageView& image, int frame, int mipLevel)
{
    if (m_TexData == nullptr || IsCompressedTextureFormat(m_TextureFormat))
        return false;
    if (frame < 0 || frame >= m_ImageCount || mipLevel < 0 || mipLevel >= CountDataMipmaps())
        return false;
    image = MakeLevelView(frame, mipLevel);
    return image.HasData();
}

void Texture2D::RebuildMipMap()
{
    if (m_TexData == nullptr || !m_MipMap)
        return;
    if (IsCompressedTextureFormat(m_TextureFormat))
    {
        TEXTURE_ERROR("Rebuilding mipmaps of compressed textures is not supported");
        return;
    }
    const int levels = CountDataMipmaps();
    for (int frame = 0; frame < m_ImageCount; frame++)
    {
        for (int level = 1; level < levels; level++)
        {
            ImageView source = MakeLevelView(frame, level - 1);
            ImageView destination = MakeLevelView(frame, level);
            destination.BlitImage(source, kImageBlitBilinearScale);
        }
    }
}

// --- Pixel extraction -----------------------------------------------------------------------------

bool Texture2D::ExtractImage(ImageView& image, int imageIndex) const
{
    return ExtractImageInternal(image, true, imageIndex);
}

bool Texture2D::ExtractMipLevel(ImageView& image, int level, int frame) const
{
    return ExtractLevelInternal(image, level, true, frame);
}

bool Texture2D::ExtractImageInternal(ImageView& image, bool scaleToSize, int frame) const
{
    const int level =
        image.HasData() ? std::min(MipLevelForSize(m_Width, m_Height, image.GetWidth(), image.GetHeight()), CountDataMipmaps() - 1) : 0;
    return ExtractLevelInternal(image, level, scaleToSize, frame);
}

bool Texture2D::ExtractLevelInternal(ImageView& image, int level, bool scaleToSize, int frame) const
{
    if (m_TexData == nullptr)
    {
        TEXTURE_ERROR("Texture is not accessible.");
        return false;
    }
    if (frame < 0 || frame >= m_ImageCount)
    {
        TEXTURE_ERROR("Texture image index is out of range");
        return false;
    }
    if (!image.HasData() || level < 0 || level >= CountDataMipmaps())
        return false;

    const int levelWidth = std::max(1, m_Width >> level);
    const int levelHeight = std::max(1, m_Height >> level);

    Image decompressed;
    ImageView source;
    if (IsCompressedTextureFormat(m_TextureFormat))
    {
        const int blockWidth = (levelWidth + 3) & ~3;
        const int blockHeight = (levelHeight + 3) & ~3;
        decompressed.Reformat(blockWidth, blockHeight, kTexFormatRGBA32, false);
        if (!decompressed.HasPixels())
            return false;
        dynamic_array<uint8_t> scratch;
        if (!DecompressBlockFormatImage(m_TextureFormat, levelWidth, levelHeight, GetLevelBlocks(frame, level, scratch), blockWidth,
                                        blockHeight, decompressed.GetImageData()))
        {
            TEXTURE_ERROR("Texture data of this format can not be decompressed");
            return false;
        }
        source = ImageView(levelWidth, levelHeight, decompressed.GetRowBytes(), kTexFormatRGBA32, decompressed.GetImageData());
    }
    else
        source = MakeLevelView(frame, level);
    if (!source.HasData())
        return false;

    if (scaleToSize)
        image.BlitImage(source, kImageBlitBilinearScale);
    else
    {
        image.BlitImage(source, kImageBlitCopy);
        PadImageEdges(image, std::min(levelWidth, image.GetWidth()), std::min(levelHeight, image.GetHeight()));
    }
    return true;
}

void Texture2D::ExtractCompressedImage(uint8_t* destination, int width, int height, int frame) const
{
    if (m_TexData == nullptr)
    {
        TEXTURE_ERROR("Texture data can not be accessed");
        return;
    }
    const int lastLevel = CountDataMipmaps() - 1;
    int level = std::min(MipLevelForSize(m_Width, m_Height, width, height), lastLevel);
    // When one side has run out of levels before the other, the nearest level can be larger than
    // the destination; the first smaller level that fits is copied instead.
    while (level < lastLevel && (std::max(1, m_Width >> level) > width || std::max(1, m_Height >> level) > height))
        level++;
    const int levelWidth = std::max(1, m_Width >> level);
    const int levelHeight = std::max(1, m_Height >> level);
    if (levelWidth > width || levelHeight > height)
    {
        memset(destination, 0, size_t(ImageByteSize(width, height, m_TextureFormat, 1)));
        return;
    }
    dynamic_array<uint8_t> scratch;
    BlitCompressedImage(m_TextureFormat, GetLevelBlocks(frame, level, scratch), levelWidth, levelHeight, destination, width, height, true);
}

// --- Upload ---------------------------------------------------------------------------------------

bool Texture2D::PrepareUploadImages(UploadImages& scaled, UploadImages& padded)
{
    if (m_TextureDimension == kTexDim1D)
        m_TextureDimension = kTexDim2D;

    if (m_IsPowerOfTwo)
    {
        scaled.data = m_TexData;
        scaled.width = m_Width;
        scaled.height = m_Height;
        scaled.format = m_TextureFormat;
        scaled.imageSize = m_CompleteImageSize;
        scaled.mipCount = m_MipMap ? CountMipmaps() : 1;
        padded = scaled;
        m_TexelSizeX = 1.0f / float(m_Width);
        m_TexelSizeY = 1.0f / float(m_Height);
        return true;
    }

    const bool compressed = IsCompressedTextureFormat(m_TextureFormat);
    const int levels = CountMipmaps();
    // Levels above the device's maximum size would only be halved away by the device (a mip-mapped
    // upload starts at the first level that fits, one without mip maps is scaled down): the scaled
    // set starts at the size that fits. So does the padded set of a mip-mapped texture, whose levels
    // are copies of the image's matching levels; without mip maps the device shrinks the padded
    // image, border and all, so it keeps the full size.
    int leftOut = 0;
    const int maxSize = std::max(1, gGraphicsCaps.maxTextureSize);
    while ((m_GLWidth >> leftOut) > maxSize || (m_GLHeight >> leftOut) > maxSize)
        leftOut++;
    UploadImages* sets[2] = {&scaled, &padded};
    scaled.format = compressed ? kTexFormatRGBA32 : m_TextureFormat;
    padded.format = m_TextureFormat;
    scaled.leftOutLevels = leftOut;
    padded.leftOutLevels = m_MipMap ? leftOut : 0;
    for (UploadImages* set : sets)
    {
        set->width = std::max(1, m_GLWidth >> set->leftOutLevels);
        set->height = std::max(1, m_GLHeight >> set->leftOutLevels);
        set->mipCount = m_MipMap ? levels - set->leftOutLevels : 1;
        const int64_t imageSize = ImageSizeWithLevels(set->width, set->height, set->format, set->mipCount);
        const int64_t size = imageSize * int64_t(m_ImageCount);
        if (imageSize < 0 || size > INT_MAX)
        {
            TEXTURE_ERROR("Texture is too large to upload");
            return false;
        }
        set->imageSize = int(imageSize);
        // Zeroed: levels that cannot be extracted are uploaded black rather than undefined.
        set->ownedData = static_cast<uint8_t*>(calloc(size_t(std::max<int64_t>(size, 1)), 1));
        if (set->ownedData == nullptr)
        {
            TEXTURE_ERROR("Failed to allocate texture memory");
            return false;
        }
        set->data = set->ownedData;
    }

    for (int frame = 0; frame < m_ImageCount; frame++)
    {
        for (int level = 0; level < scaled.mipCount; level++)
        {
            const int width = std::max(1, scaled.width >> level);
            const int height = std::max(1, scaled.height >> level);
            uint8_t* scaledLevel = scaled.ownedData + int64_t(frame) * scaled.imageSize +
                                   CalculateMipMapOffset(scaled.width, scaled.height, scaled.format, level);
            ImageView scaledImage(width, height, RowByteSize(width, scaled.format), scaled.format, scaledLevel);
            ExtractImageInternal(scaledImage, true, frame);
        }
        for (int level = 0; level < padded.mipCount; level++)
        {
            const int width = std::max(1, padded.width >> level);
            const int height = std::max(1, padded.height >> level);
            uint8_t* paddedLevel = padded.ownedData + int64_t(frame) * padded.imageSize +
                                   CalculateMipMapOffset(padded.width, padded.height, padded.format, level);
            if (compressed)
                ExtractCompressedImage(paddedLevel, width, height, frame);
            else
            {
                ImageView paddedImage(width, height, RowByteSize(width, padded.format), padded.format, paddedLevel);
                ExtractImageInternal(paddedImage, false, frame);
            }
        }
    }
    return true;
}

void Texture2D::UploadTexture(bool dontUseSubImage)
{
    if (m_TexData == nullptr)
    {
        TEXTURE_ERROR("No Texture memory available to upload");
        return;
    }
    if (!IsGfxDevicePresent())
        return;

    UploadImages scaled, padded;
    if (PrepareUploadImages(scaled, padded))
    {
        GfxDevice& device = GetGfxDevice();
        // The device skips the largest levels itself (never below 4x4 blocks for block formats);
        // levels a set left out count as skipped.
        const int limit = GetMasterTextureLimit();

        bool newOrResized = dontUseSubImage || !m_Uploaded;
        device.UploadTexture2D(m_TexID, GetDimension(), scaled.data, scaled.width, scaled.height, scaled.format, scaled.mipCount,
                               newOrResized, std::max(0, limit - scaled.leftOutLevels), m_LightmapFormat);
        m_TextureSettings.Apply(m_TexID, GetDimension(), m_MipMap);
        m_Uploaded = true;

        if (!m_IsPowerOfTwo)
        {
            newOrResized = dontUseSubImage || !m_UnscaledUploaded;
            m_UnscaledUploaded = true;
            device.UploadTexture2D(GetTextureID(), GetDimension(), padded.data, padded.width, padded.height, padded.format,
                                   padded.mipCount, newOrResized, std::max(0, limit - padded.leftOutLevels), m_LightmapFormat);
            m_TextureSettings.Apply(GetTextureID(), GetDimension(), m_MipMap);
        }
    }
    free(scaled.ownedData);
    free(padded.ownedData);

    if (!m_IsReadable)
    {
        FreeImageData();
        m_CompleteImageSize = 0;
    }
}

void Texture2D::ApplyWithMipmaps()
{
    RebuildMipMap();
    UploadTexture(false);
}

void Texture2D::ApplyWithoutMipmaps()
{
    UploadTexture(false);
}

void Texture2D::ApplySettings()
{
    m_TextureSettings.Apply(m_TexID, GetDimension(), m_MipMap);
    if (m_UnscaledUploaded)
        m_TextureSettings.Apply(GetTextureID(), GetDimension(), m_MipMap);
    ApplyMipBiasToUsers();
}

void Texture2D::ReloadToGfxDevice()
{
    if (m_IsUnreloadable)
        return;

    if (m_TexData == nullptr && !m_IsReadable)
    {
        // The pixels were given up after the upload: read the object again from its file (which
        // uploads it) and keep the sampling settings it has now.
        const GLTextureSettings settings = m_TextureSettings;
        if (PersistentManager* manager = GetPersistentManagerPtr())
            manager->ReloadFromDisk(this);
        else
            TEXTURE_ERROR("Trying to reload asset from disk that is not stored on disk");
        m_TextureSettings = settings;
        ApplySettings();
        return;
    }

    // A texture that never had pixels has nothing to upload again.
    if (m_TexData == nullptr)
        return;
    DeleteDeviceTextures();
    UploadTexture(true);
}

// --- Serialization --------------------------------------------------------------------------------

bool Texture2D::IsStoredImageDataValid(int64_t storedSize) const
{
    if (m_ImageCount < 1 || m_Width < 1 || m_Height < 1)
        return false;
    const int levels = m_MipMap ? CalculateMipMapCount(m_Width, m_Height, 1) : 1;
    const int64_t imageSize = ImageSizeWithLevels(m_Width, m_Height, m_TextureFormat, levels);
    return imageSize >= 0 && m_CompleteImageSize >= imageSize && storedSize >= GetStoredDataSize();
}

void Texture2D::SwapImageDataBytes(int64_t size)
{
    if (m_TextureFormat == kTexFormatARGB4444 || m_TextureFormat == kTexFormatRGB565)
    {
        for (int64_t i = 0; i + 1 < size; i += 2)
            std::swap(m_TexData[i], m_TexData[i + 1]);
    }
    else if (m_TextureFormat == kTexFormatARGBFloat)
    {
        for (int64_t i = 0; i + 3 < size; i += 4)
        {
            std::swap(m_TexData[i], m_TexData[i + 3]);
            std::swap(m_TexData[i + 1], m_TexData[i + 2]);
        }
    }
}

template<class TransferFunction>
void Texture2D::TransferImageData(TransferFunction& transfer)
{
    if constexpr (std::is_same_v<TransferFunction, DirectBinaryRead> || std::is_same_v<TransferFunction, DirectBinaryReadSwapped> ||
                  std::is_same_v<TransferFunction, SafeBinaryRead>)
    {
        UnloadFromGfxDevice();

        // The stored byte count and, when it can be read, where the bytes are.
        int32_t storedSize = 0;
        bool present = false;
        int64_t position = 0;
        bool swapBytes = false;
        if constexpr (std::is_same_v<TransferFunction, SafeBinaryRead>)
        {
            present = transfer.TransferTypelessDataSize("image data", storedSize, position);
            swapBytes = transfer.ConvertEndianess();
        }
        else
        {
            transfer.TransferBasicData(storedSize);
            present = CheckStreamedCount(transfer.GetReader(), storedSize, 1);
            swapBytes = std::is_same_v<TransferFunction, DirectBinaryReadSwapped>;
        }

        // Pixel data that does not hold every image the fields describe would be read past its
        // end later: the texture is left without pixels instead.
        bool valid = present && IsStoredImageDataValid(storedSize);
        if (present && !valid)
            TEXTURE_ERROR("Texture data size does not match the texture's size and format");
        if (valid && !AllocateImageData(storedSize))
            valid = false;

        if constexpr (std::is_same_v<TransferFunction, SafeBinaryRead>)
        {
            if (valid)
                transfer.ReadRawBytesAt(position, m_TexData, size_t(storedSize));
        }
        else if (present)
        {
            if (valid)
                transfer.ReadDirect(m_TexData, size_t(storedSize));
            else
                transfer.GetReader().Skip(size_t(storedSize));
            transfer.Align();
        }

        if (valid && swapBytes)
            SwapImageDataBytes(storedSize);
        UpdateDeviceSizes();
    }
    else
    {
        ImageDataView view = {m_TexData, m_TexData != nullptr ? size_t(GetStoredDataSize()) : 0};
        transfer.TransferTypelessData(view, "image data");
    }
}

template void Texture2D::TransferImageData(ReferenceRemapTransfer&);
template void Texture2D::TransferImageData(DirectBinaryRead&);
template void Texture2D::TransferImageData(DirectBinaryReadSwapped&);
template void Texture2D::TransferImageData(DirectBinaryWrite&);
template void Texture2D::TransferImageData(SafeBinaryRead&);
template void Texture2D::TransferImageData(TypeTreeGenerator&);
