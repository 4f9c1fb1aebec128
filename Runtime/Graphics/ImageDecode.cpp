/*
 * Turns JPEG or PNG bytes in memory into the pixels of a Texture2D. LoadImage tries the JPEG
 * decoder, then the PNG decoder, and falls back to a small built-in picture when both fail. Each
 * decoder reads the header first, has PrepareDestination shape the texture, then writes rows
 * bottom-up into level 0 or, for compression, into a temporary buffer with four bytes per pixel.
 * LoadImage owns that buffer throughout: it builds the mip chain there, compresses each level into
 * the texture and frees it.
 */
#include "Runtime/Graphics/ImageDecode.h"

// jpeglib.h needs FILE and size_t declared first.
#include <cstdio>

#include <jpeglib.h>
#include <jerror.h>
#include <png.h>

#include <algorithm>
#include <climits>
#include <csetjmp>
#include <cstdlib>
#include <cstring>

#include "Runtime/Graphics/BlockCompression.h"
#include "Runtime/Graphics/Image.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/Word.h"

// The decoders below call setjmp: the library's fatal errors longjmp back into their frames, so
// those frames hold plain values only (no object with a destructor), and every variable changed
// after setjmp and used on the error path is volatile or lives outside the frame.

namespace
{
const char kImageDecodeLogSource[] = "Runtime/Graphics/Image";

void LogImageError(const char* message)
{
    DebugStringToFile(message, 0, kImageDecodeLogSource, __LINE__, kLogModeError);
}

// Where the decoded rows go: a view of the texture's level 0 or of the compressing buffer.
struct DecodeDestination
{
    uint8_t* data;
    int rowBytes;
    int width;
    int height;
    int bytesPerPixel;
};

// Re-initialises the texture for width x height in `target` unless it has that shape, then finds
// the destination of the rows. False (with a message) when the texture cannot take the image:
// rows are never written into a buffer of another shape.
bool PrepareDestination(Texture2D& texture, int width, int height, TextureFormat target, bool compress, uint8_t** buffer,
                        DecodeDestination& destination)
{
    // A texture that already has the right shape and pixels is not initialised again. Otherwise
    // InitTexture gives it the new shape and keeps its choice of having mipmaps or not.
    if (texture.GetDataWidth() != width || texture.GetDataHeight() != height || texture.GetTextureFormat() != target ||
        texture.GetRawImageData() == nullptr)
    {
        if (!texture.InitTexture(width, height, target, texture.HasMipMap() ? Texture2D::kMipmapMask : 0, 1))
            return false;
    }
    // Checked again because the row writers trust these sizes and this format, whatever
    // InitTexture reported.
    if (texture.GetDataWidth() != width || texture.GetDataHeight() != height || texture.GetTextureFormat() != target)
        return false;

    if (compress)
    {
        // width x height x 16 must fit 32 bits, and so must the running sum of the mip chain.
        if (int64_t(width) * int64_t(height) * 16 > INT_MAX)
        {
            LogImageError("Image is too large to compress");
            return false;
        }
        // Room for the whole RGBA32 chain, since LoadImage builds the lower levels in this same
        // buffer. With three levels, a 4 x 2 image takes 32 + 8 + 4 = 44 bytes; max keeps a side
        // at 1 once the shift would make it 0.
        int64_t size = 0;
        const int levels = texture.HasMipMap() ? CalculateMipMapCount(width, height, 1) : 1;
        for (int level = 0; level < levels; level++)
            size += int64_t(std::max(1, width >> level)) * std::max(1, height >> level) * 4;
        *buffer = static_cast<uint8_t*>(malloc(size_t(size)));
        if (*buffer == nullptr)
        {
            LogImageError("Failed to allocate memory for the decoded image");
            return false;
        }
        // Only level 0 is described here, with packed rows. The buffer now belongs to the caller,
        // who must free it even if decoding fails later.
        destination = {*buffer, width * 4, width, height, 4};
        return true;
    }
    // Without compression the rows go straight into the texture's own memory, so a decode that
    // fails halfway leaves part of the image there.
    ImageView image;
    if (!texture.GetWritableImage(image, 0, 0) || image.GetWidth() != width || image.GetHeight() != height)
        return false;
    destination = {image.GetImageData(), image.GetRowBytes(), width, height, BytesPerPixelOfFormat(target)};
    return true;
}

// --- JPEG -------------------------------------------------------------------------------------

struct JPEGErrorManager
{
    // Must stay the first member: libjpeg only knows the jpeg_error_mgr pointer, and JPEGErrorExit
    // casts it back to reach the jump buffer.
    jpeg_error_mgr manager;
    jmp_buf jump;
};

void JPEGOutputMessage(j_common_ptr cinfo)
{
    char message[JMSG_LENGTH_MAX];
    (*cinfo->err->format_message)(cinfo, message);
    DebugStringToFile(message, 0, kImageDecodeLogSource, __LINE__, kLogModeWarning);
}

// libjpeg requires this handler not to return. The message is formatted before the jump, because
// the error path destroys the decompressor that it is built from.
void JPEGErrorExit(j_common_ptr cinfo)
{
    char message[JMSG_LENGTH_MAX];
    (*cinfo->err->format_message)(cinfo, message);
    LogImageError(message);
    longjmp(reinterpret_cast<JPEGErrorManager*>(cinfo->err)->jump, 1);
}

// The manager comes first so that cinfo->src can be cast back to this type. The two spare bytes
// live here because libjpeg goes on reading them after the fill callback has returned.
struct JPEGMemorySource
{
    jpeg_source_mgr manager;
    JOCTET endOfImage[2];
};

// Nothing to set up or close: jpeg_memory_src has already pointed the source at the whole input.
void JPEGInitSource(j_decompress_ptr) {}
void JPEGTermSource(j_decompress_ptr) {}

// Called when the input runs out, which means the file is cut short, as all of it was supplied at
// the start. An end-of-image marker is fed in with a warning, so a truncated JPEG still decodes as
// far as its data goes. Returning TRUE says that data is available; FALSE would suspend the
// decoder.
boolean JPEGFillInputBuffer(j_decompress_ptr cinfo)
{
    JPEGMemorySource* source = reinterpret_cast<JPEGMemorySource*>(cinfo->src);
    WARNMS(cinfo, JWRN_JPEG_EOF);
    source->endOfImage[0] = 0xFF;
    source->endOfImage[1] = JPEG_EOI;
    source->manager.next_input_byte = source->endOfImage;
    source->manager.bytes_in_buffer = 2;
    return TRUE;
}

void JPEGSkipInputData(j_decompress_ptr cinfo, long count)
{
    if (count <= 0)
        return;
    jpeg_source_mgr* source = cinfo->src;
    // A skip may run past the end of the data, and then uses up made-up end markers two bytes at a
    // time. With count 10 and 4 bytes left, count goes 10, 6, 4, 2, and the last 2 are taken from
    // the final refill.
    while (size_t(count) > source->bytes_in_buffer)
    {
        count -= long(source->bytes_in_buffer);
        JPEGFillInputBuffer(cinfo);
    }
    source->next_input_byte += count;
    source->bytes_in_buffer -= size_t(count);
}

// Everything libjpeg can longjmp out of happens in this frame.
bool DecodeJPEGGuarded(Texture2D& texture, const uint8_t* data, size_t size, bool compress, uint8_t** buffer)
{
    jpeg_decompress_struct cinfo;
    JPEGErrorManager errors;
    cinfo.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = &JPEGErrorExit;
    errors.manager.output_message = &JPEGOutputMessage;
    // Set before jpeg_create_decompress, which can already raise an error. Destroying the
    // decompressor releases its memory pools, including the source; the pixel buffer is left for
    // LoadImage to free.
    if (setjmp(errors.jump))
    {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    // Progressive files keep every coefficient in memory; a hostile header must not reserve more.
    cinfo.mem->max_memory_to_use = 512L * 1024 * 1024;
    jpeg_memory_src(&cinfo, data, size);
    jpeg_read_header(&cinfo, TRUE);
    // Fills in the output size and component count without starting the decoder, so an unsuitable
    // image is turned away before the large allocations.
    jpeg_calc_output_dimensions(&cinfo);

    // Only colour and grey; the sizes are checked before the decoder reserves its buffers.
    const int components = cinfo.output_components;
    if ((components != 3 && components != 1) || int64_t(components) * cinfo.output_width > INT_MAX)
    {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    // Neither target needs an alpha channel from the file: JPEG output here is colour or grey.
    const TextureFormat target = compress ? kTexFormatDXT1 : kTexFormatRGB24;
    DecodeDestination destination;
    if (cinfo.output_width > unsigned(Texture2D::kMaxTextureSide) || cinfo.output_height > unsigned(Texture2D::kMaxTextureSide) ||
        !PrepareDestination(texture, int(cinfo.output_width), int(cinfo.output_height), target, compress, buffer, destination))
    {
        if (cinfo.output_width > unsigned(Texture2D::kMaxTextureSide) || cinfo.output_height > unsigned(Texture2D::kMaxTextureSide))
            LogImageError("JPEG image is larger than a texture can be");
        jpeg_destroy_decompress(&cinfo);
        return false;
    }

    jpeg_start_decompress(&cinfo);
    const int rowStride = components * int(cinfo.output_width);
    // One scratch row for grey images and four-byte destinations. It comes from the image pool, so
    // libjpeg frees it on the error path as well.
    JSAMPARRAY row = (*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE, JDIMENSION(rowStride), 1);
    const int width = std::min(int(cinfo.output_width), destination.width);
    // Colour rows that fit the destination row exactly are decoded in place.
    const bool inPlace = components == 3 && destination.bytesPerPixel == 3 && width == int(cinfo.output_width) &&
                         destination.rowBytes >= rowStride;
    // jpeg_read_scanlines advances output_scanline, which is what moves this loop on. With height
    // 4, scanline 0 goes to row 3 and scanline 3 to row 0.
    while (cinfo.output_scanline < cinfo.output_height)
    {
        const int index = int(cinfo.output_scanline);
        // The first scanline is the top row, the destination's last.
        uint8_t* out = index < destination.height ? destination.data + ptrdiff_t(destination.height - 1 - index) * destination.rowBytes
                                                  : nullptr;
        if (inPlace && out != nullptr)
        {
            JSAMPROW direct = out;
            if (jpeg_read_scanlines(&cinfo, &direct, 1) != 1)
                break;
            continue;
        }
        if (jpeg_read_scanlines(&cinfo, row, 1) != 1)
            break;
        if (out == nullptr)
            continue;
        const JSAMPLE* in = row[0];
        for (int x = 0; x < width; x++)
        {
            const JSAMPLE* pixel = in + x * components;
            // A grey sample is repeated in all three channels, so 90 becomes 90, 90, 90. The
            // compressing buffer also gets an opaque alpha.
            out[0] = pixel[0];
            out[1] = components == 3 ? pixel[1] : pixel[0];
            out[2] = components == 3 ? pixel[2] : pixel[0];
            if (destination.bytesPerPixel == 4)
                out[3] = 255;
            out += destination.bytesPerPixel;
        }
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return true;
}

// --- PNG --------------------------------------------------------------------------------------

struct PNGMemorySource
{
    const uint8_t* next;
    size_t remaining;
};

// libpng expects exactly the requested number of bytes or an error, so a short read must end in
// png_error, which does not come back here.
void PNGReadFromMemory(png_structp png, png_bytep out, png_size_t length)
{
    PNGMemorySource* source = static_cast<PNGMemorySource*>(png_get_io_ptr(png));
    const size_t count = std::min(length, source->remaining);
    memcpy(out, source->next, count);
    source->next += count;
    source->remaining -= count;
    // A short read would leave libpng working on bytes that were never in the file.
    if (count < length)
    {
        memset(out + count, 0, length - count);
        png_error(png, "PNG file is truncated");
    }
}

// libpng does not allow its error handler to return. The jump lands in the setjmp branch of
// DecodePNGGuarded.
void PNGError(png_structp png, png_const_charp message)
{
    LogImageError(message);
    png_longjmp(png, 1);
}

// Replaces libpng's default handler, so warnings are dropped and decoding goes on.
void PNGWarning(png_structp, png_const_charp) {}

// Everything libpng can longjmp out of happens in this frame.
bool DecodePNGGuarded(Texture2D& texture, const uint8_t* data, size_t size, bool compress, uint8_t** buffer)
{
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, &PNGError, &PNGWarning);
    if (png == nullptr)
        return false;
    png_infop info = png_create_info_struct(png);
    if (info == nullptr)
    {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return false;
    }
    // Volatile because it is assigned after setjmp and freed after a jump. It starts as null, so
    // an error before the allocation frees nothing.
    png_bytep* volatile rows = nullptr;
    if (setjmp(png_jmpbuf(png)))
    {
        free(rows);
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    PNGMemorySource source = {data, size};
    png_set_read_fn(png, &source, &PNGReadFromMemory);
    png_read_info(png, info);

    png_uint_32 width = 0, height = 0;
    int bitDepth = 0, colorType = 0, interlace = 0;
    // These values describe the file as stored. The transformations requested below bring the
    // different colour types and depths to four 8-bit channels.
    png_get_IHDR(png, info, &width, &height, &bitDepth, &colorType, &interlace, nullptr, nullptr);
    const bool hasTransparency = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    const bool hasAlpha = (colorType & PNG_COLOR_MASK_ALPHA) != 0 || hasTransparency;

    if (bitDepth == 16)
        png_set_strip_16(png);
    if (bitDepth < 8)
        png_set_packing(png);
    if (colorType == PNG_COLOR_TYPE_PALETTE)
        png_set_palette_to_rgb(png);
    // Scales the samples to the full range besides unpacking them: a 2-bit grey of 2 becomes 170,
    // not 2.
    if (colorType == PNG_COLOR_TYPE_GRAY && bitDepth < 8)
        png_set_expand_gray_1_2_4_to_8(png);
    if (hasTransparency)
        png_set_tRNS_to_alpha(png);
    if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA)
        png_set_gray_to_rgb(png);
    // ARGB32 wants alpha as the first byte, while the compressing buffer is RGBA32 with alpha
    // last. The filler below follows the same order for files without alpha.
    if (!compress)
        png_set_swap_alpha(png);
    if (!hasAlpha)
        png_set_filler(png, 255, compress ? PNG_FILLER_AFTER : PNG_FILLER_BEFORE);
    double fileGamma = 0.0;
    // Gamma is corrected only when the file states its own; other files keep their sample values.
    if (png_get_gAMA(png, info, &fileGamma))
        png_set_gamma(png, 2.0, fileGamma);
    png_set_interlace_handling(png);
    // Applies the requested transformations to the info structure. Without this call
    // png_get_rowbytes would still give the row size of the file, and the check below would test
    // the wrong number.
    png_read_update_info(png, info);

    const TextureFormat target = compress ? kTexFormatDXT5 : kTexFormatARGB32;
    DecodeDestination destination;
    // libpng writes whole rows of four bytes per pixel: the destination rows must hold them.
    if (width > unsigned(Texture2D::kMaxTextureSide) || height > unsigned(Texture2D::kMaxTextureSide) ||
        png_get_rowbytes(png, info) != size_t(width) * 4 ||
        !PrepareDestination(texture, int(width), int(height), target, compress, buffer, destination) ||
        destination.rowBytes < int(width) * 4)
    {
        if (width > unsigned(Texture2D::kMaxTextureSide) || height > unsigned(Texture2D::kMaxTextureSide))
            LogImageError("PNG image is larger than a texture can be");
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }

    rows = static_cast<png_bytep*>(malloc(sizeof(png_bytep) * height));
    if (rows == nullptr)
    {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    // The row pointers do the vertical flip: libpng's row 0, the top one, points at the last
    // destination row. Interlaced images are written in several passes over these same rows.
    for (png_uint_32 i = 0; i < height; i++)
        rows[i] = destination.data + ptrdiff_t(height - 1 - i) * destination.rowBytes;
    png_read_image(png, rows);
    // Reads the chunks after the pixels. An error here still takes the setjmp branch, so the
    // decode counts as failed although the rows were already written.
    png_read_end(png, nullptr);
    free(rows);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

// The 8 x 8 RGB24 image shown for data that is neither JPEG nor PNG: a red question mark on white
// once the bottom-up rows are displayed.
const char* const kFallbackRows[8] = {
    "...RR...", "...RR...", "........", "...RR...", "....RR..", ".RR..RR.", ".RR..RR.", "..RRRR..",
};

// Expects 8 x 8 x 3 = 192 bytes with packed rows. Pixel (3, 0) is 'R', so bytes 9 to 11 become
// 255, 0, 0; a dot gives 255, 255, 255.
void FillFallbackImage(uint8_t* pixels)
{
    for (int y = 0; y < 8; y++)
    {
        for (int x = 0; x < 8; x++)
        {
            uint8_t* p = pixels + (y * 8 + x) * 3;
            const bool red = kFallbackRows[y][x] == 'R';
            p[0] = 255;
            p[1] = red ? 0 : 255;
            p[2] = red ? 0 : 255;
        }
    }
}

}

// Makes libjpeg read from memory. The bytes are not copied, so they must outlive the
// decompression. The source struct sits in the permanent pool until the decompressor is destroyed;
// one already present is reused and must be a JPEGMemorySource, because the fill callback casts to
// it.
void jpeg_memory_src(jpeg_decompress_struct* cinfo, const uint8_t* data, size_t size)
{
    if (cinfo->src == nullptr)
        cinfo->src = static_cast<jpeg_source_mgr*>(
            (*cinfo->mem->alloc_small)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_PERMANENT, sizeof(JPEGMemorySource)));
    jpeg_source_mgr* source = cinfo->src;
    source->init_source = &JPEGInitSource;
    source->fill_input_buffer = &JPEGFillInputBuffer;
    source->skip_input_data = &JPEGSkipInputData;
    source->resync_to_restart = &jpeg_resync_to_restart;
    source->term_source = &JPEGTermSource;
    source->next_input_byte = data;
    source->bytes_in_buffer = size;
}

bool DecodeJPEG(Texture2D& texture, const uint8_t* data, size_t size, bool compress, uint8_t** buffer)
{
    *buffer = nullptr;
    // Checks the start-of-image marker up front, so PNG data is passed on without libjpeg logging
    // an error for it.
    if (data == nullptr || size < 2 || data[0] != 0xFF || data[1] != 0xD8)
        return false;
    return DecodeJPEGGuarded(texture, data, size, compress, buffer);
}

bool DecodePNG(Texture2D& texture, const uint8_t* data, size_t size, bool compress, uint8_t** buffer)
{
    *buffer = nullptr;
    // The size test comes first because png_sig_cmp reads 8 bytes.
    if (data == nullptr || size < 8 || png_sig_cmp(data, 0, 8) != 0)
        return false;
    return DecodePNGGuarded(texture, data, size, compress, buffer);
}

bool Texture2D::LoadImage(const uint8_t* data, size_t size, int compressMode)
{
    // Without S3TC support the image stays uncompressed. Otherwise a mode other than 0 compresses,
    // and 2 also sets the last argument of CompressImageDXT.
    if (!gGraphicsCaps.hasS3TCCompression)
        compressMode = 0;
    const bool compress = compressMode != 0;

    uint8_t* buffer = nullptr;
    bool decoded = DecodeJPEG(*this, data, size, compress, &buffer);
    if (!decoded)
    {
        // A JPEG that failed after PrepareDestination may have left a buffer. It has to go now,
        // since DecodePNG resets the pointer to null first.
        free(buffer);
        decoded = DecodePNG(*this, data, size, compress, &buffer);
    }
    if (!decoded)
    {
        free(buffer);
        buffer = nullptr;
        DebugStringToFile("Image data could not be decoded as PNG or JPEG", 0, kImageDecodeLogSource, __LINE__, kLogModeError, GetInstanceID());
        if (InitTexture(8, 8, kTexFormatRGB24, 0, 1))
            FillFallbackImage(m_TexData);
    }

    // Read after decoding, because the decoders or the fallback may have changed the texture's
    // format.
    const bool compressed = IsDXTTextureFormat(m_TextureFormat);
    if (decoded && compressed && buffer != nullptr)
    {
        const int levels = CountDataMipmaps();
        // The levels are reduced from the uncompressed pixels and compressed afterwards, because
        // GenerateMipMaps refuses block formats. In the buffer, level 1 of an 8 x 8 image starts
        // at byte 8 x 8 x 4 = 256.
        if (levels > 1)
            GenerateMipMaps(buffer, m_Width, m_Height, 1, 4, kTexFormatRGBA32);
        for (int level = 0; level < levels; level++)
        {
            const int width = std::max(1, m_Width >> level);
            const int height = std::max(1, m_Height >> level);
            CompressImageDXT(width, height, buffer + CalculateMipMapOffset(m_Width, m_Height, kTexFormatRGBA32, level),
                             m_TexData + CalculateMipMapOffset(m_Width, m_Height, m_TextureFormat, level), m_TextureFormat == kTexFormatDXT5,
                             compressMode == 2);
        }
    }
    free(buffer);

    // The compressed levels were filled above, while an uncompressed texture has only its level 0
    // written so far.
    if (compressed)
        ApplyWithoutMipmaps();
    else if (m_TexData != nullptr)
        ApplyWithMipmaps();
    // False also when the fallback picture is shown, so the caller can tell it from a decoded
    // image.
    return decoded;
}
