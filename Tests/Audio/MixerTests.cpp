// The mixer rendered through the buffer output: levels, sample-exact starts, pause, pitch and
// resampling, channel ends and handles, the group tree and 3D attenuation.

#include <algorithm>
#include <chrono>
#include <thread>

#include "Tests/Audio/AudioTestSupport.h"

namespace AudioTest
{
namespace
{
// Renders constant and sine sounds through the mixer and compares the pulled frames with values
// worked out by hand. A typical test starts a voice paused, sets its volume, pan, delay, group or
// 3D position, unpauses it and pulls; positions advance with the frames pulled, so the sizes and
// order of the pulls are part of what is expected. A constant of 16384 decodes to 0.5, which lets
// a single frame show the gain on each side. The last tests need no fixture: one creates its own
// system for the no-sound output, the other only looks up error texts.
class MixerTest : public AudioSystemTest
{
};

TEST_F(MixerTest, FullScaleSineAtHalfVolumeHasHalfTheSineRMSOnBothSides)
{
    FMOD::Sound* sine = CreateFromMemory(MakeWAV(Sine(1000, kRate, kRate), 1, kRate));
    FMOD::Channel* channel = Play(sine, true);
    ASSERT_EQ(channel->setVolume(0.5f), FMOD_OK);
    ASSERT_EQ(channel->setPaused(false), FMOD_OK);
    const std::vector<float> out = Pull(kRate);
    // 16-bit samples are divided by 32768, so the peak is 32767 / 32768; a sine's RMS is its peak
    // / sqrt(2), here about 0.354 after the half volume. A centred mono sound reaches both sides
    // at full level, with no loss for centring.
    const double expected = 0.5 * (32767.0 / 32768.0) / std::sqrt(2.0);
    EXPECT_NEAR(RMS(out, 0), expected, expected * 0.005);
    EXPECT_NEAR(RMS(out, 1), expected, expected * 0.005);
}

TEST_F(MixerTest, DelayedStartsBeginOnTheirMixerFrameAndEqualDelaysTogether)
{
    FMOD::Sound* dc = CreateFromMemory(MakeWAV(Constant(16384, 4000), 1, kRate));
    Pull(700); // the clock is not at a block boundary
    FMOD::Channel* left = Play(dc, true);
    FMOD::Channel* right = Play(dc, true);
    left->setPan(-1.0f);
    right->setPan(1.0f);
    FMOD::Channel* later = Play(dc, true);
    later->setPan(-1.0f);
    later->setMute(true);

    // The lock keeps the mixer from advancing between reading the clock and giving both voices
    // their delay, so that both are measured from the same frame.
    ASSERT_EQ(m_System->lockDSP(), FMOD_OK);
    const uint64_t clock = Clock();
    const uint64_t start = clock + 1500; // crosses a mixer block boundary
    for (FMOD::Channel* c : {left, right})
    {
        // The 64-bit clock value is passed as its high and low 32-bit halves. It is set while the
        // voice is still paused, otherwise the voice could start before its delay applies.
        ASSERT_EQ(c->setDelay(FMOD_DELAYTYPE_DSPCLOCK_START, unsigned(start >> 32), unsigned(start)), FMOD_OK);
        c->setPaused(false);
    }
    ASSERT_EQ(m_System->unlockDSP(), FMOD_OK);
    const std::vector<float> out = Pull(4000);
    // The first pulled frame is the one at the clock value read above, so the start is at index
    // 1500. Opposite pans give each voice a side of its own, which makes the two starts separately
    // visible.
    EXPECT_EQ(FirstNonZeroFrame(out, 0), 1500);
    EXPECT_EQ(FirstNonZeroFrame(out, 1), 1500);

    // A delay already in the past starts at the next frame the mixer renders.
    const uint64_t past = Clock() - 10;
    later->setMute(false);
    later->setDelay(FMOD_DELAYTYPE_DSPCLOCK_START, unsigned(past >> 32), unsigned(past));
    later->setPaused(false);
    EXPECT_EQ(FirstNonZeroFrame(Pull(100), 0), 0);
}

TEST_F(MixerTest, PauseKeepsThePositionAndResumeContinuesFromIt)
{
    FMOD::Sound* sine = CreateFromMemory(MakeWAV(Sine(1000, kRate, kRate), 1, kRate));
    FMOD::Channel* channel = Play(sine);
    Pull(1000);
    unsigned position = 0;
    ASSERT_EQ(channel->getPosition(&position, FMOD_TIMEUNIT_PCM), FMOD_OK);
    EXPECT_EQ(position, 1000u);
    channel->setPaused(true);
    const std::vector<float> silent = Pull(500);
    EXPECT_EQ(FirstNonZeroFrame(silent, 0), -1);
    channel->getPosition(&position, FMOD_TIMEUNIT_PCM);
    EXPECT_EQ(position, 1000u);
    bool playing = false;
    EXPECT_EQ(channel->isPlaying(&playing), FMOD_OK);
    // A paused channel still counts as playing and keeps its handle.
    EXPECT_TRUE(playing);
    channel->setPaused(false);
    const std::vector<float> resumed = Pull(10);
    // The sine goes on from sample 1000 (a multiple of the period: it starts near 0 and rises).
    EXPECT_NEAR(resumed[2 * 3], std::sin(2 * kPi * 1000.0 * 1003 / kRate) * 32767.0 / 32768.0, 1e-3);
    channel->getPosition(&position, FMOD_TIMEUNIT_PCM);
    // 1000 frames before the pause and 10 after it; the 500 silent frames do not count.
    EXPECT_EQ(position, 1010u);
}

TEST_F(MixerTest, PitchTwoDoublesTheZeroCrossingsAndOtherRatesResample)
{
    FMOD::Sound* sine = CreateFromMemory(MakeWAV(Sine(500, kRate, kRate), 1, kRate));
    FMOD::Channel* normal = Play(sine);
    const int base = ZeroCrossings(Pull(kRate), 0);
    normal->stop();
    FMOD::Channel* doubled = Play(sine);
    float frequency = 0;
    doubled->getFrequency(&frequency);
    EXPECT_EQ(frequency, float(kRate));
    // The frequency is the number of source frames played per second, so 96000 reads the
    // one-second sound twice in a second of output. The sound holds 500 whole cycles, so the loop
    // joins without adding crossings.
    doubled->setFrequency(frequency * 2.0f);
    const int fast = ZeroCrossings(Pull(kRate), 0);
    EXPECT_NEAR(base, 1000, 2);
    EXPECT_NEAR(fast, 2 * base, 2);

    // A 44100 Hz sound keeps its pitch at the 48000 Hz output and advances 44100 frames a second.
    doubled->stop();
    // Two seconds long, so that the position after one second is 44100; a one-second loop would
    // have wrapped back to about 0.
    FMOD::Sound* cd = CreateFromMemory(MakeWAV(Sine(1000, 44100, 44100 * 2), 1, 44100));
    FMOD::Channel* resampled = Play(cd);
    EXPECT_NEAR(ZeroCrossings(Pull(kRate), 0), 2000, 2);
    unsigned position = 0;
    resampled->getPosition(&position, FMOD_TIMEUNIT_PCM);
    EXPECT_NEAR(double(position), 44100.0, 1.0);
}

TEST_F(MixerTest, ASoundThatEndsFreesItsChannelAndTheOldHandleNeverReachesTheNextVoice)
{
    FMOD::Sound* shortSound = CreateFromMemory(MakeWAV(Constant(8000, 300), 1, kRate), FMOD_LOOP_OFF | FMOD_2D);
    FMOD::Channel* channel = Play(shortSound);
    channel->setUserData(this);
    const std::vector<float> out = Pull(1024);
    EXPECT_EQ(FirstNonZeroFrame(out, 0), 0);
    // The last of the 300 frames has its full value and the next is exactly zero: the end neither
    // fades nor spills over.
    EXPECT_EQ(out[2 * 299], 8000.0f / 32768.0f);
    EXPECT_EQ(out[2 * 300], 0.0f);
    bool playing = true;
    // The call fails, yet it must still write false, since the variable was set to true
    // beforehand.
    EXPECT_EQ(channel->isPlaying(&playing), FMOD_ERR_INVALID_HANDLE);
    EXPECT_FALSE(playing);
    bool paused = false;
    EXPECT_EQ(channel->getPaused(&paused), FMOD_ERR_INVALID_HANDLE);

    FMOD::Channel* next = Play(shortSound);
    // The new voice needs a different handle even if it takes over the ended voice's place, or the
    // stop through the old handle below would silence it.
    EXPECT_NE(next, channel);
    EXPECT_EQ(channel->stop(), FMOD_ERR_INVALID_HANDLE);
    // Seeded with a non-null value, so the null expected below must have been written; the user
    // data of the ended voice must not carry over.
    void* user = this;
    EXPECT_EQ(next->getUserData(&user), FMOD_OK);
    EXPECT_EQ(user, nullptr);
    EXPECT_EQ(next->isPlaying(&playing), FMOD_OK);
    EXPECT_TRUE(playing);
    // Releasing a sound also ends the voices playing it and invalidates their handles.
    shortSound->release();
    EXPECT_EQ(next->isPlaying(&playing), FMOD_ERR_INVALID_HANDLE);
    // An arbitrary value must be refused, so a handle has to be checked before anything is read
    // through it.
    EXPECT_EQ(reinterpret_cast<FMOD::Channel*>(uintptr_t(0x1234567))->stop(), FMOD_ERR_INVALID_HANDLE);
}

TEST_F(MixerTest, GroupVolumesMultiplyDownTheTreeAndPausedGroupsHoldTheirChannels)
{
    FMOD::Sound* dc = CreateFromMemory(MakeWAV(Constant(16384, 4800), 1, kRate));
    FMOD::ChannelGroup *outer = nullptr, *inner = nullptr, *master = nullptr;
    ASSERT_EQ(m_System->createChannelGroup("Outer", &outer), FMOD_OK);
    ASSERT_EQ(m_System->createChannelGroup("Inner", &inner), FMOD_OK);
    ASSERT_EQ(m_System->getMasterChannelGroup(&master), FMOD_OK);
    ASSERT_EQ(outer->addGroup(inner), FMOD_OK);
    EXPECT_EQ(inner->addGroup(outer), FMOD_ERR_INVALID_PARAM); // no cycles
    outer->setVolume(0.5f);
    inner->setVolume(0.5f);
    master->setVolume(0.5f);
    FMOD::Channel* channel = Play(dc, true);
    ASSERT_EQ(channel->setChannelGroup(inner), FMOD_OK);
    channel->setPaused(false);
    // The sample's 0.5 times three volumes of 0.5 (inner, outer, master) gives 0.0625.
    EXPECT_FLOAT_EQ(Pull(10)[0], 0.5f * 0.125f);

    // The channel sits in the inner group, so this also shows that a pause reaches down through
    // sub-groups.
    outer->setPaused(true);
    unsigned before = 0, after = 0;
    channel->getPosition(&before, FMOD_TIMEUNIT_PCM);
    EXPECT_EQ(FirstNonZeroFrame(Pull(100), 0), -1);
    channel->getPosition(&after, FMOD_TIMEUNIT_PCM);
    EXPECT_EQ(before, after);
    outer->setPaused(false);

    // A released group hands its channels and sub-groups to the master group.
    ASSERT_EQ(outer->release(), FMOD_OK);
    FMOD::ChannelGroup* parent = nullptr;
    inner->getParentGroup(&parent);
    EXPECT_EQ(parent, master);
    // The released group's 0.5 drops out of the product, leaving inner and master: 0.5 * 0.25 =
    // 0.125, twice the level before.
    EXPECT_FLOAT_EQ(Pull(10)[0], 0.5f * 0.25f);
}

TEST_F(MixerTest, PanMovesAMonoSoundBetweenTheSides)
{
    FMOD::Sound* dc = CreateFromMemory(MakeWAV(Constant(16384, 4800), 1, kRate));
    FMOD::Channel* channel = Play(dc);
    channel->setPan(-1.0f);
    std::vector<float> out = Pull(10);
    EXPECT_FLOAT_EQ(out[0], 0.5f);
    EXPECT_FLOAT_EQ(out[1], 0.0f);
    channel->setPan(0.5f);
    out = Pull(10);
    // Panning halfway right halves the left side and leaves the right at full level: 0.5 * (1 -
    // 0.5) = 0.25 against 0.5.
    EXPECT_FLOAT_EQ(out[0], 0.25f);
    EXPECT_FLOAT_EQ(out[1], 0.5f);
}

// Carries the gain of the current case to the callback, whose parameters have no room for it.
float gCallbackGain = 1.0f;
// Starts at -1, which no distance can be, so the value 2 expected later proves that the callback
// ran.
float gLastDistance = -1.0f;
// Returns the gain of the case as it is, even negative or NaN, so that any limiting has to happen
// in the mixer.
float RolloffForTest(FMOD::Channel*, float distance)
{
    gLastDistance = distance;
    return gCallbackGain;
}

TEST_F(MixerTest, The3DGainComesFromTheRolloffCallbackAndStaysWithinZeroAndOne)
{
    m_System->set3DRolloffCallback(RolloffForTest);
    FMOD::Sound* sine = CreateFromMemory(MakeWAV(Sine(1000, kRate, kRate), 1, kRate), FMOD_LOOP_NORMAL | FMOD_3D);
    FMOD::Channel* channel = Play(sine, true);
    const FMOD_VECTOR ahead = {0, 0, 2};
    const FMOD_VECTOR zero = {0, 0, 0};
    ASSERT_EQ(channel->set3DAttributes(&ahead, &zero), FMOD_OK);
    channel->setPaused(false);

    const double full = (32767.0 / 32768.0) / std::sqrt(2.0);
    const struct
    {
        float callback;
        // The gain expected after limiting: 2 becomes 1, while -3 and NaN become 0. The last case
        // returns to 1 to show that the voice recovers from the NaN.
        float applied;
    } cases[] = {{0.5f, 0.5f}, {2.0f, 1.0f}, {-3.0f, 0.0f}, {std::nanf(""), 0.0f}, {1.0f, 1.0f}};
    for (const auto& c : cases)
    {
        gCallbackGain = c.callback;
        const std::vector<float> out = Pull(kRate);
        float applied = -1;
        ASSERT_EQ(channel->get3DAppliedGain(&applied), FMOD_OK);
        EXPECT_EQ(applied, c.applied) << c.callback;
        // The margin is a share of the full level, since a share of the expected level would be
        // zero in the silent cases.
        EXPECT_NEAR(RMS(out, 0), full * c.applied, full * 0.01) << c.callback;
        EXPECT_FLOAT_EQ(gLastDistance, 2.0f);
    }
}

TEST_F(MixerTest, A3DSoundToTheListenersRightPlaysOnTheRightAndPanLevelZeroIsCentred)
{
    FMOD::Sound* dc = CreateFromMemory(MakeWAV(Constant(16384, 4800), 1, kRate), FMOD_LOOP_NORMAL | FMOD_3D);
    FMOD::Channel* channel = Play(dc, true);
    const FMOD_VECTOR right = {5, 0, 0}, zero = {0, 0, 0}, forward = {0, 0, 1}, up = {0, 1, 0};
    // Looking along +z with +y up, the listener has +x on the right, where the source is placed.
    m_System->set3DListenerAttributes(0, &zero, &zero, &forward, &up);
    channel->set3DAttributes(&right, &zero);
    // The source is 5 away, inside the minimum distance of 10, so there is no attenuation and the
    // levels show the panning alone.
    channel->set3DMinMaxDistance(10.0f, 100.0f);
    channel->setPaused(false);
    std::vector<float> out = Pull(10);
    EXPECT_FLOAT_EQ(out[0], 0.0f);
    EXPECT_FLOAT_EQ(out[1], 0.5f);
    channel->set3DPanLevel(0.0f);
    out = Pull(10);
    EXPECT_FLOAT_EQ(out[0], 0.5f);
    EXPECT_FLOAT_EQ(out[1], 0.5f);
}

TEST_F(MixerTest, DopplerRaisesThePitchOfAnApproachingSource)
{
    FMOD::Sound* sine = CreateFromMemory(MakeWAV(Sine(1000, kRate, kRate), 1, kRate), FMOD_LOOP_NORMAL | FMOD_3D);
    FMOD::Channel* channel = Play(sine, true);
    // The source is 10 ahead of the listener, and the negative z velocity points towards it.
    const FMOD_VECTOR ahead = {0, 0, 10}, approaching = {0, 0, -34}, zero = {0, 0, 0};
    channel->set3DAttributes(&ahead, &approaching);
    channel->setPaused(false);
    // 340 / (340 - 34): about 11 % higher.
    EXPECT_NEAR(ZeroCrossings(Pull(kRate), 0), 2000.0 * 340.0 / 306.0, 4.0);
    // The velocity stays set; level 0 alone must take the pitch back to 1000 Hz, or 2000
    // crossings.
    channel->set3DDopplerLevel(0.0f);
    EXPECT_NEAR(ZeroCrossings(Pull(kRate), 0), 2000, 2);
    channel->set3DAttributes(&ahead, &zero);
}

TEST_F(MixerTest, TheMasterGroupsWaveDataAndSpectrumFollowTheMix)
{
    FMOD::Sound* sine = CreateFromMemory(MakeWAV(Sine(1000, kRate, kRate), 1, kRate));
    Play(sine);
    Pull(kRate / 2);
    FMOD::ChannelGroup* master = nullptr;
    m_System->getMasterChannelGroup(&master);
    // 480 frames hold ten cycles of 1000 Hz at 48 frames each, so the window contains the peak
    // wherever it starts.
    std::vector<float> wave(480);
    ASSERT_EQ(master->getWaveData(wave.data(), int(wave.size()), 0), FMOD_OK);
    double peak = 0;
    for (float v : wave)
        peak = std::max(peak, double(std::fabs(v)));
    EXPECT_NEAR(peak, 1.0, 0.01);

    std::vector<float> spectrum(1024);
    ASSERT_EQ(master->getSpectrum(spectrum.data(), int(spectrum.size()), 0, FMOD_DSP_FFT_WINDOW_HANNING), FMOD_OK);
    const size_t peakBin = size_t(std::max_element(spectrum.begin(), spectrum.end()) - spectrum.begin());
    // The 1024 bins span 0 to 24000 Hz, about 23.4 Hz each. 1000 Hz falls between bins 42 and 43,
    // hence the margin of one bin.
    const double binHz = double(kRate) / (2.0 * spectrum.size());
    EXPECT_NEAR(double(peakBin) * binHz, 1000.0, binHz);
    EXPECT_EQ(master->getSpectrum(spectrum.data(), 100, 0, FMOD_DSP_FFT_WINDOW_RECT), FMOD_ERR_INVALID_PARAM);
}

TEST(AudioOutputTest, TheNoSoundOutputAdvancesTheClockWithoutADeviceAndBufferReadsAreRefused)
{
    FMOD::System* system = nullptr;
    ASSERT_EQ(FMOD::System_Create(&system), FMOD_OK);
    // The output has to be chosen before init; the same call after it is refused further down.
    ASSERT_EQ(system->setOutput(FMOD_OUTPUTTYPE_NOSOUND), FMOD_OK);
    int drivers = 0;
    system->getNumDrivers(&drivers);
    EXPECT_EQ(drivers, 1);
    ASSERT_EQ(system->init(100, 0, nullptr), FMOD_OK);
    float frame[2];
    EXPECT_EQ(system->readBufferOutput(frame, 1), FMOD_ERR_UNSUPPORTED);
    unsigned hi = 0, lo = 0;
    // This output's clock runs without any pull, so the test polls it, for at most 400 * 5 ms = 2
    // s, and stops at the first value that is not zero.
    for (int i = 0; i < 400 && lo == 0; ++i)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        system->getDSPClock(&hi, &lo);
    }
    EXPECT_GT(lo, 0u);
    EXPECT_EQ(system->setOutput(FMOD_OUTPUTTYPE_BUFFER), FMOD_ERR_INITIALIZED);
    system->release();
}

TEST(AudioOutputTest, ErrorTextsOfTheResultCodes)
{
    EXPECT_STREQ(FMOD_ErrorString(FMOD_OK), "No errors.");
    EXPECT_STREQ(FMOD_ErrorString(FMOD_ERR_INVALID_HANDLE), "An invalid object handle was used. ");
    // A value outside the known codes must still give a text and not a null pointer.
    EXPECT_STREQ(FMOD_ErrorString(FMOD_RESULT(1234)), "Unknown error.");
}
} // namespace
} // namespace AudioTest
