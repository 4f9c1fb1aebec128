// Instance-ID lookup over 100,000 live objects against a bare dense_hash_map find with the same
// hash over the same keys; prints the ratio of the two at the end.

#include <benchmark/benchmark.h>
#include <google/dense_hash_map>

#include <cstdio>
#include <map>
#include <random>
#include <vector>

#include "Benchmarks/RatioReporter.h"
#include "Runtime/BaseClasses/EditorExtension.h"
#include "Runtime/BaseClasses/RegisterAllClasses.h"

namespace
{
// Both benchmarks walk the same list of ten million random IDs, about 100 lookups per object, and
// differ only in how an ID becomes a pointer. The shared Fixture creates the objects, the plain
// map and the list once, outside the timed loops.
constexpr int kLiveObjects = 100000;
constexpr int kLookups = 10000000;

struct Fixture
{
    std::vector<Object*> objects;
    std::vector<InstanceID> lookups;
    google::dense_hash_map<InstanceID, Object*, InstanceIDHash> bare;

    Fixture()
    {
        RegisterAllClasses();
        Object::InitializeClassRegistry();
        // dense_hash_map needs its empty key before the first insertion. Neither reserved key may
        // be the ID of an object stored here.
        bare.set_empty_key(-1);
        bare.set_deleted_key(-2);
        for (int i = 0; i < kLiveObjects; i++)
        {
            Object* o = Object::CreateByClassID(ClassID::EditorExtension);
            objects.push_back(o);
            bare[o->GetInstanceID()] = o;
        }
        std::mt19937 random(12345);
        // Both bounds are inclusive, hence the - 1.
        std::uniform_int_distribution<int> pick(0, kLiveObjects - 1);
        lookups.reserve(kLookups);
        for (int i = 0; i < kLookups; i++)
            lookups.push_back(objects[pick(random)]->GetInstanceID());
    }
};

Fixture& GetFixture()
{
    static Fixture fixture;
    return fixture;
}

void BM_FindByInstanceID(benchmark::State& state)
{
    Fixture& f = GetFixture();
    for (auto _ : state)
    {
        // Summing the pointers uses every result, so the compiler cannot drop the lookups.
        uintptr_t sum = 0;
        for (InstanceID id : f.lookups)
            sum += reinterpret_cast<uintptr_t>(Object::FindByInstanceID(id));
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kLookups);
}
BENCHMARK(BM_FindByInstanceID)->Unit(benchmark::kMillisecond);

void BM_BareDenseHashMapFind(benchmark::State& state)
{
    Fixture& f = GetFixture();
    for (auto _ : state)
    {
        uintptr_t sum = 0;
        for (InstanceID id : f.lookups)
        {
            auto it = f.bare.find(id);
            // Every ID in the list was also inserted into the map, so the null branch is not
            // taken; it only keeps the lookup complete for a missing key.
            sum += reinterpret_cast<uintptr_t>(it != f.bare.end() ? it->second : nullptr);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kLookups);
}
BENCHMARK(BM_BareDenseHashMapFind)->Unit(benchmark::kMillisecond);

}

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // These names carry no "/real_time" suffix because the benchmarks are registered without
    // UseRealTime.
    reporter.PrintRatio("FindByInstanceID / bare dense_hash_map find", "BM_FindByInstanceID", "BM_BareDenseHashMapFind");
    benchmark::Shutdown();
    return 0;
}
