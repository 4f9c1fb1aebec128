// 4x4 matrix products on the four-wide and the scalar path, and TransformPointsAffine over
// 10^7 points against a memcpy of the same bytes; prints that ratio at the end.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "Benchmarks/RatioReporter.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Quaternion.h"

namespace
{
// Two lazily built fixtures hold the inputs and outputs, and the benchmarks for each kind of work
// share one, so the two sides of a ratio run over the same memory. Each benchmark fetches its
// fixture before its timed loop, which keeps allocation and random filling out of the measurement.
// The main function runs them through a reporter and then looks up the times by benchmark name.
constexpr size_t kMatrixPairs = 1024;
constexpr size_t kPoints = 10000000;

struct MatrixFixture
{
    std::vector<Matrix4x4f> a, b, out;
    MatrixFixture() : a(kMatrixPairs), b(kMatrixPairs), out(kMatrixPairs)
    {
        // The fixed seed gives both multiply paths, and repeated runs of one build, the same
        // operands.
        std::mt19937 random(42);
        std::uniform_real_distribution<float> u(-100.0f, 100.0f);
        for (size_t i = 0; i < kMatrixPairs; i++)
            for (int e = 0; e < 16; e++)
            {
                a[i][e] = u(random);
                b[i][e] = u(random);
            }
    }
};

MatrixFixture& GetMatrices()
{
    // Built on the first call and kept until exit, so whichever benchmark runs first pays for the
    // filling, before its loop starts.
    static MatrixFixture fixture;
    return fixture;
}

struct PointFixture
{
    Matrix4x4f m;
    std::vector<Vector3f> in, out;
    PointFixture() : in(kPoints), out(kPoints)
    {
        std::mt19937 random(7);
        std::uniform_real_distribution<float> u(-100.0f, 100.0f);
        for (Vector3f& p : in)
            p = Vector3f(u(random), u(random), u(random));
        // The quaternion's squared length is 0.01 + 0.04 + 0.09 + 0.81 = 0.95, so it has to be
        // normalized to be a pure rotation.
        m.SetTRS(Vector3f(1, 2, 3), QuaternionNormalize(Quaternionf(0.1f, 0.2f, 0.3f, 0.9f)), Vector3f(2, 2, 2));
    }
};

PointFixture& GetPoints()
{
    static PointFixture fixture;
    return fixture;
}

// The function is a template argument, so each instantiation calls a target fixed at compile time
// through an otherwise identical loop.
template <void (*Multiply)(const Matrix4x4f&, const Matrix4x4f&, Matrix4x4f&)>
void BM_MultiplyMatrices4x4(benchmark::State& state)
{
    MatrixFixture& f = GetMatrices();
    for (auto _ : state)
    {
        for (size_t i = 0; i < kMatrixPairs; i++)
            Multiply(f.a[i], f.b[i], f.out[i]);
        // Makes the compiler assume the results are read, so the stores can't be dropped as dead.
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kMatrixPairs);
}
// The explicit names must match the strings main passes to PrintRatio.
BENCHMARK_TEMPLATE(BM_MultiplyMatrices4x4, MultiplyMatrices4x4SSE)->Name("BM_MultiplyMatrices4x4SSE");
BENCHMARK_TEMPLATE(BM_MultiplyMatrices4x4, MultiplyMatrices4x4Scalar)->Name("BM_MultiplyMatrices4x4Scalar");

void BM_TransformPointsAffine(benchmark::State& state)
{
    PointFixture& f = GetPoints();
    for (auto _ : state)
    {
        TransformPointsAffine(f.m, f.in.data(), f.out.data(), kPoints);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
    // Counts the input bytes once, as the memcpy benchmark does, so their throughputs compare
    // directly.
    state.SetBytesProcessed(state.iterations() * kPoints * sizeof(Vector3f));
}
BENCHMARK(BM_TransformPointsAffine)->Unit(benchmark::kMillisecond);

void BM_MemcpyPoints(benchmark::State& state)
{
    PointFixture& f = GetPoints();
    for (auto _ : state)
    {
        std::memcpy(f.out.data(), f.in.data(), kPoints * sizeof(Vector3f));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
    state.SetBytesProcessed(state.iterations() * kPoints * sizeof(Vector3f));
}
BENCHMARK(BM_MemcpyPoints)->Unit(benchmark::kMillisecond);

}

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatio("MultiplyMatrices4x4 scalar / SSE", "BM_MultiplyMatrices4x4Scalar", "BM_MultiplyMatrices4x4SSE");
    reporter.PrintRatio("TransformPointsAffine / memcpy of the same bytes", "BM_TransformPointsAffine", "BM_MemcpyPoints");
    benchmark::Shutdown();
    return 0;
}
