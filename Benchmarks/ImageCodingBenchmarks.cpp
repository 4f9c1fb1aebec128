// PNG encoding and JPEG decoding of a 1024 x 768 image, each against the plain library driven with
// the same settings; the ratios are printed after the run.

#include <benchmark/benchmark.h>

#include <cstdio>

#include <jpeglib.h>
#include <png.h>

#include <csetjmp>
#include <cstdlib>
#include <vector>

#include "Benchmarks/RatioReporter.h"
#include "Runtime/BaseClasses/RegisterAllClasses.h"
#include "Runtime/GfxDevice/GfxNullDevice.h"
#include "Runtime/Graphics/Image.h"
#include "Runtime/Graphics/ImageDecode.h"
#include "Runtime/Graphics/ImagePNG.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Tests/Graphics/ImageCodingFixtures.h"

namespace
{
// Each codec is timed twice, through the engine and through the bare library, and main divides the
// two real times. MakePixels feeds both PNG benchmarks, while the JPEG pair shares the one file
// that JPEGFile builds. A change to the picture size, codec settings or row order has to reach
// both sides of a pair, or its ratio no longer compares equal work.
constexpr int kWidth = 1024;
constexpr int kHeight = 768;

// A photograph-like picture: smooth gradients with some texture, so that both codecs do real work.
std::vector<uint8_t> MakePixels(int channels)
{
    std::vector<uint8_t> pixels(size_t(kWidth) * kHeight * channels);
    // The fixed seed makes every call with the same channel count return identical bytes, so both
    // PNG benchmarks compress the same picture.
    uint32_t noise = 12345;
    for (int y = 0; y < kHeight; y++)
        for (int x = 0; x < kWidth; x++)
        {
            // Unsigned arithmetic wraps modulo 2^32. The upper bits of such a generator vary best,
            // which is why the shifts below take those.
            noise = noise * 1664525u + 1013904223u;
            uint8_t* p = &pixels[(size_t(y) * kWidth + x) * channels];
            // The noise adds 0 to 7 here and 0 to 3 to green. The casts wrap: at x = 1023 the sum
            // 255 + 7 = 262 is stored as 6. Blue cannot wrap, since (1023 + 767) / 7 is 255.
            p[0] = uint8_t(x / 4 + (noise >> 29));
            p[1] = uint8_t(y / 3 + (noise >> 30));
            p[2] = uint8_t((x + y) / 7);
            // x ^ y is at most 1023, so alpha stays between 255 - 127 = 128 and 255.
            if (channels == 4)
                p[3] = uint8_t(255 - (x ^ y) / 8);
        }
    return pixels;
}

void Append(png_structp png, png_bytep data, png_size_t length)
{
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}
// A vector has nothing to flush, but the callback is still needed: given null, libpng may fall
// back to its own flush, which treats the io pointer as a FILE.
void Flush(png_structp) {}

// libpng with the encoder's settings: zlib level 1, RGBA, default filters, rows from memory.
void PlainPNGEncode(const std::vector<uint8_t>& rgba, std::vector<uint8_t>& out)
{
    // clear keeps the capacity, so when the caller passes the same vector again, the reserve does
    // nothing and the output rarely has to grow.
    out.clear();
    out.reserve(4096);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    std::vector<png_bytep> rows(kHeight);
    // The row pointers run backwards, so the last row in memory is written first: i = 0 points at
    // row 767. This flips the picture without copying pixels.
    for (int i = 0; i < kHeight; i++)
        rows[i] = const_cast<png_bytep>(&rgba[size_t(kHeight - 1 - i) * kWidth * 4]);
    // With no error handlers passed above, a libpng error jumps back here with a nonzero value and
    // goes straight to the clean-up. rows is built before this point, so the jump does not skip
    // its destructor.
    if (setjmp(png_jmpbuf(png)) == 0)
    {
        png_set_write_fn(png, &out, &Append, &Flush);
        png_set_compression_level(png, 1);
        png_set_IHDR(png, info, kWidth, kHeight, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                     PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        png_write_image(png, rows.data());
        png_write_end(png, info);
    }
    png_destroy_write_struct(&png, &info);
}

void BM_EncodeImageToPNG(benchmark::State& state)
{
    const std::vector<uint8_t> rgba = MakePixels(4);
    ImageView image(kWidth, kHeight, kWidth * 4, kTexFormatRGBA32, const_cast<uint8_t*>(rgba.data()));
    std::vector<uint8_t> out;
    for (auto _ : state)
    {
        EncodeImageToPNG(image, out);
        benchmark::DoNotOptimize(out.data());
    }
    // Size of the last file written; comparing it with the other PNG benchmark shows whether both
    // compressed equally well.
    state.counters["bytes"] = double(out.size());
}
// UseRealTime also appends "/real_time" to the reported name, and main looks the results up under
// that full name.
BENCHMARK(BM_EncodeImageToPNG)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PlainLibpngEncode(benchmark::State& state)
{
    const std::vector<uint8_t> rgba = MakePixels(4);
    std::vector<uint8_t> out;
    for (auto _ : state)
    {
        PlainPNGEncode(rgba, out);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["bytes"] = double(out.size());
}
BENCHMARK(BM_PlainLibpngEncode)->Unit(benchmark::kMillisecond)->UseRealTime();

const std::vector<uint8_t>& JPEGFile()
{
    // Built on the first call, which both JPEG benchmarks make before their timed loops, so
    // creating the file is never measured.
    static const std::vector<uint8_t> file = WriteJPEGFixture(kWidth, kHeight, 3, MakePixels(3), false, 90);
    return file;
}

// The decoder alone, into a texture of the image's shape (LoadImage adds the upload, which for this
// non-power-of-two size scales and pads the pixels).
void BM_DecodeJPEG(benchmark::State& state)
{
    // The library may call this function several times while it settles on an iteration count, but
    // registration is done once per process.
    static bool registered = false;
    if (!registered)
    {
        RegisterAllClasses();
        Object::InitializeClassRegistry();
        registered = true;
    }
    NullGfxDevice device;
    SetGfxDevice(&device);
    Texture2D* texture = static_cast<Texture2D*>(Object::CreateByClassID(ClassID::Texture2D));
    texture->InitTexture(kWidth, kHeight, kTexFormatRGB24, 0, 1);
    const std::vector<uint8_t>& file = JPEGFile();
    for (auto _ : state)
    {
        // Reset for each decode, because the previous buffer has been freed. If it is still null
        // afterwards, free does nothing.
        uint8_t* buffer = nullptr;
        benchmark::DoNotOptimize(DecodeJPEG(*texture, file.data(), file.size(), false, &buffer));
        free(buffer);
    }
    // The texture goes while the device is still set, and the device pointer is cleared before the
    // local device goes out of scope.
    Object::DeleteObject(texture);
    SetGfxDevice(nullptr);
}
BENCHMARK(BM_DecodeJPEG)->Unit(benchmark::kMillisecond)->UseRealTime();

// libjpeg-turbo reading the same file from memory into an RGB buffer of the same size.
void BM_PlainLibjpegDecode(benchmark::State& state)
{
    const std::vector<uint8_t>& file = JPEGFile();
    std::vector<uint8_t> pixels(size_t(kWidth) * kHeight * 3);
    for (auto _ : state)
    {
        jpeg_decompress_struct cinfo;
        jpeg_error_mgr errors;
        // The error manager must be in place before jpeg_create_decompress, which can already
        // report errors. The standard one ends the process on a fatal error.
        cinfo.err = jpeg_std_error(&errors);
        jpeg_create_decompress(&cinfo);
        jpeg_mem_src(&cinfo, file.data(), file.size());
        jpeg_read_header(&cinfo, TRUE);
        jpeg_start_decompress(&cinfo);
        while (cinfo.output_scanline < cinfo.output_height)
        {
            // Rows are stored bottom-up: scanline 0 goes to row 767. The pointer must be worked
            // out before each read, since jpeg_read_scanlines advances output_scanline.
            JSAMPROW row = &pixels[size_t(kHeight - 1 - cinfo.output_scanline) * kWidth * 3];
            jpeg_read_scanlines(&cinfo, &row, 1);
        }
        jpeg_finish_decompress(&cinfo);
        jpeg_destroy_decompress(&cinfo);
        benchmark::DoNotOptimize(pixels.data());
    }
}
BENCHMARK(BM_PlainLibjpegDecode)->Unit(benchmark::kMillisecond)->UseRealTime();
}

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatio("PNG encoding / plain libpng", "BM_EncodeImageToPNG/real_time", "BM_PlainLibpngEncode/real_time");
    reporter.PrintRatio("JPEG decoding / plain libjpeg-turbo", "BM_DecodeJPEG/real_time", "BM_PlainLibjpegDecode/real_time");
    benchmark::Shutdown();
    return 0;
}
