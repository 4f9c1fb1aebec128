// Streamed sounds: Ogg Vorbis decoded as it plays (from memory, a stretch of a file, or file
// callbacks fed like a download that is still arriving) renders exactly what the whole-decoded
// sound renders, loops, seeks, waits while its source starves and ends when the data does; the
// streaming thread keeps the ring filled ahead of the mixer.

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>

#include "Platform/AudioEngine/MixerState.h"
#include "Platform/AudioEngine/SoundStreams.h"
#include "Tests/Audio/AudioTestSupport.h"

namespace AudioTest
{
namespace
{
std::vector<float> SineSweep(int frames)
{
    std::vector<float> mono(size_t(frames), 0.0f);
    for (int i = 0; i < frames; ++i)
        mono[size_t(i)] = float(0.6 * std::sin(2 * kPi * (300.0 + 0.01 * i) * i / kRate));
    return mono;
}

// A download as the audio clip's file callbacks present one: the bytes so far and an estimated
// total size; reads past the bytes so far are not ready, a read that reaches their end is short
// with "end of file"; seeks are refused (a stream played while it arrives).
struct GrowingDownload
{
    std::vector<uint8_t> all;
    size_t arrived = 0;
    unsigned estimatedSize = 0;
    std::mutex lock;
    int opens = 0, closes = 0;
};

struct DownloadReader
{
    GrowingDownload* download;
    unsigned position = 0;
};

FMOD_RESULT Open(const char* name, int, unsigned* size, void** handle, void** user)
{
    GrowingDownload* download = reinterpret_cast<GrowingDownload*>(const_cast<char*>(name));
    std::lock_guard<std::mutex> guard(download->lock);
    if (download->arrived == 0)
        return FMOD_ERR_NOTREADY;
    *size = download->estimatedSize;
    *handle = download;
    *user = new DownloadReader{download, 0};
    ++download->opens;
    return FMOD_OK;
}

FMOD_RESULT Close(void* handle, void* user)
{
    ++static_cast<GrowingDownload*>(handle)->closes;
    delete static_cast<DownloadReader*>(user);
    return FMOD_OK;
}

FMOD_RESULT Read(void*, void* buffer, unsigned count, unsigned* read, void* user)
{
    DownloadReader& reader = *static_cast<DownloadReader*>(user);
    std::lock_guard<std::mutex> guard(reader.download->lock);
    if (reader.download->arrived < reader.position)
        return FMOD_ERR_NOTREADY;
    const unsigned n = std::min<unsigned>(unsigned(reader.download->arrived - reader.position), count);
    std::memcpy(buffer, reader.download->all.data() + reader.position, n);
    reader.position += n;
    *read = n;
    return n < count ? FMOD_ERR_FILE_EOF : FMOD_OK;
}

FMOD_RESULT Seek(void*, unsigned, void*) { return FMOD_ERR_FILE_COULDNOTSEEK; }

class StreamTest : public AudioSystemTest
{
protected:
    FMOD::Sound* Create(const std::vector<uint8_t>& bytes, FMOD_MODE mode)
    {
        FMOD_CREATESOUNDEXINFO info = {};
        info.cbsize = 124;
        info.length = unsigned(bytes.size());
        FMOD::Sound* sound = nullptr;
        EXPECT_EQ(m_System->createSound(reinterpret_cast<const char*>(bytes.data()), mode | FMOD_OPENMEMORY, &info,
                                        &sound),
                  FMOD_OK);
        return sound;
    }
    // Pulls in uneven pieces, as an output would.
    std::vector<float> PullPieces(unsigned frames)
    {
        std::vector<float> out;
        const unsigned pieces[] = {1, 700, 1024, 333, 4096, 2000};
        for (size_t i = 0; out.size() < size_t(frames) * 2; ++i)
        {
            const unsigned n = std::min<unsigned>(pieces[i % 6], frames - unsigned(out.size() / 2));
            const std::vector<float> part = Pull(n);
            out.insert(out.end(), part.begin(), part.end());
        }
        return out;
    }
    // Plays the sound alone and renders frames; the voice is stopped afterwards.
    std::vector<float> Render(FMOD::Sound* sound, unsigned frames, float pitch = 1.0f, unsigned startFrame = 0)
    {
        FMOD::Channel* channel = Play(sound, true);
        float frequency = 0;
        channel->getFrequency(&frequency);
        channel->setFrequency(frequency * pitch);
        if (startFrame != 0)
        {
            EXPECT_EQ(channel->setPosition(startFrame, FMOD_TIMEUNIT_PCM), FMOD_OK);
        }
        channel->setPaused(false);
        std::vector<float> out = PullPieces(frames);
        channel->stop();
        return out;
    }
};

TEST_F(StreamTest, AStreamedOggRendersWhatTheWholeDecodedSoundRenders)
{
    const std::vector<uint8_t> ogg = MakeOggVorbis(SineSweep(kRate / 2), kRate);
    FMOD::Sound* sample = Create(ogg, FMOD_LOOP_OFF | FMOD_2D);
    FMOD::Sound* stream = Create(ogg, FMOD_LOOP_OFF | FMOD_2D | FMOD_CREATESTREAM);
    ASSERT_TRUE(sample && stream);
    ASSERT_NE(stream->data()->stream, nullptr);
    EXPECT_TRUE(stream->data()->pcm.empty());
    unsigned sampleLength = 0, streamLength = 0;
    sample->getLength(&sampleLength, FMOD_TIMEUNIT_PCM);
    stream->getLength(&streamLength, FMOD_TIMEUNIT_PCM);
    EXPECT_EQ(streamLength, sampleLength);

    // Plain, resampled, from a position: frame for frame the same, and a stream that ends stops.
    struct Case
    {
        float pitch;
        unsigned start;
    };
    for (const Case& c : {Case{1.0f, 0}, Case{1.37f, 0}, Case{0.61f, 9000}})
    {
        const std::vector<float> expected = Render(sample, kRate, c.pitch, c.start);
        const std::vector<float> actual = Render(stream, kRate, c.pitch, c.start);
        ASSERT_EQ(actual.size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i)
            ASSERT_EQ(actual[i], expected[i]) << "pitch " << c.pitch << " start " << c.start << " sample " << i;
        EXPECT_GT(RMS(actual, 0), 0.1);
    }
    int playing = -1;
    m_System->getChannelsPlaying(&playing);
    EXPECT_EQ(playing, 0);

    // Looping: the stream starts over at its end as the sample does, and its position wraps.
    sample->setMode(FMOD_LOOP_NORMAL);
    stream->setMode(FMOD_LOOP_NORMAL);
    const std::vector<float> loopedSample = Render(sample, kRate * 2);
    FMOD::Channel* channel = Play(stream);
    const std::vector<float> loopedStream = PullPieces(kRate * 2);
    ASSERT_EQ(loopedStream.size(), loopedSample.size());
    for (size_t i = 0; i < loopedSample.size(); ++i)
        ASSERT_EQ(loopedStream[i], loopedSample[i]) << i;
    unsigned position = 0;
    channel->getPosition(&position, FMOD_TIMEUNIT_PCM);
    EXPECT_EQ(position, unsigned(kRate * 2) % streamLength);
}

TEST_F(StreamTest, AStreamReadsItsStretchOfAFile)
{
    const std::vector<uint8_t> ogg = MakeOggVorbis(SineSweep(kRate / 4), kRate);
    const std::filesystem::path path = std::filesystem::temp_directory_path() / "korvu_stream_test.resource";
    {
        // The stream's bytes between others, as in a resource file.
        const std::vector<uint8_t> before(1000, 0xAB), after(500, 0xCD);
        FILE* out = std::fopen(path.c_str(), "wb");
        ASSERT_NE(out, nullptr);
        for (const std::vector<uint8_t>* part : {&before, &ogg, &after})
            std::fwrite(part->data(), 1, part->size(), out);
        std::fclose(out);
    }
    FMOD_CREATESOUNDEXINFO info = {};
    info.cbsize = 124;
    info.fileoffset = 1000;
    info.length = unsigned(ogg.size());
    FMOD::Sound* stream = nullptr;
    ASSERT_EQ(m_System->createSound(path.c_str(), FMOD_CREATESTREAM | FMOD_2D, &info, &stream), FMOD_OK);
    const std::vector<float> expected = Render(Create(ogg, FMOD_2D), kRate / 2);
    const std::vector<float> actual = Render(stream, kRate / 2);
    EXPECT_EQ(actual, expected);
    stream->release();
    std::filesystem::remove(path);
}

TEST_F(StreamTest, ADownloadStreamWaitsForItsBytesAndEndsWithThem)
{
    GrowingDownload download;
    download.all = MakeOggVorbis(SineSweep(kRate), kRate);
    const std::vector<float> expected = Render(Create(download.all, FMOD_LOOP_OFF | FMOD_2D), kRate * 3 / 2);
    download.estimatedSize = unsigned(download.all.size());

    FMOD_CREATESOUNDEXINFO info = {};
    info.cbsize = 124;
    info.useropen = Open;
    info.userclose = Close;
    info.userread = Read;
    info.userseek = Seek;
    const char* name = reinterpret_cast<const char*>(&download);
    const FMOD_MODE mode = FMOD_CREATESTREAM | FMOD_LOOP_OFF | FMOD_2D;
    FMOD::Sound* stream = nullptr;
    EXPECT_EQ(m_System->createSound(name, mode, &info, &stream), FMOD_ERR_NOTREADY);
    // Nothing yet, then not all of the headers.
    for (size_t arrived : {size_t(20), download.all.size() / 4})
    {
        download.arrived = arrived;
        EXPECT_EQ(m_System->createSound(name, mode, &info, &stream), FMOD_ERR_NOTREADY) << arrived;
    }
    EXPECT_EQ(download.opens, download.closes);

    // Two thirds of the file: the stream opens with an unknown length and plays what has arrived.
    download.arrived = download.all.size() * 2 / 3;
    ASSERT_EQ(m_System->createSound(name, mode, &info, &stream), FMOD_OK);
    unsigned length = 0;
    stream->getLength(&length, FMOD_TIMEUNIT_PCM);
    EXPECT_EQ(length, FMOD::kUnknownStreamLength);
    FMOD::Channel* channel = Play(stream);
    std::vector<float> heard = PullPieces(kRate);
    // The bytes run out before the second is over: the voice waits, silent, where it is.
    const std::vector<float> waiting = Pull(4096);
    bool playing = false;
    channel->isPlaying(&playing);
    EXPECT_TRUE(playing);
    EXPECT_EQ(RMS(waiting, 0), 0.0);
    unsigned before = 0, after = 0;
    channel->getPosition(&before, FMOD_TIMEUNIT_PCM);
    Pull(1000);
    channel->getPosition(&after, FMOD_TIMEUNIT_PCM);
    EXPECT_EQ(after, before);
    EXPECT_LT(before, unsigned(kRate));

    // The rest arrives: the sound goes on from where it waited and ends with the data.
    {
        std::lock_guard<std::mutex> guard(download.lock);
        download.arrived = download.all.size();
    }
    const std::vector<float> rest = PullPieces(kRate * 3 / 2);
    channel->isPlaying(&playing);
    EXPECT_FALSE(playing);
    // What was heard, with the silent wait left out, is the sound from its start.
    std::vector<float> joined(heard.begin(), heard.end());
    joined.resize(size_t(before) * 2);
    joined.insert(joined.end(), rest.begin(), rest.end());
    joined.resize(expected.size());
    for (size_t i = 0; i < size_t(kRate) * 2; ++i)
        ASSERT_EQ(joined[i], expected[i]) << i;
    stream->release();
    EXPECT_EQ(download.opens, download.closes);
}

TEST_F(StreamTest, TheStreamingThreadFillsTheRingAheadOfTheMixer)
{
    const std::vector<uint8_t> ogg = MakeOggVorbis(SineSweep(kRate), kRate);
    FMOD::Sound* stream = Create(ogg, FMOD_LOOP_NORMAL | FMOD_2D | FMOD_CREATESTREAM);
    FMOD::SoundStream& ring = *stream->data()->stream;
    Play(stream);
    size_t buffered = 0;
    for (int i = 0; i < 400 && buffered < ring.Capacity(); ++i)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::lock_guard<std::mutex> guard(ring.lock);
        buffered = ring.Buffered();
    }
    EXPECT_EQ(buffered, ring.Capacity());
    // Released while the thread may be at work: the source closes and nothing decodes after.
    stream->release();
}

// A caller-filled stream's read callback runs on the streaming thread under the stream's lock and
// asks its sound for its user data, while the mixer (which takes the stream's lock under the
// system's) may hold the system's lock: the callback must get its answer without that lock.
struct LockOrderProbe
{
    std::atomic<bool> armed{false}, entered{false}, systemHeld{false}, answered{false};
};

FMOD_RESULT LockOrderRead(FMOD::Sound* sound, void*, unsigned)
{
    void* user = nullptr;
    sound->getUserData(&user);
    LockOrderProbe& probe = *static_cast<LockOrderProbe*>(user);
    if (probe.armed.exchange(false))
    {
        probe.entered = true;
        while (!probe.systemHeld)
            std::this_thread::yield();
        void* again = nullptr;
        sound->getUserData(&again);
        probe.answered = again == &probe;
    }
    return FMOD_ERR_NOTREADY;
}

TEST_F(StreamTest, AReadCallbackGetsItsUserDataWhileTheMixerHoldsTheSystem)
{
    LockOrderProbe probe;
    FMOD_CREATESOUNDEXINFO info = {};
    info.cbsize = 124;
    info.length = 0xFFFFFFFFu;
    info.numchannels = 1;
    info.defaultfrequency = kRate;
    info.format = FMOD_SOUND_FORMAT_PCM16;
    info.pcmreadcallback = LockOrderRead;
    info.userdata = &probe;
    FMOD::Sound* sound = nullptr;
    ASSERT_EQ(m_System->createSound(nullptr, FMOD_OPENUSER | FMOD_CREATESTREAM | FMOD_LOOP_NORMAL | FMOD_2D, &info, &sound),
              FMOD_OK);
    Play(sound);
    probe.armed = true;
    for (int i = 0; i < 2000 && !probe.entered; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(probe.entered);
    m_System->lockDSP();
    probe.systemHeld = true;
    for (int i = 0; i < 2000 && !probe.answered; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(probe.answered);
    m_System->unlockDSP();
    sound->release();
}

// A sound that decodes whole to no frames (a header and no samples) opens as a stream that gives
// nothing and ends, looping or not.
TEST(StreamDecoderTest, AStreamOfNoFramesEndsWithoutDecodingAnything)
{
    const std::vector<uint8_t> wav = MakeWAV({}, 2, kRate);
    for (bool loop : {false, true})
    {
        FMOD_CREATESOUNDEXINFO info = {};
        info.cbsize = 124;
        info.length = unsigned(wav.size());
        std::unique_ptr<FMOD::StreamDecoder> decoder;
        ASSERT_EQ(FMOD::OpenStreamDecoder(reinterpret_cast<const char*>(wav.data()), FMOD_OPENMEMORY | FMOD_CREATESTREAM,
                                          &info, decoder),
                  FMOD_OK);
        ASSERT_EQ(decoder->frames, 0u);
        FMOD::SoundStream stream(std::move(decoder));
        stream.Fill(stream.Capacity(), loop);
        float frame[2] = {};
        EXPECT_EQ(stream.Take(frame, 1), 0u);
        EXPECT_TRUE(stream.Ended()) << loop;
        stream.Close();
    }
}
} // namespace
} // namespace AudioTest
