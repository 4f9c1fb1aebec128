/*
 * Turns an image into PNG bytes in memory and, on request, writes those bytes to a file. The image
 * is first blitted into a temporary RGB or RGBA copy; libpng then compresses that copy and passes
 * its output piece by piece to a callback that appends to the caller's vector. An error inside
 * libpng jumps back into the writing function, which frees what it holds and reports failure.
 */
#include "Runtime/Graphics/ImagePNG.h"

#include <png.h>

#include <csetjmp>

#include "PlatformDependent/Linux/FileUtilities.h"
#include "Runtime/Graphics/Image.h"

namespace
{
void AppendToVector(png_structp png, png_bytep data, png_size_t length)
{
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

void FlushNothing(png_structp) {}

// libpng's fatal errors longjmp back here: the frame holds plain values only, and the row pointers
// come from malloc so that the error path can free them.
bool WritePNG(const ImageView& converted, int channels, std::vector<uint8_t>* out)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (png == nullptr)
        return false;
    png_infop info = png_create_info_struct(png);
    if (info == nullptr)
    {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    const int height = converted.GetHeight();
    // The pointer itself is volatile so that its value is still defined after a longjmp back into
    // this frame.
    png_bytep* volatile rows = static_cast<png_bytep*>(malloc(sizeof(png_bytep) * size_t(height)));
    if (rows == nullptr)
    {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    // Armed once everything that the error path frees exists, and before the calls below, which
    // report their failures by jumping here.
    if (setjmp(png_jmpbuf(png)))
    {
        free(rows);
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, out, &AppendToVector, &FlushNothing);
    png_set_compression_level(png, 1);
    png_set_IHDR(png, info, png_uint_32(converted.GetWidth()), png_uint_32(height), 8,
                 channels == 3 ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // The image's last row is the picture's top row, which PNG stores first.
    for (int i = 0; i < height; i++)
        rows[i] = converted.GetRowPtr(height - 1 - i);
    png_write_image(png, rows);
    png_write_end(png, info);
    free(rows);
    png_destroy_write_struct(&png, &info);
    return true;
}
}

bool EncodeImageToPNG(const ImageView& image, std::vector<uint8_t>& out)
{
    out.clear();
    if (!image.HasData())
        return false;
    const TextureFormat format = image.GetFormat();
    const int channels = (format == kTexFormatRGB24 || format == kTexFormatRGB565) ? 3 : 4;
    Image converted(image.GetWidth(), image.GetHeight(), channels == 3 ? kTexFormatRGB24 : kTexFormatRGBA32);
    // Without pixel memory for the copy there is nothing to blit into.
    if (!converted.HasPixels())
        return false;
    converted.BlitImage(image, kImageBlitCopy);

    out.reserve(4096);
    // A failure halfway leaves the bytes written so far in out, so they are dropped here.
    if (!WritePNG(converted, channels, &out))
        out.clear();
    return !out.empty();
}

bool EncodeImageToPNGFile(const ImageView& image, const std::string& path)
{
    std::vector<uint8_t> bytes;
    return EncodeImageToPNG(image, bytes) && WriteBytesToFile(bytes.data(), int64_t(bytes.size()), path);
}
