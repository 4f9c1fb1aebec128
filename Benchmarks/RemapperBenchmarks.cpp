// Remapper: handing out IDs for the objects of a file (the pool-backed map inserts of a level
// load), asking again for known objects (references resolved while reading) and the reverse
// lookup, for files of 1000 and 100000 objects.

#include <benchmark/benchmark.h>

#include <vector>

#include "Runtime/Serialize/Remapper.h"

namespace
{
// Three benchmarks drive a Remapper local to each run. The first fills file 3 and removes it again
// in every iteration, so its inserts start from an emptied file. The other two fill the map before
// timing starts and then do one lookup per iteration, cycling through the known entries. The
// argument sets the number of objects per file.
void BM_RemapperCreateAndRemoveFile(benchmark::State& state)
{
    const int objects = int(state.range(0));
    Remapper remapper;
    std::vector<InstanceID> removed;
    removed.reserve(size_t(objects));
    for (auto _ : state)
    {
        for (int path = 1; path <= objects; path++)
            benchmark::DoNotOptimize(remapper.GetOrCreateInstanceID(SerializedObjectIdentifier(3, path)));
        removed.clear();
        remapper.RemoveFile(3, removed);
    }
    state.SetItemsProcessed(state.iterations() * objects);
}
BENCHMARK(BM_RemapperCreateAndRemoveFile)->Arg(1000)->Arg(100000);

void BM_RemapperKnownIdentifier(benchmark::State& state)
{
    const int objects = int(state.range(0));
    // Four files are filled but only file 2 is asked for, so the map holds 4000 or 400000 entries
    // during the lookups.
    Remapper remapper;
    for (int file = 0; file < 4; file++)
        for (int path = 1; path <= objects; path++)
            remapper.GetOrCreateInstanceID(SerializedObjectIdentifier(file, path));
    int path = 1;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(remapper.GetOrCreateInstanceID(SerializedObjectIdentifier(2, path)));
        // Wraps from the last path to 1, so the loop never asks for an identifier that would have
        // to be inserted.
        path = path == objects ? 1 : path + 1;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RemapperKnownIdentifier)->Arg(1000)->Arg(100000);

void BM_RemapperInstanceIDToIdentifier(benchmark::State& state)
{
    const int objects = int(state.range(0));
    Remapper remapper;
    for (int path = 1; path <= objects; path++)
        remapper.GetOrCreateInstanceID(SerializedObjectIdentifier(1, path));
    // The walk relies on a fresh Remapper handing out the even IDs from 2 upwards: 1000 objects
    // take it through 2, 4, ... 2000 and back to 2.
    InstanceID id = 2;
    SerializedObjectIdentifier identifier;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(remapper.InstanceIDToSerializedObjectIdentifier(id, identifier));
        id = id == 2 * objects ? 2 : id + 2;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RemapperInstanceIDToIdentifier)->Arg(1000)->Arg(100000);
}
