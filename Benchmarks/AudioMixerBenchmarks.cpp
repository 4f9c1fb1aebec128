// The software mixer rendering one second at 48 kHz stereo through the buffer output, reported
// as a multiple of real time ("realtime_x": seconds of sound rendered per second of processor).

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <vector>

#include "Platform/AudioEngine/AudioEngine.h"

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
    for (auto _ : state)
    {
        system->readBufferOutput(out.data(), kOutputRate);
        benchmark::DoNotOptimize(out.data());
    }
    // One iteration renders one second of sound.
    state.counters["realtime_x"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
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
} // namespace

BENCHMARK_MAIN();
