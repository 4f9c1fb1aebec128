#include "Runtime/Graphics/ImagePNG.h"

#include <png.h>

#include <cstring>
#include <new>

#include "Runtime/Graphics/Image.h"

bool EncodeImagePNG(const ImageView& image, std::vector<uint8_t>& out)
{
    out.clear();
    const TextureFormat format = image.GetFormat();
    if (image.GetImageData() == nullptr || image.GetWidth() <= 0 || image.GetHeight() <= 0 ||
        (format != kTexFormatRGB24 && format != kTexFormatRGBA32))
        return false;
    const int channels = format == kTexFormatRGB24 ? 3 : 4;
    // libpng reads the pixels through the row stride; a view with shorter rows would be overrun.
    if (image.GetRowBytes() < image.GetWidth() * channels)
        return false;

    png_image png;
    std::memset(&png, 0, sizeof(png));
    png.version = PNG_IMAGE_VERSION;
    png.width = png_uint_32(image.GetWidth());
    png.height = png_uint_32(image.GetHeight());
    png.format = format == kTexFormatRGB24 ? PNG_FORMAT_RGB : PNG_FORMAT_RGBA;

    // A negative stride tells libpng that the first row in memory is the bottom row of the picture.
    const png_int_32 stride = -png_int_32(image.GetRowBytes());
    // The stream never exceeds this bound, so one pass writes it.
    png_alloc_size_t size = PNG_IMAGE_PNG_SIZE_MAX(png);
    try
    {
        out.resize(size);
    }
    catch (const std::bad_alloc&)
    {
        return false;
    }
    const bool ok = png_image_write_to_memory(&png, out.data(), &size, 0, image.GetImageData(), stride, nullptr) != 0;
    png_image_free(&png);
    if (!ok)
    {
        out.clear();
        return false;
    }
    out.resize(size);
    return true;
}
