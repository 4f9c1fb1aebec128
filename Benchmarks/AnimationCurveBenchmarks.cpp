// 10^6 samples of a 64-key float curve at increasing times (as playback samples them), through
// the cached evaluation, the clamping evaluation and the uncached ping-pong path, against a plain
// cubic Hermite loop over the same keys that finds each segment by walking forward. Reports
// nanoseconds per sample and the ratio of the cached evaluation to the plain loop.

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "Benchmarks/RatioReporter.h"
#include "Runtime/Animation/AnimationCurve.h"

namespace
{
constexpr int kKeys = 64;
constexpr int kSamples = 1000000;
constexpr float kLength = 10.0f;

struct CurveFixture
{
    AnimationCurveFloat curve;
    std::vector<Keyframe<float>> keys;
    CurveFixture()
    {
        std::mt19937 random(5);
        std::uniform_real_distribution<float> u(-1.0f, 1.0f);
        for (int i = 0; i < kKeys; i++)
            keys.push_back(Keyframe<float>(kLength * float(i) / float(kKeys - 1), u(random), u(random), u(random)));
        curve.Assign(keys.data(), keys.data() + keys.size());
    }
};

CurveFixture& GetCurve()
{
    static CurveFixture fixture;
    return fixture;
}

float SampleTime(int i)
{
    return kLength * float(i) / float(kSamples);
}

void ReportPerSample(benchmark::State& state)
{
    // Seconds per sample, printed with its unit (ns).
    state.counters["per_sample"] = benchmark::Counter(double(kSamples) * double(state.iterations()),
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_CurveEvaluate(benchmark::State& state)
{
    AnimationCurveFloat& curve = GetCurve().curve;
    for (auto _ : state)
    {
        float sum = 0.0f;
        for (int i = 0; i < kSamples; i++)
            sum += curve.Evaluate(SampleTime(i));
        benchmark::DoNotOptimize(sum);
    }
    ReportPerSample(state);
}
BENCHMARK(BM_CurveEvaluate)->Unit(benchmark::kMillisecond);

void BM_CurveEvaluateClamp(benchmark::State& state)
{
    AnimationCurveFloat& curve = GetCurve().curve;
    for (auto _ : state)
    {
        float sum = 0.0f;
        for (int i = 0; i < kSamples; i++)
            sum += curve.EvaluateClamp(SampleTime(i));
        benchmark::DoNotOptimize(sum);
    }
    ReportPerSample(state);
}
BENCHMARK(BM_CurveEvaluateClamp)->Unit(benchmark::kMillisecond);

// Times past the end under ping-pong: every sample takes the path without the cache.
void BM_CurveEvaluatePingPong(benchmark::State& state)
{
    AnimationCurveFloat curve = GetCurve().curve;
    curve.m_PostInfinity = kCurveWrapPingPong;
    for (auto _ : state)
    {
        float sum = 0.0f;
        for (int i = 0; i < kSamples; i++)
            sum += curve.Evaluate(kLength + SampleTime(i));
        benchmark::DoNotOptimize(sum);
    }
    ReportPerSample(state);
}
BENCHMARK(BM_CurveEvaluatePingPong)->Unit(benchmark::kMillisecond);

void BM_PlainHermiteLoop(benchmark::State& state)
{
    const std::vector<Keyframe<float>>& keys = GetCurve().keys;
    for (auto _ : state)
    {
        float sum = 0.0f;
        size_t segment = 0;
        for (int i = 0; i < kSamples; i++)
        {
            const float t = SampleTime(i);
            while (segment + 2 < keys.size() && keys[segment + 1].time <= t)
                segment++;
            const Keyframe<float>& l = keys[segment];
            const Keyframe<float>& r = keys[segment + 1];
            const float dx = r.time - l.time;
            const float s = (t - l.time) / dx;
            const float s2 = s * s;
            const float s3 = s2 * s;
            sum += (2.0f * s3 - 3.0f * s2 + 1.0f) * l.value + (s3 - 2.0f * s2 + s) * dx * l.outSlope +
                   (s3 - s2) * dx * r.inSlope + (3.0f * s2 - 2.0f * s3) * r.value;
        }
        benchmark::DoNotOptimize(sum);
    }
    ReportPerSample(state);
}
BENCHMARK(BM_PlainHermiteLoop)->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatio("AnimationCurve::Evaluate / plain Hermite loop", "BM_CurveEvaluate", "BM_PlainHermiteLoop");
    benchmark::Shutdown();
    return 0;
}
