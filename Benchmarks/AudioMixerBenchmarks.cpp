// The software mixer rendering one second at 48 kHz stereo through the buffer output, reported
// as a multiple of real time ("realtime_x": seconds of sound rendered per second of processor),
// with the heap allocations that one second of mixing makes; after the run, the time of the mix
// with filters and reverb over that of the bare resampling mix of the same 100 voices. And 32 Ogg
// Vorbis streams decoded as they play, reported as the share of one processor core that one
// second of them takes ("core_share", the streaming thread's work included).

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <ctime>
#include <string>
#include <vector>

#include "Benchmarks/AllocationCounter.h"
#include "Benchmarks/RatioReporter.h"
#include "Platform/AudioEngine/AudioEngine.h"
#include "Tests/Fixtures/OggVorbisWriter.h"

namespace
{
constexpr int kOutputRate = 48000;
constexpr int kVoices = 100;

float InverseDistance(FMOD::Channel*, float distance) { return 1.0f / std::max(distance, 1.0f); }

enum Features
{
    kResampleOnly = 0,
    k3DAndDoppler = 1,
    kFilters = 2,
    kReverb = 4,
};

void RenderOneSecond(benchmark::State& state)
{
    const int features = int(state.range(0));
    FMOD::System_SetDefaultOutput(FMOD_OUTPUTTYPE_BUFFER);
    FMOD::System* system = nullptr;
    FMOD::System_Create(&system);
    system->setSoftwareFormat(kOutputRate);
    system->init(kVoices, 0, nullptr);
    system->set3DRolloffCallback(InverseDistance);

    // Two seconds of a 44100 Hz stereo tone: every voice resamples.
    std::vector<int16_t> pcm(44100 * 2 * 2);
    for (size_t i = 0; i < pcm.size() / 2; ++i)
    {
        const double v = std::sin(2 * 3.14159265358979 * 440.0 * double(i) / 44100.0);
        pcm[i * 2] = pcm[i * 2 + 1] = int16_t(v * 12000);
    }
    FMOD_CREATESOUNDEXINFO info = {};
    info.cbsize = 124;
    info.length = unsigned(pcm.size() * 2);
    info.numchannels = 2;
    info.defaultfrequency = 44100;
    info.format = FMOD_SOUND_FORMAT_PCM16;
    const FMOD_MODE mode = FMOD_OPENMEMORY | FMOD_OPENRAW | FMOD_LOOP_NORMAL | ((features & k3DAndDoppler) ? FMOD_3D : FMOD_2D);
    FMOD::Sound* sound = nullptr;
    system->createSound(reinterpret_cast<const char*>(pcm.data()), mode, &info, &sound);

    std::vector<FMOD::ChannelGroup*> groups;
    std::vector<FMOD::DSP*> dsps;
    for (int v = 0; v < kVoices; ++v)
    {
        FMOD::Channel* channel = nullptr;
        system->playSound(FMOD_CHANNEL_FREE, sound, true, &channel);
        channel->setFrequency(44100.0f * (0.8f + 0.004f * float(v)));
        if (features & k3DAndDoppler)
        {
            const FMOD_VECTOR position = {float(v % 10) - 5.0f, 0.0f, float(v / 10) + 1.0f};
            const FMOD_VECTOR velocity = {0.0f, 0.0f, float(v % 7) - 3.0f};
            channel->set3DAttributes(&position, &velocity);
            channel->set3DSpread(float(v % 4) * 30.0f);
        }
        if (features & kFilters)
        {
            // Each voice in a group of its own with a low-pass, as a source's wet group.
            FMOD::ChannelGroup* group = nullptr;
            system->createChannelGroup("Wet Group", &group);
            FMOD::DSP* lowPass = nullptr;
            system->createDSPByType(FMOD_DSP_TYPE_LOWPASS, &lowPass);
            lowPass->setParameter(0, 2000.0f + 100.0f * float(v));
            group->addDSP(lowPass, nullptr);
            channel->setChannelGroup(group);
            groups.push_back(group);
            dsps.push_back(lowPass);
        }
        channel->setPaused(false);
    }
    if (features & kReverb)
    {
        FMOD::ChannelGroup* master = nullptr;
        system->getMasterChannelGroup(&master);
        FMOD::DSP* reverb = nullptr;
        system->createDSPByType(FMOD_DSP_TYPE_SFXREVERB, &reverb);
        reverb->setParameter(1, -1000.0f);
        reverb->setParameter(8, 200.0f);
        master->addDSP(reverb, nullptr);
        dsps.push_back(reverb);
    }

    std::vector<float> out(size_t(kOutputRate) * 2);
    long allocations = 0;
    for (auto _ : state)
    {
        const long before = gAllocations.load();
        {
            CountAllocations counting;
            system->readBufferOutput(out.data(), kOutputRate);
        }
        allocations += gAllocations.load() - before;
        benchmark::DoNotOptimize(out.data());
    }
    // One iteration renders one second of sound.
    state.counters["realtime_x"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["allocations/s"] = double(allocations) / double(state.iterations());
    for (FMOD::DSP* dsp : dsps)
        dsp->release();
    for (FMOD::ChannelGroup* group : groups)
        group->release();
    sound->release();
    system->release();
}
BENCHMARK(RenderOneSecond)
    ->ArgName("features")
    ->Arg(kResampleOnly)
    ->Arg(k3DAndDoppler)
    ->Arg(k3DAndDoppler | kFilters)
    ->Arg(k3DAndDoppler | kFilters | kReverb)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void DecodeVorbisStreams(benchmark::State& state)
{
    constexpr int kStreams = 32;
    constexpr int kSourceRate = 44100;
    FMOD::System_SetDefaultOutput(FMOD_OUTPUTTYPE_BUFFER);
    FMOD::System* system = nullptr;
    FMOD::System_Create(&system);
    system->setSoftwareFormat(kOutputRate);
    system->init(kStreams, 0, nullptr);

    // Ten seconds of music-like sound (a chord with a moving partial), so that the streams loop
    // rarely; every stream is its own copy, decoding on its own.
    std::vector<float> mono(size_t(kSourceRate) * 10);
    for (size_t i = 0; i < mono.size(); ++i)
    {
        const double t = double(i) / kSourceRate;
        mono[i] = float(0.2 * std::sin(2 * 3.14159265358979 * 220.0 * t) + 0.2 * std::sin(2 * 3.14159265358979 * 277.2 * t) +
                        0.1 * std::sin(2 * 3.14159265358979 * (440.0 + 100.0 * std::sin(t)) * t));
    }
    const std::vector<uint8_t> ogg = MakeOggVorbis(mono, kSourceRate);
    FMOD_CREATESOUNDEXINFO info = {};
    info.cbsize = 124;
    info.length = unsigned(ogg.size());
    std::vector<FMOD::Sound*> sounds;
    for (int i = 0; i < kStreams; ++i)
    {
        FMOD::Sound* sound = nullptr;
        system->createSound(reinterpret_cast<const char*>(ogg.data()),
                            FMOD_OPENMEMORY | FMOD_CREATESTREAM | FMOD_LOOP_NORMAL | FMOD_2D, &info, &sound);
        FMOD::Channel* channel = nullptr;
        system->playSound(FMOD_CHANNEL_FREE, sound, true, &channel);
        // Staggered starts, as independent sounds would be.
        channel->setPosition(unsigned(i) * 9000u, FMOD_TIMEUNIT_PCM);
        channel->setVolume(1.0f / kStreams);
        channel->setPaused(false);
        sounds.push_back(sound);
    }

    std::vector<float> out(size_t(kOutputRate) * 2);
    double processorSeconds = 0;
    for (auto _ : state)
    {
        const std::clock_t start = std::clock();
        system->readBufferOutput(out.data(), kOutputRate);
        processorSeconds += double(std::clock() - start) / CLOCKS_PER_SEC;
        benchmark::DoNotOptimize(out.data());
    }
    // One iteration plays one second; the process's processor time counts both threads.
    state.counters["core_share"] = processorSeconds / double(state.iterations());
    for (FMOD::Sound* sound : sounds)
        sound->release();
    system->release();
}
BENCHMARK(DecodeVorbisStreams)->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Single runs, or the median of repetitions.
    for (const char* suffix : {"", "_median"})
        reporter.PrintRatio("filters and reverb / bare mix of the same voices (time)",
                            std::string("RenderOneSecond/features:7/real_time") + suffix,
                            std::string("RenderOneSecond/features:0/real_time") + suffix);
    return 0;
}
