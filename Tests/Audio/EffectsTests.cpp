// Effects on channel groups, measured on rendered sines and impulses.

#include "Tests/Audio/AudioTestSupport.h"

using namespace AudioTest;

namespace
{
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
} // namespace
