// The stripifier on grids of 1,000 to 100,000 triangles: time, and the peak heap bytes per
// triangle while it runs ("peak_bytes_per_triangle" stays flat when memory grows linearly).
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include "Runtime/Filters/Mesh/TriangleStrips.h"

namespace
{
// The counters move only while gTracking is set, which BM_StripifyGrid does just around the call
// it measures.
std::atomic<bool> gTracking{false};
std::atomic<long> gCurrentBytes{0};
std::atomic<long> gPeakBytes{0};
// Each block starts with its size; the header keeps the block 16-byte aligned.
constexpr size_t kHeader = 16;

// A request for 100 bytes takes 116 from malloc, writes 100 at the start and returns the address
// 16 bytes in. TrackedFree steps back the same 16 bytes to find the size and the real block.
void* TrackedAllocate(size_t size)
{
    char* block = static_cast<char*>(std::malloc(size + kHeader));
    if (block == nullptr)
        throw std::bad_alloc();
    *reinterpret_cast<size_t*>(block) = size;
    if (gTracking.load(std::memory_order_relaxed))
    {
        // fetch_add returns the value before the addition, so size is added once more to get the
        // new total.
        const long now = gCurrentBytes.fetch_add(long(size)) + long(size);
        long peak = gPeakBytes.load();
        // A failed exchange reloads peak, so the loop ends once this total is stored or another
        // thread has stored one at least as high.
        while (now > peak && !gPeakBytes.compare_exchange_weak(peak, now))
        {
        }
    }
    return block + kHeader;
}

void TrackedFree(void* p)
{
    if (p == nullptr)
        return;
    char* block = static_cast<char*>(p) - kHeader;
    if (gTracking.load(std::memory_order_relaxed))
        gCurrentBytes.fetch_sub(long(*reinterpret_cast<size_t*>(block)));
    std::free(block);
}

// w x h quads, two triangles each.
std::vector<int32_t> Grid(int w, int h)
{
    std::vector<int32_t> list;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
        {
            // Vertices are numbered row by row, w + 1 to a row. With w = 2, the quad at x = 1, y =
            // 0 has a = 1, b = 2, c = 4, d = 5 and gives triangles 1 2 4 and 4 2 5, both wound the
            // same way.
            const int32_t a = y * (w + 1) + x, b = a + 1, c = a + w + 1, d = c + 1;
            list.insert(list.end(), {a, b, c, c, b, d});
        }
    return list;
}
} // namespace

// Replacing the global operators counts what the stripifier's containers allocate. New and both
// deletes must be replaced together, because the pointer handed out is not the one malloc
// returned.
void* operator new(std::size_t size)
{
    return TrackedAllocate(size);
}
void operator delete(void* p) noexcept
{
    TrackedFree(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    TrackedFree(p);
}

static void BM_StripifyGrid(benchmark::State& state)
{
    const int side = int(state.range(0));
    const std::vector<int32_t> list = Grid(side, side);
    std::vector<int32_t> strip;
    long peak = 0;
    for (auto _ : state)
    {
        // Reset before tracking starts, so each iteration measures its own peak; the largest one
        // is reported.
        gCurrentBytes = 0;
        gPeakBytes = 0;
        gTracking = true;
        const bool ok = StripifyIndices(list.data(), list.size(), strip);
        gTracking = false;
        peak = std::max(peak, gPeakBytes.load());
        if (!ok)
            state.SkipWithError("stripifying failed");
    }
    const double triangles = double(list.size() / 3);
    state.counters["triangles"] = triangles;
    state.counters["peak_bytes_per_triangle"] = double(peak) / triangles;
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(triangles));
}
// 2 x 22^2 ~ 1,000, 2 x 71^2 ~ 10,000 and 2 x 224^2 ~ 100,000 triangles.
BENCHMARK(BM_StripifyGrid)->Arg(22)->Arg(71)->Arg(224)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
