#include "Runtime/Graphics/Image.h"

#include <climits>
#include <new>

int GetBytesFromTextureFormat(TextureFormat format)
{
    switch (format)
    {
        case kTexFormatAlpha8:
            return 1;
        case kTexFormatARGB4444:
        case kTexFormatRGB565:
            return 2;
        case kTexFormatRGB24:
        case kTexFormatBGR24:
            return 3;
        case kTexFormatRGBA32:
        case kTexFormatARGB32:
            return 4;
        case kTexFormatARGBFloat:
            return 16;
        default:
            return 0;
    }
}

Image::Image(int width, int height, TextureFormat format)
{
    const int pixelBytes = GetBytesFromTextureFormat(format);
    if (pixelBytes == 0 || width <= 0 || height <= 0)
        return;
    // Row bytes and offsets are ints: the whole image must fit one.
    const int64_t rowBytes = int64_t(width) * pixelBytes;
    if (rowBytes > INT_MAX || rowBytes * height > INT_MAX)
        return;
    m_Pixels.reset(new (std::nothrow) uint8_t[size_t(rowBytes * height)]);
    if (!m_Pixels)
        return;
    m_Width = width;
    m_Height = height;
    m_RowBytes = int(rowBytes);
    m_Format = format;
    m_Image = m_Pixels.get();
}

bool Image::ConvertToRGB24()
{
    if (m_Image == nullptr)
        return false;
    if (m_Format == kTexFormatRGB24)
        return true;
    if (m_Format != kTexFormatRGBA32)
        return false;
    // The rows are packed, so the image is one run of pixels. Each target byte lies at or before
    // its source byte: a forward pass never overwrites a pixel it has not read yet.
    const size_t count = size_t(m_Width) * size_t(m_Height);
    const uint8_t* source = m_Image;
    uint8_t* target = m_Image;
    for (size_t i = 0; i < count; i++, source += 4, target += 3)
    {
        target[0] = source[0];
        target[1] = source[1];
        target[2] = source[2];
    }
    m_Format = kTexFormatRGB24;
    m_RowBytes = m_Width * 3;
    return true;
}
