// DXT1 and DXT5 encoding of a 1024x1024 RGBA32 image, and decoding of DXT1, DXT5 and ETC1 images of
// the same size.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "Runtime/Graphics/BlockCompression.h"

namespace
{
// Times the DXT encoder and the block decoder on one square image. SourceImage builds the pixels
// on its first call and keeps them, so the DXT cases all work from the same data. Each benchmark
// takes its format from the argument and sizes its buffers before the timed loop; the decoding one
// also prepares its compressed input there.
constexpr int kSide = 1024;
// A block covers 4x4 pixels, so the image has 256 * 256 = 65536 blocks: 512 KiB at 8 bytes each, 1
// MiB at 16.
constexpr size_t kBlocks = static_cast<size_t>(kSide / 4) * (kSide / 4);

// Smooth gradients with some texture-like detail, so the encoder does real work.
const std::vector<uint8_t>& SourceImage()
{
    static const std::vector<uint8_t> image = [] {
        std::vector<uint8_t> pixels(static_cast<size_t>(kSide) * kSide * 4);
        // The fixed seed gives the same image on each run, which keeps timings comparable.
        uint32_t noise = 12345;
        for (int y = 0; y < kSide; y++)
            for (int x = 0; x < kSide; x++)
            {
                noise = noise * 1664525u + 1013904223u;
                uint8_t* p = &pixels[(static_cast<size_t>(y) * kSide + x) * 4];
                // The noise adds 0 to 15. Near the right edge the sum passes 255 and wraps in the
                // cast: 255 + 15 = 270 is stored as 14.
                p[0] = static_cast<uint8_t>(x / 4 + (noise >> 28));
                p[1] = static_cast<uint8_t>(y / 4 + (noise >> 29));
                p[2] = static_cast<uint8_t>((x ^ y) & 255);
                // Alpha falls from 255 in the top rows to 0 in the last four, so DXT5 has a
                // varying alpha channel to encode.
                p[3] = static_cast<uint8_t>(255 - y / 4);
            }
        return pixels;
    }();
    return image;
}

void BM_CompressDXT(benchmark::State& state)
{
    const bool dxt5 = state.range(0) != 0;
    std::vector<uint8_t> compressed(kBlocks * (dxt5 ? 16 : 8));
    for (auto _ : state)
    {
        CompressImageDXT(kSide, kSide, SourceImage().data(), compressed.data(), dxt5, false);
        benchmark::DoNotOptimize(compressed.data());
        benchmark::ClobberMemory();
    }
    state.SetLabel(dxt5 ? "DXT5" : "DXT1");
    state.SetItemsProcessed(state.iterations() * kSide * kSide);
}
BENCHMARK(BM_CompressDXT)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_Decompress(benchmark::State& state)
{
    const TextureFormat format = static_cast<TextureFormat>(state.range(0));
    const size_t blockBytes = format == kTexFormatDXT5 ? 16 : 8;
    std::vector<uint8_t> compressed(kBlocks * blockBytes);
    if (format == kTexFormatETC_RGB4)
    {
        // Arbitrary bits are valid ETC1 blocks.
        uint32_t noise = 777;
        for (uint8_t& b : compressed)
        {
            noise = noise * 1664525u + 1013904223u;
            // Takes the top byte, because the low bits of such a generator repeat after short
            // periods.
            b = static_cast<uint8_t>(noise >> 24);
        }
    }
    else
        CompressImageDXT(kSide, kSide, SourceImage().data(), compressed.data(), format == kTexFormatDXT5, false);
    std::vector<uint8_t> pixels(static_cast<size_t>(kSide) * kSide * 4);
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(
            DecompressBlockFormatImage(format, kSide, kSide, compressed.data(), kSide, kSide, pixels.data()));
        benchmark::ClobberMemory();
    }
    state.SetLabel(format == kTexFormatDXT1 ? "DXT1" : format == kTexFormatDXT5 ? "DXT5" : "ETC1");
    state.SetItemsProcessed(state.iterations() * kSide * kSide);
}
BENCHMARK(BM_Decompress)
    ->Arg(kTexFormatDXT1)
    ->Arg(kTexFormatDXT5)
    ->Arg(kTexFormatETC_RGB4)
    ->Unit(benchmark::kMillisecond);
} // namespace
