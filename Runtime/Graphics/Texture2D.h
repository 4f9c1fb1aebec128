#pragma once
// A texture whose pixels live in one main-memory buffer in one TextureFormat and are uploaded to
// the graphics device. The buffer holds m_ImageCount images one after another, each with its mip
// chain when m_MipMap is set (layout in TextureFormat.h), and is allocated GetImagePaddingBytes
// longer than the data.
//
// Sides that are not both powers of two are uploaded twice: scaled up to the next powers of two
// under m_TexID, and padded (pixels at the origin, edges repeated) under m_UnscaledTexID, which
// GetTextureID then answers.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Runtime/Graphics/Image.h"
#include "Runtime/Graphics/Texture.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Utilities/dynamic_array.h"

class Texture2D : public Texture
{
    REGISTER_DERIVED_CLASS(Texture2D, Texture)
    DECLARE_OBJECT_SERIALIZE()
public:
    // Flags of InitTexture.
    enum
    {
        kMipmapMask = 1,
        // Do not release first: the device textures (and their uploaded state) are kept and the next
        // upload replaces their contents. The old pixel buffer is still freed when the new one is
        // allocated, as nothing else owns it.
        kNoReleaseDataMask = 4,
    };
    // Sides above this are refused by InitTexture.
    static constexpr int kMaxTextureSide = 10000;

    // Takes a second device texture ID for the padded copy.
    Texture2D(MemoryLabel& label, CreationMode mode);
    ~Texture2D() override;

    // Uploads when there are pixels, or when loaded (any mode but 0 and 4) so that a loaded texture
    // without pixels reports it; a texture made by code without pixels stays un-uploaded.
    void AfterLoad(int loadMode) override;
    void Reset() override;

    // --- Texture ----------------------------------------------------------------------------------
    TextureDimension GetDimension() const override { return m_TextureDimension; }
    // Scaled (bilinear) to the image's size, from the mip level nearest that size.
    bool ExtractImage(ImageView& image, int imageIndex = 0) const override;
    // The same from the given mip level (a plain conversion at the level's own size); false for a
    // level the data lacks.
    bool ExtractMipLevel(ImageView& image, int level, int frame = 0) const;
    // The padded copy's ID while it is uploaded, else m_TexID.
    TextureID GetTextureID() const override { return m_UnscaledUploaded ? m_UnscaledTexID : m_TexID; }
    int GetDataWidth() const override { return m_Width; }
    int GetDataHeight() const override { return m_Height; }
    int GetGLWidth() const override { return m_GLWidth; }
    int GetGLHeight() const override { return m_GLHeight; }
    bool HasMipMap() const override { return m_MipMap; }
    void ApplySettings() override;
    // Unreloadable: nothing. No pixels and not readable: reloads the object from its file, keeping
    // the current sampling settings. Otherwise deletes the device textures and uploads anew.
    void ReloadToGfxDevice() override;

    // --- Texture2D --------------------------------------------------------------------------------
    // Uploads the pixels (see the file comment). dontUseSubImage makes the device re-create its
    // textures even when they hold an upload already. A texture that is not readable frees its
    // pixels afterwards.
    virtual void UploadTexture(bool dontUseSubImage);
    // Allocates pixels for width x height (1 to 10000) in a valid format, imageCount images
    // (contents undefined). Unless kNoReleaseDataMask, the old pixels and device textures
    // are released first. False, with an error for a bad size or format, on failure.
    virtual bool InitTexture(int width, int height, TextureFormat format, int flags = kMipmapMask, int imageCount = 1);
    // RebuildMipMap, then UploadTexture(false).
    virtual void ApplyWithMipmaps();
    // UploadTexture(false).
    virtual void ApplyWithoutMipmaps();

    // Decodes a JPEG or PNG file held in memory into the texture (ImageDecode.h) and uploads it.
    // compressMode: 0 none, 1 compress to DXT, 2 compress with dithering (only on devices that take
    // DXT). Data that is neither leaves the 8 x 8 question-mark image and answers false.
    bool LoadImage(const uint8_t* data, size_t size, int compressMode);

    // --- Pixel access (Texture2DPixels.cpp) ----------------------------------------------------
    // Each first needs the pixels: without them it logs that the texture has no data or is not
    // readable and stops. Frames are images (cube map faces). Nothing here uploads.
    void SetPixel(int frame, int x, int y, const ColorRGBA& color);
    // Opaque white for every failure.
    ColorRGBA GetPixel(int frame, int x, int y);
    ColorRGBA GetPixelBilinear(int frame, float u, float v);
    // A block of colours, row by row, in level mipLevel of image frame; a block outside the level is
    // refused with an error. A width or height of 0 does nothing (GetPixels answers true).
    void SetPixels(int x, int y, int blockWidth, int blockHeight, int colorCount, const ColorRGBA* colors, int mipLevel, int frame);
    bool GetPixels(int x, int y, int blockWidth, int blockHeight, int mipLevel, int frame, ColorRGBA* colors);
    // The whole level of image 0 as RGBA32 colours; colors holds the level's pixels.
    void GetPixels32(int mipLevel, Color32* colors);
    void SetPixels32(int mipLevel, const Color32* colors);
    // Copies a rectangle of the current render target (the window's when no render texture is
    // active) to (destX, destY) of image frame, clipped to the texture.
    void ReadPixels(int frame, int x, int y, int width, int height, int destX, int destY, bool flipVertically, bool recalculateMipMaps);
    // To DXT5 (formats with alpha) or DXT1 on devices that take DXT; every level compressed.
    void Compress(bool dither);
    bool EncodeToPNG(std::vector<uint8_t>& output);

    // Re-initialises a readable texture with one image of an uncompressed format; nothing uploaded.
    bool Resize(int width, int height, TextureFormat format, bool hasMipMap);
    // Frees the pixels and deletes the uploaded device textures.
    void UnloadFromGfxDevice();

    // Mip levels of the pixel data (1 without mip maps) and of the device textures.
    int CountDataMipmaps() const;
    int CountMipmaps() const;
    // A view of level mipLevel of image frame. False without pixels, for compressed formats and for
    // a frame or level out of range.
    bool GetWritableImage(ImageView& image, int frame = 0, int mipLevel = 0);
    // Every level after the first from the one before it (bilinear), for every image. Nothing without
    // pixels or mip maps; compressed formats are refused with an error.
    void RebuildMipMap();

    TextureFormat GetTextureFormat() const { return m_TextureFormat; }
    int GetImageCount() const { return m_ImageCount; }
    // Bytes of one image with its mip chain.
    int GetCompleteImageSize() const { return m_CompleteImageSize; }
    // The first byte of image frame; null without pixels or for a frame out of range.
    uint8_t* GetRawImageData(int frame = 0);
    const uint8_t* GetRawImageData(int frame = 0) const;
    // Bytes of all images (the padding not counted); 0 without pixels.
    int GetRawImageDataSize() const;

    TextureID GetUnscaledTextureID() const { return m_UnscaledTexID; }
    bool IsUploaded() const { return m_Uploaded; }
    bool IsUnscaledUploaded() const { return m_UnscaledUploaded; }
    bool IsPowerOfTwoTexture() const { return m_IsPowerOfTwo; }

    bool GetIsReadable() const { return m_IsReadable; }
    void SetIsReadable(bool readable) { m_IsReadable = readable; }
    bool GetIsUnreloadable() const { return m_IsUnreloadable; }
    void SetIsUnreloadable(bool unreloadable) { m_IsUnreloadable = unreloadable; }
    bool GetReadAllowed() const { return m_ReadAllowed; }
    void SetReadAllowed(bool allowed) { m_ReadAllowed = allowed; }

protected:
    // One set of images handed to the device.
    struct UploadImages
    {
        const uint8_t* data = nullptr;
        uint8_t* ownedData = nullptr; // freed after the upload (never the texture's own buffer)
        int width = 0;
        int height = 0;
        TextureFormat format = 0;
        int imageSize = 0;
        int mipCount = 1;
        // Largest levels of the texture's power-of-two size that the set leaves out.
        int leftOutLevels = 0;
    };

    // The source level, scaled (blit mode 2) or copied to the origin with the edges repeated.
    bool ExtractImageInternal(ImageView& image, bool scaleToSize, int frame) const;
    bool ExtractLevelInternal(ImageView& image, int level, bool scaleToSize, int frame) const;
    // Copies the blocks of the level that fits the destination's size into the destination of a
    // compressed padded image, zero-filling the blocks around them.
    void ExtractCompressedImage(uint8_t* destination, int width, int height, int frame) const;
    // The scaled and the padded image sets of an upload; false when they cannot be made.
    bool PrepareUploadImages(UploadImages& scaled, UploadImages& padded);

    uint8_t* GetLevelData(int frame, int mipLevel) const;
    // The readable check of the pixel operations: true with pixels, else logs why there are none.
    bool CheckPixelsReadable();
    // The level's bytes as whole 4x4 blocks for the block decoder and the block copy: the buffer
    // itself, or a zero-padded copy in scratch when the level's size is not whole blocks (ETC).
    const uint8_t* GetLevelBlocks(int frame, int mipLevel, dynamic_array<uint8_t>& scratch) const;
    // A view of a level of the buffer (no data for formats images cannot view).
    ImageView MakeLevelView(int frame, int mipLevel) const;
    // Frees the buffer; sizes and flags stay.
    void FreeImageData();
    // Deletes the uploaded device textures and forgets that they were uploaded.
    void DeleteDeviceTextures();
    // A buffer of dataSize bytes plus the format's padding; the old one is freed. False (no buffer)
    // when it cannot be allocated.
    bool AllocateImageData(int64_t dataSize);
    // Whether a stored "image data" of storedSize bytes holds every image the fields describe.
    bool IsStoredImageDataValid(int64_t storedSize) const;
    // Swaps the 16-bit words of ARGB4444 and RGB565 data and the 32-bit words of ARGBFloat data.
    void SwapImageDataBytes(int64_t size);
    // Sets m_GLWidth/m_GLHeight to the next powers of two, the texel size from them and
    // m_IsPowerOfTwo.
    void UpdateDeviceSizes();

    int64_t GetStoredDataSize() const { return int64_t(m_CompleteImageSize) * int64_t(m_ImageCount); }

    uint8_t* m_TexData = nullptr;
    int m_Width = 0;
    int m_Height = 0;
    TextureFormat m_TextureFormat = kTexFormatARGB32;
    int m_CompleteImageSize = 0;
    TextureID m_UnscaledTexID;
    int m_ImageCount = 0;
    int m_TextureDimension = kTexDimNone;
    int m_GLWidth = 0;
    int m_GLHeight = 0;
    bool m_MipMap = false;
    bool m_IsPowerOfTwo = true;
    bool m_Uploaded = false;
    bool m_UnscaledUploaded = false;
    bool m_IsReadable = true;
    bool m_ReadAllowed = true;
    bool m_IsUnreloadable = false;

private:
    template<class TransferFunction>
    void TransferImageData(TransferFunction& transfer);
};

// The level of a sourceWidth x sourceHeight image whose power-of-two size is nearest above the
// destination's: max(0, min(dw, dh)) with dw, dh the differences of the log2 of the next powers
// of two of the sides.
int MipLevelForSize(int sourceWidth, int sourceHeight, int destinationWidth, int destinationHeight);

template<class TransferFunction>
void Texture2D::Transfer(TransferFunction& transfer)
{
    const int32_t kNotEditable = 1 << 4;
    Super::Transfer(transfer);
    transfer.TransferWithTypeString(m_Width, "m_Width", "int", kNotEditable);
    transfer.TransferWithTypeString(m_Height, "m_Height", "int", kNotEditable);
    transfer.TransferWithTypeString(m_CompleteImageSize, "m_CompleteImageSize", "int", kNotEditable);
    transfer.TransferWithTypeString(m_TextureFormat, "m_TextureFormat", "int", kHiddenFieldFlag);
    transfer.Transfer(m_MipMap, "m_MipMap", kNotEditable);
    transfer.Transfer(m_IsReadable, "m_IsReadable");
    transfer.Transfer(m_ReadAllowed, "m_ReadAllowed", kNotEditable);
    transfer.Align();
    transfer.TransferWithTypeString(m_ImageCount, "m_ImageCount", "int", kNotEditable);
    transfer.TransferWithTypeString(m_TextureDimension, "m_TextureDimension", "int", kHiddenFieldFlag);
    transfer.Transfer(m_TextureSettings, "m_TextureSettings");
    transfer.TransferWithTypeString(m_LightmapFormat, "m_LightmapFormat", "int");
    TransferImageData(transfer);
}
