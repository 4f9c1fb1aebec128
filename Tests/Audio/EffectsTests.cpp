// Effects on channel groups, measured on rendered sines and impulses; float data beyond full scale
// or not finite, and effects fed infinities or overflowing their own state.

#include <cfloat>
#include <memory>

#include "Platform/AudioEngine/DSPEffects.h"
#include "Runtime/Math/FloatConversion.h"
#include "Tests/Audio/AudioTestSupport.h"

namespace AudioTest
{
namespace
{
// Samples near the float limit beside their opposites (their difference and their sums overflow),
// samples that are not finite, then ordinary ones.
std::vector<float> HostileFloatSamples()
{
    std::vector<float> samples = {3e38f, -3e38f, std::nanf(""), kInfinity, -kInfinity, -3e38f, 3e38f, 3e38f};
    for (int i = 0; i < 472; ++i)
        samples.push_back(float(0.5 * std::sin(2 * kPi * 1000.0 * i / kRate)));
    return samples;
}

FMOD_RESULT HostilePCMRead(FMOD::Sound*, void* data, unsigned bytes)
{
    static const std::vector<float> pattern = HostileFloatSamples();
    float* out = static_cast<float*>(data);
    for (size_t i = 0; i < bytes / sizeof(float); ++i)
        out[i] = pattern[i % pattern.size()];
    return FMOD_OK;
}

size_t CountNonFinite(const std::vector<float>& samples)
{
    return size_t(std::count_if(samples.begin(), samples.end(), [](float v) { return !std::isfinite(v); }));
}

class EffectsTest : public AudioSystemTest
{
protected:
    // RMS of a looping sine of the frequency through the master group with the effect on it.
    double RenderedRMS(double frequency, FMOD::DSP* dsp)
    {
        FMOD::Sound* sine = CreateFromMemory(MakeWAV(Sine(frequency, kRate, kRate), 1, kRate));
        FMOD::ChannelGroup* group = nullptr;
        m_System->createChannelGroup("Filtered", &group);
        if (dsp)
            group->addDSP(dsp, nullptr);
        FMOD::Channel* channel = Play(sine, true);
        channel->setChannelGroup(group);
        channel->setPaused(false);
        const double rms = RMS(Pull(kRate), 0, kRate / 4); // past the filter's settling
        channel->stop();
        if (dsp)
            dsp->remove();
        group->release();
        sine->release();
        return rms;
    }

    FMOD::DSP* Create(FMOD_DSP_TYPE type)
    {
        FMOD::DSP* dsp = nullptr;
        EXPECT_EQ(m_System->createDSPByType(type, &dsp), FMOD_OK);
        return dsp;
    }
};

double Decibels(double ratio) { return 20.0 * std::log10(ratio); }

TEST_F(EffectsTest, LowPassAtOneKilohertzCutsAFiveKilohertzSineByTwentyDecibels)
{
    FMOD::DSP* lowPass = Create(FMOD_DSP_TYPE_LOWPASS);
    ASSERT_EQ(lowPass->setParameter(0, 1000.0f), FMOD_OK);
    ASSERT_EQ(lowPass->setParameter(1, 1.0f), FMOD_OK);
    const double dry = RenderedRMS(5000, nullptr);
    EXPECT_LE(Decibels(RenderedRMS(5000, lowPass) / dry), -20.0);
    EXPECT_NEAR(Decibels(RenderedRMS(200, lowPass) / RenderedRMS(200, nullptr)), 0.0, 0.5);
    // Bypassed, it lets everything through.
    lowPass->setBypass(true);
    EXPECT_NEAR(Decibels(RenderedRMS(5000, lowPass) / dry), 0.0, 0.01);
    EXPECT_EQ(lowPass->setParameter(7, 1.0f), FMOD_ERR_INVALID_PARAM);
    lowPass->release();
}

TEST_F(EffectsTest, HighPassAtFiveKilohertzCutsALowSine)
{
    FMOD::DSP* highPass = Create(FMOD_DSP_TYPE_HIGHPASS);
    highPass->setParameter(0, 5000.0f);
    EXPECT_LE(Decibels(RenderedRMS(300, highPass) / RenderedRMS(300, nullptr)), -20.0);
    EXPECT_NEAR(Decibels(RenderedRMS(15000, highPass) / RenderedRMS(15000, nullptr)), 0.0, 1.0);
    highPass->release();
}

TEST_F(EffectsTest, EchoRepeatsAnImpulseAfterItsDelayScaledByTheDecay)
{
    FMOD::DSP* echo = Create(FMOD_DSP_TYPE_ECHO);
    echo->setParameter(0, 100.0f); // ms
    echo->setParameter(1, 0.5f);
    echo->setParameter(3, 1.0f);
    echo->setParameter(4, 1.0f);
    FMOD::ChannelGroup* master = nullptr;
    m_System->getMasterChannelGroup(&master);
    master->addDSP(echo, nullptr);
    std::vector<int16_t> impulse(16, 0);
    impulse[0] = 16384;
    FMOD::Sound* click = CreateFromMemory(MakeWAV(impulse, 1, kRate), FMOD_LOOP_OFF | FMOD_2D);
    Play(click);
    const std::vector<float> out = Pull(kRate / 2);
    const size_t delay = kRate / 10;
    EXPECT_FLOAT_EQ(out[0], 0.5f);
    EXPECT_FLOAT_EQ(out[2 * delay], 0.5f);        // the first repeat at full wet level
    EXPECT_FLOAT_EQ(out[2 * 2 * delay], 0.25f);   // then decayed by half per repeat
    EXPECT_FLOAT_EQ(out[2 * 3 * delay], 0.125f);
    EXPECT_FLOAT_EQ(out[2 * (delay - 1)], 0.0f);
}

TEST_F(EffectsTest, DistortionChorusAndReverbChangeTheSignalAndStayFinite)
{
    const double dry = RenderedRMS(440, nullptr);
    for (FMOD_DSP_TYPE type : {FMOD_DSP_TYPE_DISTORTION, FMOD_DSP_TYPE_CHORUS, FMOD_DSP_TYPE_SFXREVERB})
    {
        FMOD::DSP* dsp = Create(type);
        if (type == FMOD_DSP_TYPE_SFXREVERB)
        {
            dsp->setParameter(1, 0.0f);    // room
            dsp->setParameter(6, -1000.0f); // reflections
            dsp->setParameter(8, 0.0f);    // reverb
        }
        const double wet = RenderedRMS(440, dsp);
        EXPECT_TRUE(std::isfinite(wet)) << type;
        EXPECT_GT(std::fabs(Decibels(wet / dry)), 0.5) << type;
        dsp->release();
    }
    FMOD::DSP* unknown = nullptr;
    EXPECT_EQ(m_System->createDSPByType(FMOD_DSP_TYPE(99), &unknown), FMOD_ERR_UNSUPPORTED);
    EXPECT_EQ(unknown, nullptr);
}

TEST_F(EffectsTest, FloatSamplesBeyondFullScaleOrNotFiniteLeaveTheMixAndItsEffectsFinite)
{
    FMOD::ChannelGroup* group = nullptr;
    ASSERT_EQ(m_System->createChannelGroup("Effects", &group), FMOD_OK);
    FMOD::DSP* echo = Create(FMOD_DSP_TYPE_ECHO);
    echo->setParameter(0, 10.0f);
    FMOD::DSP* lowPass = Create(FMOD_DSP_TYPE_LOWPASS);
    lowPass->setParameter(0, 2000.0f);
    FMOD::DSP* reverb = Create(FMOD_DSP_TYPE_SFXREVERB);
    reverb->setParameter(1, 0.0f); // room
    reverb->setParameter(8, 0.0f); // reverb
    for (FMOD::DSP* dsp : {echo, lowPass, reverb})
        ASSERT_EQ(group->addDSP(dsp, nullptr), FMOD_OK);
    FMOD::ChannelGroup* master = nullptr;
    m_System->getMasterChannelGroup(&master);

    const std::vector<uint8_t> wav = MakeFloatWAV(HostileFloatSamples(), 1, kRate);
    const struct
    {
        const char* name;
        FMOD_MODE mode;
    } cases[] = {
        {"decoded whole", FMOD_OPENMEMORY},
        {"streamed", FMOD_OPENMEMORY | FMOD_CREATESTREAM},
        {"filled by the caller", FMOD_OPENUSER | FMOD_CREATESTREAM},
    };
    for (const auto& c : cases)
    {
        FMOD_CREATESOUNDEXINFO info = {};
        info.cbsize = 124;
        info.length = unsigned(wav.size());
        if (c.mode & FMOD_OPENUSER)
        {
            info.length = 0xFFFFFFFFu;
            info.numchannels = 1;
            info.defaultfrequency = kRate;
            info.format = FMOD_SOUND_FORMAT_PCMFLOAT;
            info.pcmreadcallback = HostilePCMRead;
        }
        FMOD::Sound* sound = nullptr;
        ASSERT_EQ(m_System->createSound((c.mode & FMOD_OPENUSER) ? nullptr : reinterpret_cast<const char*>(wav.data()),
                                        c.mode | FMOD_LOOP_NORMAL | FMOD_2D, &info, &sound),
                  FMOD_OK)
            << c.name;
        // Two voices: the sum of two samples at the float limit overflows too.
        FMOD::Channel* voices[2];
        for (FMOD::Channel*& voice : voices)
        {
            voice = Play(sound, true);
            voice->setChannelGroup(group);
            voice->setPaused(false);
        }
        const std::vector<float> out = Pull(kRate / 4);
        EXPECT_EQ(CountNonFinite(out), 0u) << c.name;
        EXPECT_GT(RMS(out, 0), 0.1) << c.name;
        std::vector<float> wave(4096), spectrum(1024);
        master->getWaveData(wave.data(), int(wave.size()), 0);
        master->getSpectrum(spectrum.data(), int(spectrum.size()), 0, FMOD_DSP_FFT_WINDOW_HANNING);
        EXPECT_EQ(CountNonFinite(wave), 0u) << c.name;
        EXPECT_EQ(CountNonFinite(spectrum), 0u) << c.name;
        for (FMOD::Channel* voice : voices)
            voice->stop();
        sound->release();
    }

    // A group volume that overflows the sum hands the effects infinities; they take them as
    // silence, and a sine played afterwards comes through them finite.
    FMOD::ChannelGroup* loud = nullptr;
    m_System->createChannelGroup("Loud", &loud);
    group->addGroup(loud);
    loud->setVolume(FLT_MAX);
    FMOD::Sound* dc = CreateFromMemory(MakeWAV(Constant(32767, kRate), 1, kRate));
    for (int i = 0; i < 2; ++i)
    {
        FMOD::Channel* voice = Play(dc, true);
        voice->setChannelGroup(loud);
        voice->setPaused(false);
    }
    EXPECT_EQ(CountNonFinite(Pull(kRate / 4)), 0u);
    loud->setVolume(0.0f);
    FMOD::Sound* sine = CreateFromMemory(MakeWAV(Sine(440, kRate, kRate), 1, kRate));
    FMOD::Channel* voice = Play(sine, true);
    voice->setChannelGroup(group);
    voice->setPaused(false);
    const std::vector<float> after = Pull(kRate / 4);
    EXPECT_EQ(CountNonFinite(after), 0u);
    EXPECT_GT(RMS(after, 0), 0.1);
}

// Each effect alone, on blocks of the mixer's size.
TEST(DSPEffectTest, NonFiniteInputIsSilenceToEveryEffect)
{
    constexpr unsigned kFrames = 1024;
    std::vector<float> sine(kFrames * 2), poison(kFrames * 2), silence(kFrames * 2, 0.0f);
    const float poisons[] = {std::nanf(""), kInfinity, -kInfinity};
    for (unsigned i = 0; i < kFrames * 2; ++i)
    {
        sine[i] = float(0.8 * std::sin(2 * kPi * 440.0 * (i / 2) / kRate));
        poison[i] = poisons[i % 3];
    }
    for (FMOD_DSP_TYPE type : {FMOD_DSP_TYPE_LOWPASS, FMOD_DSP_TYPE_HIGHPASS, FMOD_DSP_TYPE_ECHO,
                               FMOD_DSP_TYPE_DISTORTION, FMOD_DSP_TYPE_CHORUS, FMOD_DSP_TYPE_SFXREVERB})
    {
        // One effect is fed infinities and NaN where the other is fed silence: both give the same.
        std::unique_ptr<FMOD::DSPEffect> fed = FMOD::MakeDSPEffect(type, kRate);
        std::unique_ptr<FMOD::DSPEffect> reference = FMOD::MakeDSPEffect(type, kRate);
        ASSERT_TRUE(fed && reference);
        if (type == FMOD_DSP_TYPE_ECHO)
            for (FMOD::DSPEffect* effect : {fed.get(), reference.get()})
                effect->SetParameter(0, 10.0f); // the delay within a block
        if (type == FMOD_DSP_TYPE_SFXREVERB)
            for (FMOD::DSPEffect* effect : {fed.get(), reference.get()})
            {
                effect->SetParameter(1, 0.0f);
                effect->SetParameter(6, -1000.0f);
                effect->SetParameter(8, 0.0f);
            }
        for (const std::vector<float>* input : {&sine, &poison, &sine, &poison, &sine})
        {
            std::vector<float> a = *input, b = (input == &poison) ? silence : *input;
            fed->Process(a.data(), kFrames);
            reference->Process(b.data(), kFrames);
            EXPECT_EQ(CountNonFinite(a), 0u) << type;
            EXPECT_EQ(a, b) << type;
        }
    }
}

TEST(DSPEffectTest, AnEchoWhoseFeedbackOverflowsGoesBackToSilence)
{
    constexpr unsigned kFrames = 1024;
    std::unique_ptr<FMOD::DSPEffect> echo = FMOD::MakeDSPEffect(FMOD_DSP_TYPE_ECHO, kRate);
    echo->SetParameter(0, 10.0f); // ms
    echo->SetParameter(1, 4.0f);  // each repeat four times as loud
    std::vector<float> block(kFrames * 2);
    // A second of sine overflows the feedback many times over.
    size_t nonFinite = 0;
    for (unsigned b = 0; b < unsigned(kRate) / kFrames; ++b)
    {
        for (unsigned i = 0; i < kFrames * 2; ++i)
            block[i] = float(0.5 * std::sin(2 * kPi * 440.0 * (b * kFrames + i / 2) / kRate));
        echo->Process(block.data(), kFrames);
        nonFinite += CountNonFinite(block);
    }
    EXPECT_EQ(nonFinite, 0u);
    // Without input the repeats grow until they overflow once more; then the line is silent.
    for (unsigned b = 0; b < unsigned(kRate) / kFrames; ++b)
    {
        std::fill(block.begin(), block.end(), 0.0f);
        echo->Process(block.data(), kFrames);
        nonFinite += CountNonFinite(block);
    }
    EXPECT_EQ(nonFinite, 0u);
    EXPECT_EQ(std::count(block.begin(), block.end(), 0.0f), ptrdiff_t(block.size()));
}
// Filters of sibling groups run several at a time; the result must be that of each effect's own
// Process, whatever the number of effects, the block length and other kinds among them, including
// input that is not finite and a state that overflows.
TEST(DSPEffectTest, EffectsRunTogetherGiveEachEffectsOwnOutput)
{
    const FMOD_DSP_TYPE kinds[] = {FMOD_DSP_TYPE_LOWPASS, FMOD_DSP_TYPE_HIGHPASS, FMOD_DSP_TYPE_LOWPASS,
                                   FMOD_DSP_TYPE_ECHO, FMOD_DSP_TYPE_LOWPASS, FMOD_DSP_TYPE_HIGHPASS};
    const struct
    {
        int effects;
        unsigned frames;
    } cases[] = {{1, 1024}, {2, 1024}, {3, 1}, {5, 333}, {8, 1024}, {9, 257}, {17, 1024}, {12, 129}};
    for (const auto& c : cases)
    {
        std::vector<std::unique_ptr<FMOD::DSPEffect>> together, alone;
        for (int e = 0; e < c.effects; ++e)
            for (auto* list : {&together, &alone})
            {
                list->push_back(FMOD::MakeDSPEffect(kinds[e % 6], kRate));
                list->back()->SetParameter(0, 200.0f + 700.0f * float(e));
                if (kinds[e % 6] == FMOD_DSP_TYPE_ECHO)
                    list->back()->SetParameter(0, 10.0f);
            }
        for (int block = 0; block < 4; ++block)
        {
            std::vector<std::vector<float>> blocks(size_t(c.effects), std::vector<float>(c.frames * 2));
            for (int e = 0; e < c.effects; ++e)
                for (unsigned i = 0; i < c.frames * 2; ++i)
                    blocks[e][i] = float(0.7 * std::sin(0.01 * (e + 1) * (block * c.frames + i / 2) + (i & 1)));
            // The second block carries NaN and infinities; the third overflows the filters' state.
            if (block == 1)
                for (int e = 0; e < c.effects; e += 2)
                    blocks[e][(e * 7) % (c.frames * 2)] = (e % 4 == 0) ? std::nanf("") : -kInfinity;
            if (block == 2)
                for (int e = 1; e < c.effects; e += 3)
                    for (unsigned i = 0; i < c.frames * 2; i += 2)
                        blocks[e][i] = (i & 2) ? 3e38f : -3e38f;
            std::vector<std::vector<float>> expected = blocks;
            std::vector<FMOD::DSPEffect*> effects;
            std::vector<float*> pointers;
            for (int e = 0; e < c.effects; ++e)
            {
                alone[e]->Process(expected[e].data(), c.frames);
                effects.push_back(together[e].get());
                pointers.push_back(blocks[e].data());
            }
            FMOD::ProcessEffects(effects.data(), pointers.data(), effects.size(), c.frames);
            for (int e = 0; e < c.effects; ++e)
            {
                EXPECT_EQ(CountNonFinite(blocks[e]), 0u) << c.effects << " effects, effect " << e << ", block " << block;
                EXPECT_EQ(blocks[e], expected[e]) << c.effects << " effects, effect " << e << ", block " << block;
            }
        }
    }
}

// A reverb's tail fades into silence once its input ends, rather than settling on values below the
// smallest normal float (which cost far more to process on every sample that follows).
TEST_F(EffectsTest, AReverbTailFadesToExactSilence)
{
    FMOD::ChannelGroup* master = nullptr;
    m_System->getMasterChannelGroup(&master);
    FMOD::DSP* reverb = Create(FMOD_DSP_TYPE_SFXREVERB);
    reverb->setParameter(1, -1000.0f); // room
    reverb->setParameter(4, 0.3f);     // decay time (s)
    reverb->setParameter(8, 200.0f);   // reverb
    ASSERT_EQ(master->addDSP(reverb, nullptr), FMOD_OK);
    FMOD::Sound* burst = CreateFromMemory(MakeWAV(Sine(440, kRate, kRate / 10), 1, kRate), FMOD_2D);
    Play(burst);
    EXPECT_GT(RMS(Pull(kRate / 10), 0), 0.1);
    for (int second = 0; second < 7; ++second)
        Pull(kRate);
    const std::vector<float> late = Pull(kRate);
    EXPECT_EQ(std::count(late.begin(), late.end(), 0.0f), ptrdiff_t(late.size()));
    reverb->remove();
    reverb->release();
}
} // namespace
} // namespace AudioTest
