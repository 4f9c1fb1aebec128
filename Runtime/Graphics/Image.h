#pragma once
// Images in memory: ImageReference describes pixels owned elsewhere (size, row bytes, format and
// data), Image owns its pixels.
//
// Rows are stored bottom row first, as textures keep them and as the graphics device reads the
// screen back (left/bottom origin). Writers of top-down file formats turn the rows around.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "Runtime/GfxDevice/GfxDeviceTypes.h"

// Bytes of one pixel of the uncompressed formats 1 to 8; 0 for every other format.
int GetBytesFromTextureFormat(TextureFormat format);

class ImageReference
{
public:
    ImageReference() = default;
    ImageReference(int width, int height, int rowBytes, TextureFormat format, uint8_t* image)
        : m_Width(width), m_Height(height), m_RowBytes(rowBytes), m_Format(format), m_Image(image)
    {
    }

    int GetWidth() const { return m_Width; }
    int GetHeight() const { return m_Height; }
    int GetRowBytes() const { return m_RowBytes; }
    TextureFormat GetFormat() const { return m_Format; }
    uint8_t* GetImageData() const { return m_Image; }
    // The first byte of a row (0 is the bottom row); the caller keeps 0 <= row < height.
    uint8_t* GetRowPtr(int row) const { return m_Image + size_t(row) * size_t(m_RowBytes); }

protected:
    int m_Width = 0;
    int m_Height = 0;
    int m_RowBytes = 0;
    TextureFormat m_Format = 0;
    uint8_t* m_Image = nullptr;
};

class Image : public ImageReference
{
public:
    Image() = default;
    // Allocates width x height pixels of the format, rows packed without padding; contents are
    // undefined. The image has no pixels (null data, size 0) when the format is not 1 to 8, a side
    // is not positive, the byte size exceeds what a 32-bit size holds, or memory runs out.
    Image(int width, int height, TextureFormat format);
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;

    bool HasPixels() const { return m_Image != nullptr; }

    // Converts RGBA32 pixels to RGB24 in place at the same size (alpha is dropped, the rows
    // become width x 3 bytes). An RGB24 image stays as it is. False, unchanged, for other formats
    // and for an image without pixels.
    bool ConvertToRGB24();

private:
    std::unique_ptr<uint8_t[]> m_Pixels;
};
