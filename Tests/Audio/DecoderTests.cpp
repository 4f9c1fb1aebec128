// Sound creation from WAV, Ogg Vorbis, raw PCM and files, and refusal of damaged data.

#include <cstdio>
#include <filesystem>
#include <limits>

#include "Platform/AudioEngine/SoundDecoders.h"
#include "Tests/Audio/AudioTestSupport.h"

namespace AudioTest
{
namespace
{
// Feeds generated WAV, Ogg Vorbis, tracker module and raw PCM bytes to the decoders and compares
// the reported format, length and samples with what was put in. Most tests go through createSound,
// from memory or a temporary file; those about sample limits and damaged data call
// DecodeEncodedBytes directly to see the decoded buffer. Where the sound itself matters, the test
// plays it and pulls interleaved stereo frames, so frame n of the left side is at index 2 * n.
class DecoderTest : public AudioSystemTest
{
};

TEST_F(DecoderTest, AWAVSoundReportsItsFormatAndLength)
{
    // 22050 frames at 22050 Hz last one second, so the same sound must report 22050 in PCM units
    // and 1000 in milliseconds. The length counts the sound's own frames, not those of the 48000
    // Hz output.
    FMOD::Sound* sound = CreateFromMemory(MakeWAV(Sine(440, 22050, 22050), 1, 22050));
    FMOD_SOUND_TYPE type;
    FMOD_SOUND_FORMAT format;
    int channels = 0, bits = 0;
    ASSERT_EQ(sound->getFormat(&type, &format, &channels, &bits), FMOD_OK);
    EXPECT_EQ(type, FMOD_SOUND_TYPE_WAV);
    EXPECT_EQ(format, FMOD_SOUND_FORMAT_PCM16);
    EXPECT_EQ(channels, 1);
    EXPECT_EQ(bits, 16);
    float frequency = 0;
    sound->getDefaults(&frequency, nullptr, nullptr, nullptr);
    EXPECT_EQ(frequency, 22050.0f);
    unsigned length = 0;
    sound->getLength(&length, FMOD_TIMEUNIT_PCM);
    EXPECT_EQ(length, 22050u);
    sound->getLength(&length, FMOD_TIMEUNIT_MS);
    EXPECT_EQ(length, 1000u);
}

TEST_F(DecoderTest, AnOggVorbisSoundDecodesToItsSine)
{
    std::vector<float> mono(kRate);
    for (int i = 0; i < kRate; ++i)
        mono[size_t(i)] = float(0.8 * std::sin(2 * kPi * 1000.0 * i / kRate));
    const std::vector<uint8_t> ogg = MakeOggVorbis(mono, kRate);
    ASSERT_FALSE(ogg.empty());
    FMOD::Sound* sound = CreateFromMemory(ogg);
    ASSERT_NE(sound, nullptr);
    FMOD_SOUND_TYPE type;
    int channels = 0;
    sound->getFormat(&type, nullptr, &channels, nullptr);
    EXPECT_EQ(type, FMOD_SOUND_TYPE_OGGVORBIS);
    EXPECT_EQ(channels, 1);
    unsigned length = 0;
    sound->getLength(&length, FMOD_TIMEUNIT_PCM);
    EXPECT_EQ(length, unsigned(kRate));
    Play(sound);
    const std::vector<float> out = Pull(kRate / 2);
    // A sine crosses zero twice per cycle: 1000 Hz for half a second is 500 cycles, or 1000
    // crossings. The margin allows for the lossy codec and the edges of the window.
    EXPECT_NEAR(ZeroCrossings(out, 0), 1000, 4);
    EXPECT_NEAR(RMS(out, 0, 1000), 0.8 / std::sqrt(2.0), 0.02);
}

TEST_F(DecoderTest, ATrackerModulePlaysItsNoteForItsRowsThenEnds)
{
    const std::vector<uint8_t> module = MakeTrackerModule();
    FMOD_CREATESOUNDEXINFO info = {};
    info.cbsize = 124;
    info.length = unsigned(module.size());
    info.suggestedsoundtype = FMOD_SOUND_TYPE_MOD;
    FMOD::Sound* sound = nullptr;
    ASSERT_EQ(m_System->createSound(reinterpret_cast<const char*>(module.data()), FMOD_OPENMEMORY | FMOD_LOOP_OFF | FMOD_2D,
                                    &info, &sound),
              FMOD_OK);
    FMOD_SOUND_TYPE type;
    int channels = 0;
    sound->getFormat(&type, nullptr, &channels, nullptr);
    EXPECT_EQ(type, FMOD_SOUND_TYPE_MOD);
    // The module's four tracker channels are rendered down to stereo, and the format describes
    // that result.
    EXPECT_EQ(channels, 2);
    unsigned ms = 0;
    sound->getLength(&ms, FMOD_TIMEUNIT_MS);
    // 16 rows of 60 ms, give or take the renderer's own lead-in and ending.
    EXPECT_NEAR(double(ms), 1000.0, 100.0);

    Play(sound);
    // 1.25 s is 60000 frames, more than the longest length accepted above (1.1 s), so the last
    // 1000 frames lie past the song's end.
    const std::vector<float> out = Pull(kRate * 5 / 4);
    // Channel 0 of the module sits on the left; half a second of it holds the square's cycles.
    std::vector<float> firstHalf(out.begin() + 2 * 4800, out.begin() + 2 * (4800 + kRate / 2));
    // Two crossings per cycle over 0.5 s: about 259 crossings / 2 / 0.5 gives 259 Hz. The slice
    // runs from 0.1 s to 0.6 s, inside the 0.96 s of the song.
    EXPECT_NEAR(ZeroCrossings(firstHalf, 0) / 2.0 / 0.5, kTrackerModuleToneHz, kTrackerModuleToneHz * 0.03);
    EXPECT_GT(RMS(firstHalf, 0), 0.1);
    // After the song's 16 rows the voice has stopped.
    const std::vector<float> tail(out.end() - 2 * 1000, out.end());
    EXPECT_EQ(RMS(tail, 0), 0.0);
    // The variable now receives the number of playing voices; it still held the format's 2 from
    // above, so a zero has to have been written.
    EXPECT_EQ(m_System->getChannelsPlaying(&channels), FMOD_OK);
    EXPECT_EQ(channels, 0);
}

TEST_F(DecoderTest, RawPCMUsesTheCreationRecordsFormat)
{
    const std::vector<uint8_t> bytes = {0x00, 0x40, 0x00, 0xC0}; // 0.5, -0.5
    FMOD_CREATESOUNDEXINFO info = {};
    info.cbsize = 124;
    info.length = 4;
    info.numchannels = 1;
    info.defaultfrequency = 8000;
    info.format = FMOD_SOUND_FORMAT_PCM16;
    FMOD::Sound* sound = nullptr;
    ASSERT_EQ(m_System->createSound(reinterpret_cast<const char*>(bytes.data()), FMOD_OPENMEMORY | FMOD_OPENRAW, &info,
                                    &sound),
              FMOD_OK);
    unsigned length = 0;
    sound->getLength(&length, FMOD_TIMEUNIT_PCM);
    // 4 bytes / (1 channel * 2 bytes per sample) = 2 frames.
    EXPECT_EQ(length, 2u);
    // Raw data has no header to take a channel count from, so a zero here leaves the frame size
    // undefined and creation must fail.
    info.numchannels = 0;
    EXPECT_EQ(m_System->createSound(reinterpret_cast<const char*>(bytes.data()), FMOD_OPENMEMORY | FMOD_OPENRAW, &info,
                                    &sound),
              FMOD_ERR_INVALID_PARAM);
}

TEST_F(DecoderTest, FloatSamplesAreHeldWithinTheDecodedBoundAndNonFiniteOnesAreSilent)
{
    const float inf = std::numeric_limits<float>::infinity();
    const std::vector<float> stored = {3e38f, -3e38f, 70.0f, -1.5f, 0.25f, std::nanf(""), inf, -inf};
    const std::vector<uint8_t> wav = MakeFloatWAV(stored, 1, kRate);
    FMOD::DecodedSound decoded;
    ASSERT_EQ(FMOD::DecodeEncodedBytes(wav.data(), wav.size(), FMOD_SOUND_TYPE_UNKNOWN, decoded), FMOD_OK);
    EXPECT_EQ(decoded.format, FMOD_SOUND_FORMAT_PCMFLOAT);
    const float bound = FMOD::kMaxDecodedSample;
    // 70 comes out as the bound while -1.5 passes unchanged, so values moderately beyond full
    // scale survive decoding. Infinities become 0 and not the bound, which means they must be
    // recognised before clamping makes them look finite.
    EXPECT_EQ(decoded.pcm, (std::vector<float>{bound, -bound, bound, -1.5f, 0.25f, 0.0f, 0.0f, 0.0f}));
}

TEST_F(DecoderTest, AFileIsReadFromItsOffsetForItsLength)
{
    const std::vector<uint8_t> wav = MakeWAV(Sine(440, kRate, 4800), 1, kRate);
    // The process id keeps test processes running at the same time from sharing a file.
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("korvu-audio-" + std::to_string(::getpid()) + ".bin");
    {
        FILE* file = std::fopen(path.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        // Eight bytes of padding match the fileoffset below; the trailer checks that reading also
        // stops after info.length bytes.
        std::fwrite("PADDING!", 1, 8, file);
        std::fwrite(wav.data(), 1, wav.size(), file);
        std::fwrite("TRAILER", 1, 7, file);
        // Closing flushes the buffered bytes to disk before createSound opens the file by its
        // path.
        std::fclose(file);
    }
    FMOD_CREATESOUNDEXINFO info = {};
    info.cbsize = 124;
    info.fileoffset = 8;
    info.length = unsigned(wav.size());
    FMOD::Sound* sound = nullptr;
    // EXPECT and not ASSERT, so that a failure still reaches the removal of the file; the null
    // check on the sound below is needed for the same reason.
    EXPECT_EQ(m_System->createSound(path.c_str(), FMOD_DEFAULT, &info, &sound), FMOD_OK);
    unsigned length = 0;
    if (sound)
        sound->getLength(&length, FMOD_TIMEUNIT_PCM);
    EXPECT_EQ(length, 4800u);
    std::filesystem::remove(path);
    EXPECT_EQ(m_System->createSound(path.c_str(), FMOD_DEFAULT, &info, &sound), FMOD_ERR_FILE_NOTFOUND);
}

TEST_F(DecoderTest, DamagedAndTruncatedDataIsRefusedWithoutReadingPastIt)
{
    std::vector<float> mono(4800);
    for (size_t i = 0; i < mono.size(); ++i)
        mono[i] = float(std::sin(double(i) * 0.1));
    const std::pair<std::vector<uint8_t>, FMOD_SOUND_TYPE> inputs[] = {
        {MakeWAV(Sine(440, kRate, 4800), 1, kRate), FMOD_SOUND_TYPE_UNKNOWN},
        {MakeOggVorbis(mono, kRate), FMOD_SOUND_TYPE_UNKNOWN},
        {MakeTrackerModule(), FMOD_SOUND_TYPE_MOD}};
    for (const auto& [full, suggested] : inputs)
    {
        // Every prefix of the header region and a spread of longer ones, each in a buffer of
        // exactly its size so that the sanitizers see any read past it.
        for (size_t size = 0; size < full.size(); size += (size < 200 ? 1 : 997))
        {
            // The first size is 0, so an empty buffer, whose data() may be null, is also tried.
            std::vector<uint8_t> prefix(full.begin(), full.begin() + ptrdiff_t(size));
            FMOD::DecodedSound decoded;
            // A prefix may decode or be refused; what is fixed is that result and output agree:
            // frames * channels samples on success, none on failure.
            const FMOD_RESULT result = FMOD::DecodeEncodedBytes(prefix.data(), prefix.size(), suggested, decoded);
            if (result == FMOD_OK)
                EXPECT_EQ(decoded.pcm.size(), size_t(decoded.frames) * size_t(decoded.channels));
            else
                EXPECT_TRUE(decoded.pcm.empty());
        }
    }
    // The size field claims 0xFFFFFFFF bytes, but the array has 15 and ends inside the chunk tag,
    // so sizes read from the data cannot be relied on.
    const uint8_t junk[] = {'R', 'I', 'F', 'F', 0xFF, 0xFF, 0xFF, 0xFF, 'W', 'A', 'V', 'E', 'f', 'm', 't'};
    FMOD::DecodedSound decoded;
    EXPECT_NE(FMOD::DecodeEncodedBytes(junk, sizeof(junk), FMOD_SOUND_TYPE_WAV, decoded), FMOD_OK);
    // One byte short of the 12 that "RIFF", the size and "WAVE" take; the Ogg check below is one
    // short of its four-byte tag.
    EXPECT_FALSE(FMOD::LooksLikeWAV(junk, 11));
    EXPECT_FALSE(FMOD::LooksLikeOgg(junk, 3));
    EXPECT_EQ(FMOD::DecodeEncodedBytes(junk, sizeof(junk), FMOD_SOUND_TYPE_XM, decoded), FMOD_ERR_FORMAT);
}
} // namespace
} // namespace AudioTest
