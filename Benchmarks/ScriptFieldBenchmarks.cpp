// Reading a script field that is an array of 10^6 floats with the streamed reader (into the
// script's existing array) against a plain copy of the same bytes: the cost of the field walk and
// the copy through a native vector, as a ratio to memcpy.

#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <cstring>
#include <vector>

#include "Benchmarks/RatioReporter.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/RegisterAllClasses.h"
#include "Runtime/Mono/MonoBehaviourSerialization.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoUtility.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Tests/Fixtures/ManagedTestRuntime.h"

namespace
{
// Sets up a managed runtime once, creates one script object and builds the serialized bytes of its
// array field, then times two ways of moving those bytes. The first benchmark runs a streamed
// reader over them into the script object; the second copies the float part into a native vector.
// Both share the fixture, which is built by whichever runs first. The main function prints the
// ratio after the run.
constexpr int kElements = 1000000;

struct ScriptFields
{
    MonoObject* object;
    MonoClass* klass;
    // Gives the script object the Transfer interface of a native type, so a reader can be passed
    // in directly.
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        TransferScriptFields(object, klass, transfer);
    }
};

// The script object (pinned) and its field's bytes: the count, then the floats.
struct Fixture
{
    // Value-initialized, so a null object marks the fixture as not yet set up.
    ScriptFields fields{};
    std::vector<uint8_t> bytes;
};

Fixture& GetFixture()
{
    static Fixture fixture;
    if (fixture.fields.object != nullptr)
        return fixture;
    RegisterAllClasses();
    Object::InitializeClassRegistry();
    GetMessageHandler().InitializeMessageIDs();
    // A writable array, because mkdtemp replaces the X characters in place.
    char pattern[] = "/tmp/korvu_script_field_bench_XXXXXX";
    std::string data = mkdtemp(pattern);
    LayOutManagedTestDataFolder(data, KORVU_BENCH_MANAGED_DIR, KORVU_BENCH_MONO_SHIM);
    MonoManager* manager = StartManagedTestRuntime(data);
    if (manager == nullptr)
        abort();
    MonoClass* klass = manager->GetScriptClass("KorvuTests.dll", "KorvuTests", "ZooBigFloatArray");
    if (klass == nullptr)
        abort();
    MonoObject* object = NewManagedObject(klass);
    // The handle isn't stored or freed, so the pin lasts for the rest of the process. The raw
    // object pointer kept in the fixture depends on that.
    MonoEntryPoints.mono_gchandle_new(object, true);
    fixture.fields = ScriptFields{object, klass};

    int32_t count = kElements;
    // 4 bytes of count and 4 for each float: 4000004 bytes in all.
    fixture.bytes.resize(4 + sizeof(float) * kElements);
    memcpy(fixture.bytes.data(), &count, 4);
    for (int i = 0; i < kElements; i++)
    {
        float value = float(i) * 0.5f;
        // Element i lies at byte 4 + 4 * i, so element 3, with the value 1.5, starts at byte 16.
        // These offsets must agree with what the reader expects.
        memcpy(fixture.bytes.data() + 4 + sizeof(float) * size_t(i), &value, sizeof(float));
    }
    return fixture;
}

void BM_ReadScriptFloatArrayField(benchmark::State& state)
{
    Fixture& fixture = GetFixture();
    for (auto _ : state)
    {
        // The stream and reader are set up anew in each iteration, so every read starts at byte 0;
        // their small cost is part of the timing.
        MemoryStreamCacher stream(fixture.bytes);
        DirectBinaryRead reader(0);
        reader.GetReader().InitRead(stream, 0, int64_t(fixture.bytes.size()));
        fixture.fields.Transfer(reader);
        benchmark::DoNotOptimize(reader.GetReader().EndRead());
    }
    state.SetBytesProcessed(state.iterations() * int64_t(fixture.bytes.size()));
}

void BM_MemcpyFloatArray(benchmark::State& state)
{
    Fixture& fixture = GetFixture();
    // Leaves out the count and is allocated before the loop, just as the script's array already
    // exists for the reader.
    std::vector<uint8_t> destination(fixture.bytes.size() - 4);
    for (auto _ : state)
    {
        memcpy(destination.data(), fixture.bytes.data() + 4, destination.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * int64_t(fixture.bytes.size()));
}
BENCHMARK(BM_ReadScriptFloatArrayField)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MemcpyFloatArray)->Unit(benchmark::kMicrosecond);
}

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatio("script float array read / memcpy", "BM_ReadScriptFloatArrayField", "BM_MemcpyFloatArray");
    return 0;
}
