// Reading 100,000 small objects with the streamed reader against the checked reader on the same
// bytes, and a bulk float-array read through DirectBinaryRead against memcpy of the same size;
// prints both ratios at the end.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "Benchmarks/RatioReporter.h"
#include "Runtime/Serialize/CacheWrap.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"

namespace
{
// The fixture serializes small records and one large float array into memory once, and the
// benchmarks read those bytes back. The streamed reader takes the fields in the order they were
// written, while the checked reader is also given the type tree generated from a prototype record.
// Both record benchmarks walk the same byte ranges, so their times differ by the reader alone. The
// float benchmarks share a second buffer, read once through the reader and once by memcpy.
constexpr int kObjects = 100000;
// 4194304 floats, or 16 MiB. Each index is below 2^24, so float(i) in the fixture is exact.
constexpr size_t kFloats = 4 * 1024 * 1024;

struct SmallRecord
{
    int32_t id = 0;
    float weight = 0;
    float speed = 0;
    std::string name;
    std::vector<Vector3f> points;
    int32_t flags = 0;

    static const char* GetTypeString() { return "SmallRecord"; }
    // One function serves the writer, the tree generator and both readers, so the order of these
    // calls is the byte layout. A field added or moved here changes the written data, the tree and
    // the reads together.
    template<class T>
    void Transfer(T& transfer)
    {
        transfer.Transfer(id, "m_ID");
        transfer.Transfer(weight, "m_Weight");
        transfer.Transfer(speed, "m_Speed");
        transfer.Transfer(name, "m_Name");
        transfer.Transfer(points, "m_Points");
        transfer.Transfer(flags, "m_Flags");
    }
};

struct FloatArray
{
    std::vector<float> values;
    template<class T>
    void Transfer(T& transfer) { transfer.Transfer(values, "m_Values"); }
};

// The objects' bytes one after the other, with each object's range, and the stored tree.
struct Fixture
{
    std::vector<uint8_t> bytes;
    // Start and length of each record in bytes. They are recorded while writing, not computed,
    // because the names run from 8 to 12 characters and a record's size depends on its content.
    std::vector<std::pair<int64_t, int64_t>> ranges;
    TypeTree tree;
    std::vector<uint8_t> floatBytes;

    Fixture()
    {
        MemoryStreamCacher stream(bytes);
        // One writer runs through all records, so their positions continue from one to the next.
        DirectBinaryWrite writer(0);
        writer.GetWriter().Init(stream);
        for (int i = 0; i < kObjects; i++)
        {
            SmallRecord record;
            record.id = i;
            record.weight = float(i) * 0.5f;
            record.speed = 3.0f;
            record.name = "object_" + std::to_string(i);
            record.points = {Vector3f(1, 2, 3), Vector3f(float(i), 0, 1), Vector3f(-1, -2, -3)};
            record.flags = i & 7;
            // The position before and after the transfer gives the range: a record written from
            // 100 to 180 is stored as {100, 80}.
            int64_t start = writer.GetWriter().GetPosition();
            record.Transfer(writer);
            ranges.push_back({start, writer.GetWriter().GetPosition() - start});
        }
        // Writing must be completed before the bytes are used; the benchmarks open their own
        // streams over the same vector later.
        writer.GetWriter().CompleteWriting();
        // A default record is enough, as the tree describes the type and not the values. It goes
        // through the same root call and name that the checked reader uses.
        SmallRecord prototype;
        TypeTreeGenerator generator(tree, 0, &prototype, sizeof(prototype));
        TransferObjectRoot(prototype, "SmallRecord", generator);

        FloatArray array;
        array.values.resize(kFloats);
        for (size_t i = 0; i < kFloats; i++)
            array.values[i] = float(i);
        MemoryStreamCacher floatStream(floatBytes);
        DirectBinaryWrite floatWriter(0);
        floatWriter.GetWriter().Init(floatStream);
        // Transferred directly, without a root, and read back the same way. The buffer holds the
        // element count first, then the floats.
        array.Transfer(floatWriter);
        floatWriter.GetWriter().CompleteWriting();
    }
};

Fixture& GetFixture()
{
    // Built on the first call, which the benchmarks make before their timed loops, and then shared
    // by all of them.
    static Fixture fixture;
    return fixture;
}

void BM_StreamedReadObjects(benchmark::State& state)
{
    Fixture& f = GetFixture();
    MemoryStreamCacher stream(f.bytes);
    for (auto _ : state)
    {
        int64_t sum = 0;
        for (const auto& range : f.ranges)
        {
            // A new record for each object, so both record benchmarks pay alike for building the
            // name and the points from empty.
            SmallRecord record;
            DirectBinaryRead reader(0);
            reader.GetReader().InitRead(stream, range.first, range.second);
            record.Transfer(reader);
            // Adding up values from the finished read and the record gives the work a visible
            // result, so the compiler can't drop it.
            sum += reader.GetReader().EndRead() + record.id + int64_t(record.points.size());
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kObjects);
}
BENCHMARK(BM_StreamedReadObjects)->Unit(benchmark::kMillisecond);

void BM_CheckedReadObjects(benchmark::State& state)
{
    Fixture& f = GetFixture();
    MemoryStreamCacher stream(f.bytes);
    for (auto _ : state)
    {
        int64_t sum = 0;
        for (const auto& range : f.ranges)
        {
            SmallRecord record;
            SafeBinaryRead reader(0);
            // The checked reader needs the range twice: here together with the tree, and below for
            // the underlying byte reader. The two must agree.
            reader.Init(f.tree, range.first, range.second, nullptr);
            reader.GetReader().InitRead(stream, range.first, range.second);
            TransferObjectRoot(record, "SmallRecord", reader);
            sum += reader.GetReader().EndRead() + record.id + int64_t(record.points.size());
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kObjects);
}
BENCHMARK(BM_CheckedReadObjects)->Unit(benchmark::kMillisecond);

void BM_DirectBinaryReadFloatArray(benchmark::State& state)
{
    Fixture& f = GetFixture();
    MemoryStreamCacher stream(f.floatBytes);
    FloatArray array;
    array.values.resize(kFloats); // read into a container of the right size, as memcpy does
    for (auto _ : state)
    {
        DirectBinaryRead reader(0);
        reader.GetReader().InitRead(stream, 0, int64_t(f.floatBytes.size()));
        array.Transfer(reader);
        reader.GetReader().EndRead();
        benchmark::DoNotOptimize(array.values.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * int64_t(kFloats * sizeof(float)));
}
BENCHMARK(BM_DirectBinaryReadFloatArray)->Unit(benchmark::kMicrosecond);

void BM_MemcpyFloatArray(benchmark::State& state)
{
    Fixture& f = GetFixture();
    std::vector<float> values(kFloats);
    for (auto _ : state)
    {
        // Skips the 4-byte count, so exactly the float data is copied, the same amount the reader
        // benchmark reports.
        memcpy(values.data(), f.floatBytes.data() + 4, kFloats * sizeof(float));
        benchmark::DoNotOptimize(values.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * int64_t(kFloats * sizeof(float)));
}
BENCHMARK(BM_MemcpyFloatArray)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // A ratio of 2 would mean the checked reader takes twice as long. The two benchmarks of each
    // pair share a time unit, milliseconds here and microseconds for the float arrays, which the
    // division relies on.
    reporter.PrintRatio("checked reader / streamed reader (100000 objects)", "BM_CheckedReadObjects", "BM_StreamedReadObjects");
    reporter.PrintRatio("DirectBinaryRead float array / memcpy", "BM_DirectBinaryReadFloatArray", "BM_MemcpyFloatArray");
    benchmark::Shutdown();
    return 0;
}
