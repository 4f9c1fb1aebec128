// Pool block allocation against malloc/free: single Allocate/Deallocate pairs, and batches of
// 1000 allocations freed in reverse (the pattern of a container filled and cleared).

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "Runtime/Utilities/MemoryPool.h"

namespace
{
// Both benchmarks take their batch size from the argument, 1 or 1000, fill a vector with block
// pointers and give the blocks back from last to first. The pool and the vector are built before
// the timed loop, so an iteration measures the block traffic and not the set-up. Both sides ask
// for kBlockSize bytes, which keeps the two timings comparable.
constexpr size_t kBlockSize = 40;

void BM_MemoryPoolAllocateDeallocate(benchmark::State& state)
{
    const size_t batch = (size_t)state.range(0);
    MemoryPool pool(true, "mempoolalloc", kBlockSize, 32768);
    std::vector<void*> blocks(batch);
    for (auto _ : state)
    {
        for (size_t i = 0; i < batch; ++i)
        {
            blocks[i] = pool.Allocate(kBlockSize);
            benchmark::DoNotOptimize(blocks[i]);
        }
        // The test comes before the decrement, so the unsigned index can reach 0 and still stop: a
        // batch of 3 visits 2, 1, 0.
        for (size_t i = batch; i-- > 0;)
            pool.Deallocate(blocks[i]);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * (int64_t)batch);
}
BENCHMARK(BM_MemoryPoolAllocateDeallocate)->Arg(1)->Arg(1000);

void BM_MallocFree(benchmark::State& state)
{
    const size_t batch = (size_t)state.range(0);
    std::vector<void*> blocks(batch);
    for (auto _ : state)
    {
        for (size_t i = 0; i < batch; ++i)
        {
            blocks[i] = malloc(kBlockSize);
            benchmark::DoNotOptimize(blocks[i]);
        }
        for (size_t i = batch; i-- > 0;)
            free(blocks[i]);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * (int64_t)batch);
}
BENCHMARK(BM_MallocFree)->Arg(1)->Arg(1000);
} // namespace
