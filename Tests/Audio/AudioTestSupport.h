#pragma once
// Fixtures of the audio tests: a system on the buffer output, sounds generated in memory, and
// measurements of rendered frames.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "Platform/AudioEngine/AudioEngine.h"
#include "Tests/Fixtures/OggVorbisWriter.h"

namespace AudioTest
{
constexpr int kRate = 48000;
constexpr double kPi = 3.14159265358979323846;

// A 16-bit PCM WAV file in memory.
std::vector<uint8_t> MakeWAV(const std::vector<int16_t>& samples, int channels, int rate);
// A 32-bit float WAV file in memory; the samples are stored as given, beyond full scale or not finite.
std::vector<uint8_t> MakeFloatWAV(const std::vector<float>& samples, int channels, int rate);
// Full-scale sine of a frequency, mono, as 16-bit samples.
std::vector<int16_t> Sine(double frequency, int rate, int frames, double amplitude = 32767.0);
std::vector<int16_t> Constant(int16_t value, int frames);
// A four-channel tracker module ("M.K.") of one pattern: channel 0 plays a looped 32-byte square
// wave at period 428 (one cycle per loop, so about 259 Hz) from the first row; speed 3, and a
// pattern break after row 15 ends the song after 16 rows (0.96 s).
std::vector<uint8_t> MakeTrackerModule();
constexpr double kTrackerModuleToneHz = 7093789.2 / (2.0 * 428.0) / 32.0;

double RMS(const std::vector<float>& stereo, int channel, size_t firstFrame = 0);
int ZeroCrossings(const std::vector<float>& stereo, int channel);
// Index of the first frame whose sample in the channel is not zero; -1 when none.
long FirstNonZeroFrame(const std::vector<float>& stereo, int channel);

class AudioSystemTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;
    FMOD::Sound* CreateFromMemory(const std::vector<uint8_t>& bytes, FMOD_MODE mode = FMOD_LOOP_NORMAL | FMOD_2D);
    FMOD::Channel* Play(FMOD::Sound* sound, bool paused = false);
    std::vector<float> Pull(unsigned frames);
    uint64_t Clock();

    FMOD::System* m_System = nullptr;
};
} // namespace AudioTest
