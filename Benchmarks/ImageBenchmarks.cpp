// Whole-image work through the blitter kit: a 1024x1024 layout conversion (ARGB32 to RGBA32, the
// byte-moving path) and a bilinear reduction of a 1024x1024 RGBA32 image to 512x512.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>

#include "Runtime/Graphics/Image.h"

namespace
{
// Times two whole-image blits between images allocated once, outside the loop. The source is
// filled with a repeatable pseudo-random pattern, so runs work on the same pixels, and BlitImage's
// mode argument selects a plain copy with format conversion or a bilinear resize.
void FillPattern(Image& image)
{
    uint8_t* data = image.GetImageData();
    const size_t size = size_t(image.GetRowBytes()) * image.GetHeight();
    uint32_t state = 12345;
    for (size_t i = 0; i < size; i++)
    {
        state = state * 1664525u + 1013904223u;
        // Takes the top byte because the low bits of this kind of generator repeat after short
        // periods. The first state, 87628868, gives the byte 5.
        data[i] = uint8_t(state >> 24);
    }
}
} // namespace

static void BM_ConvertARGB32ToRGBA32(benchmark::State& state)
{
    Image source(1024, 1024, kTexFormatARGB32);
    Image destination(1024, 1024, kTexFormatRGBA32);
    FillPattern(source);
    for (auto _ : state)
    {
        destination.BlitImage(source, kImageBlitCopy);
        benchmark::DoNotOptimize(destination.GetImageData());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * 1024 * 1024 * 4);
}
BENCHMARK(BM_ConvertARGB32ToRGBA32)->Unit(benchmark::kMicrosecond);

static void BM_BilinearReduce1024To512(benchmark::State& state)
{
    Image source(1024, 1024, kTexFormatRGBA32);
    Image destination(512, 512, kTexFormatRGBA32);
    FillPattern(source);
    for (auto _ : state)
    {
        destination.BlitImage(source, kImageBlitBilinearScale);
        benchmark::DoNotOptimize(destination.GetImageData());
        benchmark::ClobberMemory();
    }
    // Throughput is counted in source bytes, 4 MiB per iteration, although the 512x512 result
    // holds only 1 MiB.
    state.SetBytesProcessed(int64_t(state.iterations()) * 1024 * 1024 * 4);
}
BENCHMARK(BM_BilinearReduce1024To512)->Unit(benchmark::kMicrosecond);
