/*
 * Builds sound files in memory, measures rendered output and runs a bare FMOD system for tests
 * that need no manager. The WAV and tracker builders append bytes one at a time, so the result
 * does not depend on the host's byte order. The measuring functions take interleaved stereo, as
 * Pull returns it, and look at one channel. The fixture's SetUp creates the system that its other
 * methods use, so it has to succeed first.
 */
#include "Tests/Audio/AudioTestSupport.h"

#include <cstdlib>
#include <cstring>

namespace AudioTest
{
namespace
{
void Put32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(v >> (8 * i)));
}
void Put16(std::vector<uint8_t>& out, uint16_t v)
{
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}
// Writes exactly four characters without a terminator, so the tag must have at least four.
void PutTag(std::vector<uint8_t>& out, const char* tag)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(tag[i]));
}

// The RIFF header of a WAV file whose data chunk follows: format tag 1 (integer PCM) or 3 (float).
std::vector<uint8_t> WAVHeader(uint16_t formatTag, int bytesPerSample, size_t samples, int channels, int rate)
{
    std::vector<uint8_t> out;
    out.reserve(44 + samples * size_t(bytesPerSample));
    // The sample count covers all channels together, so it is not multiplied by the channel count
    // here.
    const uint32_t dataSize = uint32_t(samples * size_t(bytesPerSample));
    PutTag(out, "RIFF");
    // The RIFF size leaves out its own tag and size field: 44 header bytes less 8 make 36, plus
    // the data.
    Put32(out, dataSize + 36);
    PutTag(out, "WAVE");
    PutTag(out, "fmt ");
    Put32(out, 16);
    Put16(out, formatTag);
    Put16(out, uint16_t(channels));
    Put32(out, uint32_t(rate));
    Put32(out, uint32_t(rate * channels * bytesPerSample));
    // The size of one frame across all channels, followed by the bits of a single sample.
    Put16(out, uint16_t(channels * bytesPerSample));
    Put16(out, uint16_t(bytesPerSample * 8));
    PutTag(out, "data");
    Put32(out, dataSize);
    return out;
}
} // namespace

std::vector<uint8_t> MakeWAV(const std::vector<int16_t>& samples, int channels, int rate)
{
    std::vector<uint8_t> out = WAVHeader(1, 2, samples.size(), channels, rate);
    for (int16_t s : samples)
        Put16(out, uint16_t(s));
    return out;
}

std::vector<uint8_t> MakeFloatWAV(const std::vector<float>& samples, int channels, int rate)
{
    std::vector<uint8_t> out = WAVHeader(3, 4, samples.size(), channels, rate);
    for (float s : samples)
    {
        uint32_t bits;
        // Copies the float's bit pattern; a conversion to an integer would lose the fraction.
        std::memcpy(&bits, &s, 4);
        Put32(out, bits);
    }
    return out;
}

// The length is in frames, not seconds. The amplitude must stay within 32767, as a larger peak
// does not fit the 16-bit sample.
std::vector<int16_t> Sine(double frequency, int rate, int frames, double amplitude)
{
    std::vector<int16_t> out(static_cast<size_t>(frames));
    for (int i = 0; i < frames; ++i)
        out[size_t(i)] = int16_t(std::lround(amplitude * std::sin(2.0 * kPi * frequency * i / rate)));
    return out;
}

std::vector<int16_t> Constant(int16_t value, int frames) { return std::vector<int16_t>(size_t(frames), value); }

// Builds a four-channel module with one pattern and one looping sample. The parts must be appended
// in this order, because the format finds them by position: title, 31 sample records, song length
// and order table, tag, pattern, sample data.
std::vector<uint8_t> MakeTrackerModule()
{
    constexpr int kSampleBytes = 32;
    std::vector<uint8_t> out(20, 0); // title
    // Module words are stored high byte first, the reverse of the WAV fields above.
    auto putBE16 = [&](uint16_t v) {
        out.push_back(uint8_t(v >> 8));
        out.push_back(uint8_t(v));
    };
    // All 31 records must be present even though one is used. Each takes 22 + 2 + 1 + 1 + 2 + 2 =
    // 30 bytes, and lengths count 16-bit words, so 32 bytes are written as 16.
    for (int sample = 0; sample < 31; ++sample)
    {
        out.insert(out.end(), 22, 0); // name
        const bool used = sample == 0;
        putBE16(used ? kSampleBytes / 2 : 0); // length in words
        out.push_back(0);                     // finetune
        out.push_back(used ? 64 : 0);         // volume
        putBE16(0);                           // loop start in words
        putBE16(used ? kSampleBytes / 2 : 1); // loop length in words
    }
    out.push_back(1);   // song length
    out.push_back(127); // restart
    out.insert(out.end(), 128, 0); // order table: pattern 0
    PutTag(out, "M.K.");
    // 64 rows of 4 channels with 4 bytes per cell; a cell left at zero has no note and no effect.
    std::vector<uint8_t> pattern(64 * 4 * 4, 0);
    auto cell = [&](int row, int channel) { return &pattern[size_t((row * 4 + channel) * 4)]; };
    // Row 0: sample 1 at period 428 on channel 0, speed 3 on channel 1.
    const uint16_t period = 428;
    uint8_t* note = cell(0, 0);
    // The period 428 is 0x1AC, so the first byte gets 0x01 and the second 0xAC. The sample
    // number's low half sits in the upper half of the third byte.
    note[0] = uint8_t(period >> 8);
    note[1] = uint8_t(period);
    note[2] = 0x10;
    uint8_t* speed = cell(0, 1);
    speed[2] = 0x0F;
    speed[3] = 3;
    // The break on row 15 ends the pattern after 16 of its 64 rows, which at speed 3 is 48 ticks.
    uint8_t* patternBreak = cell(15, 1);
    patternBreak[2] = 0x0D;
    out.insert(out.end(), pattern.begin(), pattern.end());
    // Half the sample at 100 and half at -100 form one cycle of a square wave, which the loop
    // repeats.
    for (int i = 0; i < kSampleBytes; ++i)
        out.push_back(uint8_t(int8_t(i < kSampleBytes / 2 ? 100 : -100)));
    return out;
}

// Measures one channel from firstFrame to the end and returns 0 when no samples are left, which
// avoids a division by zero.
double RMS(const std::vector<float>& stereo, int channel, size_t firstFrame)
{
    double sum = 0;
    size_t n = 0;
    for (size_t i = firstFrame * 2 + size_t(channel); i < stereo.size(); i += 2, ++n)
        sum += double(stereo[i]) * stereo[i];
    return n ? std::sqrt(sum / double(n)) : 0.0;
}

// Compares each sample with the one a frame earlier. Zero counts as positive, so -1, 0, 1 is one
// crossing and not two.
int ZeroCrossings(const std::vector<float>& stereo, int channel)
{
    int crossings = 0;
    for (size_t i = size_t(channel) + 2; i < stereo.size(); i += 2)
        if ((stereo[i - 2] < 0.0f) != (stereo[i] < 0.0f))
            ++crossings;
    return crossings;
}

// The comparison with zero is exact, so even a very faint sample counts as sound. A silent channel
// gives -1.
long FirstNonZeroFrame(const std::vector<float>& stereo, int channel)
{
    for (size_t i = size_t(channel); i < stereo.size(); i += 2)
        if (stereo[i] != 0.0f)
            return long(i / 2);
    return -1;
}

// Output and format are set before init, as FMOD requires. A failed step ends SetUp at once, and
// TearDown therefore checks for a system before releasing it.
void AudioSystemTest::SetUp()
{
    ASSERT_EQ(FMOD::System_Create(&m_System), FMOD_OK);
    ASSERT_EQ(m_System->setOutput(FMOD_OUTPUTTYPE_BUFFER), FMOD_OK);
    ASSERT_EQ(m_System->setSoftwareFormat(kRate), FMOD_OK);
    ASSERT_EQ(m_System->init(100, 0, nullptr), FMOD_OK);
}

void AudioSystemTest::TearDown()
{
    if (m_System)
        m_System->release();
}

FMOD::Sound* AudioSystemTest::CreateFromMemory(const std::vector<uint8_t>& bytes, FMOD_MODE mode)
{
    FMOD_CREATESOUNDEXINFO info = {};
    info.cbsize = 124;
    // Sound data in memory carries no size of its own, so FMOD has to be given the length.
    info.length = unsigned(bytes.size());
    FMOD::Sound* sound = nullptr;
    EXPECT_EQ(m_System->createSound(reinterpret_cast<const char*>(bytes.data()), mode | FMOD_OPENMEMORY, &info, &sound),
              FMOD_OK);
    return sound;
}

FMOD::Channel* AudioSystemTest::Play(FMOD::Sound* sound, bool paused)
{
    FMOD::Channel* channel = nullptr;
    EXPECT_EQ(m_System->playSound(FMOD_CHANNEL_FREE, sound, paused, &channel), FMOD_OK);
    return channel;
}

std::vector<float> AudioSystemTest::Pull(unsigned frames)
{
    std::vector<float> out(size_t(frames) * 2);
    EXPECT_EQ(m_System->readBufferOutput(out.data(), frames), FMOD_OK);
    return out;
}

// FMOD returns the clock as two 32-bit halves. The high one is widened before the shift, since
// shifting a 32-bit value by 32 is undefined.
uint64_t AudioSystemTest::Clock()
{
    unsigned hi = 0, lo = 0;
    m_System->getDSPClock(&hi, &lo);
    return (uint64_t(hi) << 32) | lo;
}
} // namespace AudioTest
