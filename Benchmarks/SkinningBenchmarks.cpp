// Processor skinning of 10,000-vertex meshes with 1, 2 and 4 bones per vertex and each output set
// (positions; with normals; with normals and tangents): the SSE2 kernels and the AVX2/FMA kernels
// (where the processor has them; the player's skinning takes those there) against the generic
// loops, and against the memory-bandwidth bound measured in the same run (a copy of the bytes a
// deformation reads and writes); then 100 such meshes as jobs on 1 to 8 threads.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "Benchmarks/RatioReporter.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Filters/Mesh/MeshSkinning.h"
#include "Runtime/Threads/JobScheduler.h"

namespace
{
constexpr int kVertexCount = 10000;
constexpr int kBoneCount = 30;
constexpr int kMeshCount = 100;

// Output sets: 0 positions (12-byte vertices), 1 positions and normals with one set of texture
// coordinates (32 bytes), 2 the same with tangents (48 bytes).
int StrideOf(int outputs)
{
    // The sizes agree with the offsets in Record(): a 12-byte position, a 12-byte normal at 12, 8
    // bytes of texture coordinates at 24 and a 16-byte tangent at 32, so 12, 32 and 48.
    return outputs == 0 ? 12 : outputs == 1 ? 32 : 48;
}

// Input shared by all the skinning benchmarks, so the kernels are compared on identical vertices,
// influences and bones. matrices points into matrixStorage: resizing that vector or copying the
// struct would leave the pointer aimed at the wrong memory.
struct SkinData
{
    SkinData()
    {
        // The fixed seed repeats the same data in each run. The order of the draws below matters
        // too: moving one changes everything drawn after it.
        std::mt19937 random(7);
        std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
        // The spare element makes room for rounding the start up to a 32-byte boundary, which
        // moves it by at most 31 bytes. An address ending in 0x10, for example, moves 16 bytes on
        // to 0x20, and kBoneCount matrices still fit behind it.
        matrixStorage.resize(kBoneCount + 1);
        matrices = reinterpret_cast<Matrix4x4f*>((reinterpret_cast<uintptr_t>(matrixStorage.data()) + 31) & ~uintptr_t(31));
        bindPoses.resize(kBoneCount);
        world.resize(kBoneCount);
        for (int b = 0; b < kBoneCount; b++)
        {
            world[size_t(b)].SetTRS(Vector3f(unit(random), unit(random), unit(random)),
                                    EulerToQuaternion(Vector3f(unit(random), unit(random), unit(random))), Vector3f(1, 1, 1));
            // With identity bind poses a bone's skin matrix equals its world matrix, so the world
            // matrix can be stored directly as the ready-made skin matrix.
            bindPoses[size_t(b)].SetIdentity();
            matrices[b] = world[size_t(b)];
        }
        // Sized for the largest stride, so one buffer serves each output set. Smaller strides use
        // only its front: positions alone take 120,000 of the 480,000 bytes.
        source.resize(size_t(kVertexCount) * 48);
        for (size_t i = 0; i < source.size() / 4; i++)
        {
            const float f = unit(random);
            memcpy(source.data() + i * 4, &f, 4);
        }
        for (int v = 0; v < kVertexCount; v++)
        {
            BoneInfluence in;
            for (int k = 0; k < 4; k++)
            {
                in.weight[k] = 0.25f;
                // Indices stay within 0 to 29. A bone may come up twice in one vertex, which is
                // harmless to the sum because the four weights still add up to 1.
                in.boneIndex[k] = int32_t(random() % kBoneCount);
            }
            four.push_back(in);
            // The two-bone and one-bone records reuse the first indices of the four-bone record,
            // so the three lists address the same bones vertex by vertex.
            two.push_back(BoneInfluence2{{0.5f, 0.5f}, {in.boneIndex[0], in.boneIndex[1]}});
            one.push_back(in.boneIndex[0]);
        }
    }
    const void* Influences(int bones) const
    {
        // The record type behind the pointer depends on the bone count, so the reader must be
        // given the same count. Values other than 1 and 2 select the four-bone list.
        return bones == 1 ? static_cast<const void*>(one.data()) : bones == 2 ? static_cast<const void*>(two.data())
                                                                               : static_cast<const void*>(four.data());
    }
    // Bytes per vertex: one 4-byte index, or a 4-byte weight and a 4-byte index for each bone,
    // giving 2 * 8 = 16 and 4 * 8 = 32.
    size_t InfluenceBytes(int bones) const { return size_t(kVertexCount) * (bones == 1 ? 4 : bones == 2 ? 16 : 32); }
    // Fills a record that only borrows its memory: dest must hold kVertexCount vertices of
    // StrideOf(outputs) bytes and outlive the record.
    SkinMeshInfo Record(int bones, int outputs, uint8_t* dest) const
    {
        SkinMeshInfo info;
        info.bonesPerVertex = bones;
        info.boneCount = kBoneCount;
        info.influences = Influences(bones);
        info.sourceVertices = source.data();
        info.destVertices = dest;
        info.sourceStride = info.destStride = StrideOf(outputs);
        info.normalOffset = 12;
        info.tangentOffset = 32;
        // Texture coordinates are not deformed, so they are passed through as a plain 8-byte copy
        // from offset 24. A vertex with positions only ends at 12 and copies nothing.
        info.copyOffset = outputs == 0 ? 12 : 24;
        info.copyBytes = outputs == 0 ? 0 : 8;
        info.hasNormals = outputs > 0;
        info.hasTangents = outputs == 2;
        info.vertexCount = kVertexCount;
        info.skinMatrices = matrices;
        info.rootMatrix.SetIdentity();
        info.boneWorldMatrices = world.data();
        info.bindPoses = bindPoses.data();
        return info;
    }

    std::vector<Matrix4x4f> matrixStorage;
    Matrix4x4f* matrices;
    std::vector<Matrix4x4f> world, bindPoses;
    std::vector<uint8_t> source;
    std::vector<int32_t> one;
    std::vector<BoneInfluence2> two;
    std::vector<BoneInfluence> four;
};

// Built on the first call. The benchmarks call it before their timed loops, which keeps the
// construction out of the measurements.
const SkinData& Data()
{
    static SkinData data;
    return data;
}

void BM_SkinGeneric(benchmark::State& state)
{
    const int bones = int(state.range(0)), outputs = int(state.range(1));
    std::vector<uint8_t> dest(size_t(kVertexCount) * size_t(StrideOf(outputs)));
    SkinMeshInfo info = Data().Record(bones, outputs, dest.data());
    for (auto _ : state)
    {
        SkinGeneric(info);
        benchmark::DoNotOptimize(dest.data());
    }
    state.SetItemsProcessed(state.iterations() * kVertexCount);
}

void BM_SkinSSE(benchmark::State& state)
{
    const int bones = int(state.range(0)), outputs = int(state.range(1));
    std::vector<uint8_t> dest(size_t(kVertexCount) * size_t(StrideOf(outputs)));
    SkinMeshInfo info = Data().Record(bones, outputs, dest.data());
    for (auto _ : state)
    {
        SkinSSEKernels(info);
        benchmark::DoNotOptimize(dest.data());
    }
    state.SetItemsProcessed(state.iterations() * kVertexCount);
}

void BM_SkinAVX2(benchmark::State& state)
{
    // The benchmark is registered on every processor, so the check has to come before the first
    // use of the AVX2 kernels.
    if (!HasSkinAVX2Support())
    {
        state.SkipWithError("the processor lacks AVX2 or FMA");
        return;
    }
    const int bones = int(state.range(0)), outputs = int(state.range(1));
    std::vector<uint8_t> dest(size_t(kVertexCount) * size_t(StrideOf(outputs)));
    SkinMeshInfo info = Data().Record(bones, outputs, dest.data());
    for (auto _ : state)
    {
        SkinAVX2Kernels(info);
        benchmark::DoNotOptimize(dest.data());
    }
    state.SetItemsProcessed(state.iterations() * kVertexCount);
}

// The bandwidth bound: the source vertices and influences read, the destination written.
void BM_Bandwidth(benchmark::State& state)
{
    const int bones = int(state.range(0)), outputs = int(state.range(1));
    const size_t vertexBytes = size_t(kVertexCount) * size_t(StrideOf(outputs));
    // The two copies land one behind the other. With 4 bones and tangents that is 480,000 +
    // 320,000 = 800,000 bytes.
    std::vector<uint8_t> dest(vertexBytes + Data().InfluenceBytes(bones));
    for (auto _ : state)
    {
        memcpy(dest.data(), Data().source.data(), vertexBytes);
        memcpy(dest.data() + vertexBytes, Data().Influences(bones), Data().InfluenceBytes(bones));
        benchmark::DoNotOptimize(dest.data());
    }
    // Doubled because each copied byte is both read and written.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(dest.size()) * 2);
}

// Registers nine combinations. The argument order fixes the run names, such as BM_SkinSSE/4/2,
// which main() rebuilds to look up the times.
void SkinArguments(benchmark::internal::Benchmark* b)
{
    for (int bones : {1, 2, 4})
        for (int outputs : {0, 1, 2})
            b->Args({bones, outputs});
}
BENCHMARK(BM_SkinGeneric)->Apply(SkinArguments);
BENCHMARK(BM_SkinSSE)->Apply(SkinArguments);
BENCHMARK(BM_SkinAVX2)->Apply(SkinArguments);
BENCHMARK(BM_Bandwidth)->Apply(SkinArguments);

int SkinJob(void* userData)
{
    SkinMesh(*static_cast<SkinMeshInfo*>(userData));
    return 0;
}

// 100 meshes of 4 bones per vertex with normals and tangents, one job each (skin matrices built
// per mesh as the per-frame pass does), on threads in all (the main thread helps).
void BM_Skin100Meshes(benchmark::State& state)
{
    const int threads = int(state.range(0));
    // One worker fewer than the thread count, since the main thread works too while it waits; with
    // one thread there are no workers.
    JobScheduler scheduler(threads - 1, 1, -1);
    // Each mesh has its own destination, so jobs running at once never write to the same output.
    std::vector<std::vector<uint8_t>> dests(kMeshCount, std::vector<uint8_t>(size_t(kVertexCount) * 48));
    std::vector<SkinMeshInfo> records;
    for (int m = 0; m < kMeshCount; m++)
        records.push_back(Data().Record(4, 2, dests[size_t(m)].data()));
    for (auto _ : state)
    {
        const JobGroupID group = scheduler.BeginGroup();
        // The jobs receive pointers into records, so the vector must be complete before this loop
        // and must not grow while jobs run.
        for (SkinMeshInfo& info : records)
            scheduler.SubmitJobOrRunInline(group, &SkinJob, &info);
        // Waiting inside the iteration puts the whole group into the measured time and keeps the
        // next iteration from writing to buffers still in use.
        scheduler.WaitForGroup(group);
    }
    state.SetItemsProcessed(state.iterations() * kVertexCount * kMeshCount);
}
// Wall-clock time is needed because the main thread's processor time leaves out the workers. It
// also adds "/real_time" to the run names, which main() relies on.
BENCHMARK(BM_Skin100Meshes)->DenseRange(1, 8)->UseRealTime()->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // With repetitions and aggregates only, the runs are reported as their means.
    auto named = [&reporter](const std::string& name) {
        // Falls back to the name with "_mean" when the plain name has no recorded time.
        return reporter.times.count(name) != 0 ? name : name + "_mean";
    };
    const char* outputNames[] = {"positions", "normals", "tangents"};
    for (int bones : {1, 2, 4})
        for (int outputs : {0, 1, 2})
        {
            const std::string args = "/" + std::to_string(bones) + "/" + std::to_string(outputs);
            const std::string what = std::to_string(bones) + " bones, " + outputNames[outputs];
            reporter.PrintRatio(("SSE / generic, " + what).c_str(), named("BM_SkinSSE" + args), named("BM_SkinGeneric" + args));
            reporter.PrintRatio(("SSE / bandwidth bound, " + what).c_str(), named("BM_SkinSSE" + args), named("BM_Bandwidth" + args));
            reporter.PrintRatio(("AVX2 / SSE, " + what).c_str(), named("BM_SkinAVX2" + args), named("BM_SkinSSE" + args));
            reporter.PrintRatio(("AVX2 / bandwidth bound, " + what).c_str(), named("BM_SkinAVX2" + args), named("BM_Bandwidth" + args));
        }
    for (int threads = 2; threads <= 8; threads++)
        reporter.PrintRatio(("100 meshes, " + std::to_string(threads) + " threads / 1 thread").c_str(),
                            named("BM_Skin100Meshes/" + std::to_string(threads) + "/real_time"),
                            named("BM_Skin100Meshes/1/real_time"));
    benchmark::Shutdown();
    return 0;
}
