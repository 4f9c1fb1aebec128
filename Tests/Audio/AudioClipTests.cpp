// AudioClip: its serialized layout and the conversion of old data, sounds and channels made
// through the AudioManager on the buffer output, the pool of streamed sounds, the stream buffer
// and the helpers of the format.

#include <algorithm>
#include <mutex>
#include "Runtime/Audio/AudioClip.h"
#include "Runtime/Misc/WWW.h"
#include "Runtime/Serialize/CacheWrap.h"
#include "Runtime/Serialize/SerializedFile.h"
#include "Runtime/Audio/AudioManager.h"
#include "Tests/Audio/AudioTestSupport.h"
#include "Tests/Core/CoreTestSupport.h"
#include "PlatformDependent/Linux/FileUtilities.h"
#include "Tests/Fixtures/SerializedFileWriter.h"
#include "Tests/Fixtures/TransferFixtures.h"

namespace AudioTest
{
namespace
{
// The clip's layout of versions 1 and 2, as older files store it.
struct OldClipData
{
    // Selects the stored version number and, in Transfer, the name of the rate field, so one
    // struct can stand for both old layouts.
    int version = 1;
    std::string name = "old";
    // An index into the old format table, which has entries 0 to 5. The tests use 2 for mono, 4
    // for 16-bit stereo and 5 for Ogg Vorbis.
    int32_t format = 4;
    int32_t frequency = 22050;
    std::vector<uint8_t> data;
    bool decompressOnLoad = false;

    // The same function produces the type tree and the bytes, so the two agree. The order of the
    // calls is the stored order and must not change.
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(version);
        transfer.Transfer(name, "m_Name");
        transfer.Transfer(format, "m_Format", TransferMetaFlags(0x10));
        transfer.TransferWithTypeString(frequency, version == 2 ? "m_Frequency" : "m_Freq", "int");
        // Derived from the data and not kept as a member, so the stored size cannot disagree with
        // the bytes that follow.
        uint32_t size = uint32_t(data.size());
        transfer.TransferWithTypeString(size, "m_Size", "unsigned int");
        transfer.TransferTypelessData(data, "audio data");
        transfer.Transfer(decompressOnLoad, "m_DecompressOnLoad");
    }
};

// A download as a clip sees it: its URL, the bytes so far under its lock, its progress and its
// references.
class TestDownload : public WWW
{
public:
    explicit TestDownload(std::string url) : m_Url(std::move(url)) {}
    // References are just counted. The tests keep their downloads on the stack, so Release must
    // not delete, and a test can check that the count returns to 0.
    void Retain() override { ++references; }
    void Release() override { --references; }
    const uint8_t* GetData() override { return bytes.data(); }
    const uint8_t* GetPartialData() const override { return bytes.data(); }
    size_t GetSize() override { return bytes.size(); }
    size_t GetPartialSize() const override { return bytes.size(); }
    double GetETA() const override { return 0; }
    // The mutex is not recursive: a caller that locks twice on one thread before unlocking would
    // hang or worse.
    void LockPartialData() override { lock.lock(); }
    void UnlockPartialData() override { lock.unlock(); }
    void Cancel() override {}
    // Done means a progress of exactly 1; a value such as 0.99 counts as unfinished even if all
    // the bytes are there.
    bool IsDone() const override { return progress == 1.0f; }
    float GetProgress() const override { return progress; }
    float GetUploadProgress() const override { return 1.0f; }
    const char* GetError() override { return nullptr; }
    std::string GetUrl() const override { return m_Url; }
    bool HasDownloadedOrMayBlock() override { return IsDone(); }
    void BlockUntilDone() override {}
    WWWType GetType() const override { return kWWWTypeDirect; }

    // Tests write the bytes and the progress directly to act out a download, without any network.
    std::vector<uint8_t> bytes;
    float progress = 0.0f;
    int references = 0;
    std::mutex lock;

private:
    std::string m_Url;
};

// Gives every test a running AudioManager whose output goes to a buffer, so sound can be pulled
// and measured without a device. Clips made through the fixture are owned by it. The log hook is
// on while a test runs, so tests can count messages.
class AudioClipTest : public testing::Test
{
protected:
    void SetUp() override
    {
        EnsureMessageTables();
        // Must come before the manager starts its FMOD system, because the default output is
        // picked up when the system is set up.
        FMOD::System_SetDefaultOutput(FMOD_OUTPUTTYPE_BUFFER);
        m_Manager = static_cast<AudioManager*>(Object::CreateByClassID(ClassID::AudioManager));
        // Clips find the manager through this slot, so it has to be filled before a clip makes a
        // sound.
        SetManagerSlot(kAudioManagerSlot, m_Manager);
        m_Manager->Reset();
        m_Manager->AfterLoad(kAfterLoadFromDisk);
        ASSERT_NE(m_Manager->GetFMODSystem(), nullptr);
        // Startup may log messages of its own; they are dropped so that a test sees just those it
        // causes.
        CapturedLogs().clear();
        SetLogEntryHook(&CaptureLog);
    }
    void TearDown() override
    {
        // Unhooked first, so that messages from the teardown are not recorded.
        SetLogEntryHook(nullptr);
        // Clips go before the manager, because their sounds belong to the FMOD system the manager
        // owns.
        for (AudioClip* clip : m_Clips)
            Object::DeleteObject(clip);
        Object::DeleteObject(m_Manager);
        SetManagerSlot(kAudioManagerSlot, nullptr);
        // The default output is shared by the whole process, so later tests would inherit the
        // buffer output if it were not put back.
        FMOD::System_SetDefaultOutput(FMOD_OUTPUTTYPE_AUTODETECT);
    }
    // The vector holds pointers, so the returned reference stays valid when more clips are made.
    // It ends with DeleteClip or the teardown.
    AudioClip& MakeClip()
    {
        m_Clips.push_back(static_cast<AudioClip*>(Object::CreateByClassID(ClassID::AudioClip)));
        return *m_Clips.back();
    }
    // Clips that hold a download go before the download does.
    void DeleteClip(AudioClip& clip)
    {
        // Taken off the list before it is deleted, or the teardown would delete it again. The clip
        // must come from MakeClip: erasing at the end position is undefined.
        m_Clips.erase(std::find(m_Clips.begin(), m_Clips.end(), &clip));
        Object::DeleteObject(&clip);
    }
    // Writes the old struct under the class name "AudioClip" and reads the bytes into a real clip
    // with the old type tree, which makes the clip run its conversion.
    AudioClip& ReadOld(OldClipData& old)
    {
        AudioClip& clip = MakeClip();
        const TypeTree tree = GenerateFixtureTypeTree(old, "AudioClip");
        std::vector<uint8_t> bytes = WriteFixtureBytes(old);
        // The whole record must be consumed; a shorter count would mean the old fields were not
        // followed to the end.
        EXPECT_EQ(ReadFixtureBytesChecked(clip, "AudioClip", tree, bytes), int64_t(bytes.size()));
        return clip;
    }
    // Returns interleaved stereo, two floats per frame. Pulling is also what moves playback
    // forward: a channel advances by the frames pulled, not by the clock.
    std::vector<float> Pull(unsigned frames)
    {
        std::vector<float> out(size_t(frames) * 2);
        m_Manager->GetFMODSystem()->readBufferOutput(out.data(), frames);
        return out;
    }

    AudioManager* m_Manager = nullptr;
    std::vector<AudioClip*> m_Clips;
};

TEST_F(AudioClipTest, TheLayoutIsVersionThreeWithItsFieldsInOrder)
{
    AudioClip& clip = MakeClip();
    const TypeTree tree = GenerateFixtureTypeTree(clip, "AudioClip");
    // The version decides which conversion a stored clip goes through, so a change of layout has
    // to come with a new number.
    EXPECT_EQ(tree.m_Version, 3);
    std::vector<std::string> names;
    for (const TypeTree& child : tree.m_Children)
        names.push_back(child.m_Name + ":" + child.m_Type);
    EXPECT_EQ(names, (std::vector<std::string>{"m_Name:string", "m_Format:SInt32", "m_Type:SInt32", "m_3D:bool",
                                                "m_UseHardware:bool", "m_Stream:int", "m_AudioData:vector"}));

    // Written and read back, the data and the settings survive (a clip streamed from memory
    // keeps its data).
    std::vector<float> samples(2000, 0.25f);
    // The content is real Ogg data, because InitFromData makes a sound of it and reports failure
    // if it cannot.
    const std::vector<uint8_t> ogg = MakeOggVorbis(samples, 22050);
    ASSERT_TRUE(clip.InitFromData(ogg.data(), ogg.size(), false, false, AudioClip::kCompressedInMemory, false,
                                  FMOD_SOUND_TYPE_OGGVORBIS, FMOD_SOUND_FORMAT_PCM16));
    std::vector<uint8_t> bytes = WriteFixtureBytes(clip);
    AudioClip& copy = MakeClip();
    // Read with the clip's own current layout, so no conversion takes part here.
    EXPECT_EQ(ReadFixtureBytes(copy, bytes), int64_t(bytes.size()));
    EXPECT_EQ(copy.GetAudioData(), ogg);
    EXPECT_EQ(copy.GetLoadType(), AudioClip::kCompressedInMemory);
    EXPECT_FALSE(copy.Is3D());
    EXPECT_EQ(copy.GetType(), FMOD_SOUND_TYPE_OGGVORBIS);
    EXPECT_EQ(copy.GetFormat(), FMOD_SOUND_FORMAT_PCM16);
}

TEST_F(AudioClipTest, OldRawPCMBecomesTheSpecifiedWAVFile)
{
    OldClipData old;
    old.format = 4; // 16-bit stereo
    old.frequency = 22050;
    old.data.assign(4000, 0);
    // A step of 7 repeats only after 256 bytes, so a shift or swap of samples during the
    // conversion would show in the comparison below.
    for (size_t i = 0; i < old.data.size(); ++i)
        old.data[i] = uint8_t(i * 7);
    AudioClip& clip = ReadOld(old);
    const std::vector<uint8_t>& wav = clip.GetAudioData();
    // A 44-byte header is put in front of the 4000 bytes of samples.
    ASSERT_EQ(wav.size(), 4044u);
    // WAV fields are little-endian. The top byte is made unsigned before the shift by 24, since a
    // set high bit would not fit in an int.
    auto u32 = [&](size_t at) { return uint32_t(wav[at] | wav[at + 1] << 8 | wav[at + 2] << 16 | uint32_t(wav[at + 3]) << 24); };
    auto u16 = [&](size_t at) { return uint32_t(wav[at] | wav[at + 1] << 8); };
    EXPECT_EQ(std::string(wav.begin(), wav.begin() + 4), "RIFF");
    // The RIFF size leaves out the first 8 bytes of the file: 4044 - 8 = 4036.
    EXPECT_EQ(u32(4), 4036u);
    EXPECT_EQ(std::string(wav.begin() + 8, wav.begin() + 16), "WAVEfmt ");
    // The format block of plain PCM is 16 bytes long, and the 1 after it is the tag for PCM.
    EXPECT_EQ(u32(16), 16u);
    EXPECT_EQ(u16(20), 1u);
    EXPECT_EQ(u16(22), 2u);
    EXPECT_EQ(u32(24), 22050u);
    // Bytes per second: 22050 frames of 4 bytes each. The 4 is 2 channels times 2 bytes, checked
    // next.
    EXPECT_EQ(u32(28), 88200u);
    EXPECT_EQ(u16(32), 4u);
    EXPECT_EQ(u16(34), 16u);
    EXPECT_EQ(std::string(wav.begin() + 36, wav.begin() + 40), "data");
    EXPECT_EQ(u32(40), 4000u);
    EXPECT_TRUE(std::equal(old.data.begin(), old.data.end(), wav.begin() + 44));
    // Old data has no 3D flag, so it follows from the channel count: stereo gives a 2D clip and
    // mono a 3D one.
    EXPECT_FALSE(clip.Is3D());
    EXPECT_EQ(clip.GetFormat(), FMOD_SOUND_FORMAT_PCM16);
    EXPECT_EQ(clip.GetType(), FMOD_SOUND_TYPE_WAV);
    // Without the old decompress flag a clip stays compressed in memory; the mono clip below sets
    // the flag and gets the other load type.
    EXPECT_EQ(clip.GetLoadType(), AudioClip::kCompressedInMemory);

    // Version 2 names its rate "m_Frequency"; mono indices give a 3D clip; decompress on load.
    OldClipData mono;
    mono.version = 2;
    mono.format = 2;
    mono.frequency = 11025;
    mono.data.assign(10, 1);
    mono.decompressOnLoad = true;
    AudioClip& monoClip = ReadOld(mono);
    EXPECT_TRUE(monoClip.Is3D());
    EXPECT_EQ(monoClip.GetLoadType(), AudioClip::kDecompressOnLoad);
    // 44 header bytes plus 10 bytes of samples.
    ASSERT_EQ(monoClip.GetAudioData().size(), 54u);
    // Bytes 24 and 25 are the low half of the rate field. 11025 fits in 16 bits, so they hold all
    // of it, which shows that the renamed field was read.
    EXPECT_EQ(monoClip.GetAudioData()[24] | monoClip.GetAudioData()[25] << 8, 11025 & 0xFFFF);
}

TEST_F(AudioClipTest, AnOldFormatIndexOutsideItsTableIsRefused)
{
    // One index below the table, the first one past its end and one far outside.
    for (int32_t index : {-1, 6, 1000000})
    {
        OldClipData old;
        old.format = index;
        old.data.assign(64, 5);
        // Cleared on each pass, so that the count of one message below belongs to this index
        // alone.
        CapturedLogs().clear();
        AudioClip& clip = ReadOld(old);
        // The samples are dropped along with the format, since nothing could play them without
        // knowing their layout. With no data, making a sound fails as well.
        EXPECT_TRUE(clip.GetAudioData().empty()) << index;
        EXPECT_EQ(clip.GetType(), FMOD_SOUND_TYPE_UNKNOWN);
        ASSERT_EQ(CapturedLogs().size(), 1u);
        EXPECT_NE(CapturedLogs()[0].message.find("unknown old sample format"), std::string::npos);
        EXPECT_FALSE(clip.CreateFMODSound());
    }
}

TEST_F(AudioClipTest, AnOldOggClipTakesItsChannelCountFromTheIdentificationHeader)
{
    std::vector<float> samples(4800, 0.1f);
    OldClipData old;
    // Index 5 holds a complete Ogg file, so the data is kept byte for byte and gets no WAV header.
    old.format = 5;
    old.data = MakeOggVorbis(samples, kRate);
    AudioClip& clip = ReadOld(old);
    EXPECT_EQ(clip.GetType(), FMOD_SOUND_TYPE_OGGVORBIS);
    EXPECT_EQ(clip.GetFormat(), FMOD_SOUND_FORMAT_PCM16);
    // The old fields do not store a channel count for Ogg, so it is read from the stream. One
    // channel makes the clip 3D, as with old PCM.
    EXPECT_EQ(clip.GetChannelCount(), 1);
    EXPECT_TRUE(clip.Is3D());
    EXPECT_EQ(clip.GetAudioData(), old.data);
    int channels = 0;
    // 40 bytes is the least that reaches the channel count: 27 bytes of page header, 1 segment
    // entry, 7 bytes of packet type and "vorbis", 4 of version, then the count. With 39 it is cut
    // off.
    EXPECT_TRUE(IsOggVorbisHeader(old.data.data(), 40, &channels));
    EXPECT_FALSE(IsOggVorbisHeader(old.data.data(), 39, &channels));
    std::vector<uint8_t> continued(old.data.begin(), old.data.begin() + 40);
    // Byte 5 holds the page flags and its lowest bit marks a packet continued from an earlier
    // page, which a first header cannot be.
    continued[5] |= 0x1;
    EXPECT_FALSE(IsOggVorbisHeader(continued.data(), continued.size(), &channels));
}

TEST_F(AudioClipTest, ADecompressedClipMakesItsSoundFreesItsDataAndGivesPausedChannels)
{
    // One second of a sine: 44100 samples at 44100 Hz, which gives the length of 1.0 checked
    // below.
    const std::vector<uint8_t> wav = MakeWAV(Sine(1000, 44100, 44100), 1, 44100);
    AudioClip& clip = MakeClip();
    ASSERT_TRUE(clip.InitFromData(wav.data(), wav.size(), true, false, AudioClip::kDecompressOnLoad, false,
                                  FMOD_SOUND_TYPE_WAV, FMOD_SOUND_FORMAT_PCM16));
    EXPECT_EQ(clip.GetState(), AudioClip::kStateReady);
    // The decoded sound holds its own samples, so the encoded bytes are no longer needed and are
    // freed.
    EXPECT_TRUE(clip.GetAudioData().empty());
    EXPECT_EQ(clip.GetFrequency(), 44100);
    EXPECT_EQ(clip.GetChannelCount(), 1);
    EXPECT_EQ(clip.GetBitsPerSample(), 16);
    EXPECT_EQ(clip.GetSampleCount(), 44100u);
    EXPECT_FLOAT_EQ(clip.GetLength(), 1.0f);
    // A decoded sound can play on several channels at once, so both channels below share it and
    // the pool stays empty.
    EXPECT_EQ(clip.GetSoundPoolSize(), 0u);
    FMOD::Channel* a = clip.CreateChannel();
    FMOD::Channel* b = clip.CreateChannel();
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    bool paused = false;
    // Channels start paused so that volume, position and looping can be set before anything is
    // heard.
    a->getPaused(&paused);
    EXPECT_TRUE(paused);
    FMOD_MODE mode = 0;
    a->getMode(&mode);
    EXPECT_TRUE(mode & FMOD_3D);
    // The sound itself does not loop: looping is the channel's.
    EXPECT_TRUE(mode & FMOD_LOOP_OFF);
}

TEST_F(AudioClipTest, AnOggClipKeptCompressedPoolsOneSoundPerSimultaneousChannel)
{
    std::vector<float> samples(4800);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = float(0.5 * std::sin(double(i) * 0.05));
    const std::vector<uint8_t> ogg = MakeOggVorbis(samples, kRate);
    AudioClip& clip = MakeClip();
    ASSERT_TRUE(clip.InitFromData(ogg.data(), ogg.size(), false, false, AudioClip::kCompressedInMemory, false,
                                  FMOD_SOUND_TYPE_OGGVORBIS, FMOD_SOUND_FORMAT_PCM16));
    // A stream has one read position, so one sound cannot serve two channels. This is why streamed
    // clips keep a pool.
    EXPECT_TRUE(clip.GetCreateMode() & FMOD_CREATESTREAM);
    EXPECT_EQ(clip.GetAudioData(), ogg); // streamed from memory: the data stays
    // Making the clip already creates one sound, which the first channel takes; the second channel
    // has to add another.
    EXPECT_EQ(clip.GetSoundPoolSize(), 1u);
    FMOD::Channel* first = clip.CreateChannel();
    FMOD::Channel* second = clip.CreateChannel();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(clip.GetSoundPoolSize(), 2u);
    FMOD::Sound *firstSound = nullptr, *secondSound = nullptr;
    first->getCurrentSound(&firstSound);
    second->getCurrentSound(&secondSound);
    EXPECT_NE(firstSound, secondSound);
    // Both play to their end; the next channel reuses the first pair.
    first->setPaused(false);
    second->setPaused(false);
    // 9600 frames is twice the clip's 4800 samples, enough for both channels to end and free their
    // sounds.
    Pull(9600);
    FMOD::Channel* third = clip.CreateChannel();
    ASSERT_NE(third, nullptr);
    FMOD::Sound* thirdSound = nullptr;
    third->getCurrentSound(&thirdSound);
    // A free sound is looked for from the front of the pool, so the first one is taken again and
    // the pool does not grow.
    EXPECT_EQ(thirdSound, firstSound);
    EXPECT_EQ(clip.GetSoundPoolSize(), 2u);
}

TEST_F(AudioClipTest, ADownloadStreamsByTheExtensionOfItsURL)
{
    struct Case
    {
        const char* url;
        const char* extension; // null: streams as Ogg Vorbis
    };
    // Case does not matter, as ".OGG" is accepted. A query string counts as part of the extension,
    // so "ogg?id=3" is refused. The last URL has a dot just in its host name, which does not
    // count, and its extension is empty.
    const Case cases[] = {{"http://example.com/Music/Theme.OGG", nullptr},
                          {"http://example.com/song.mp3", "mp3"},
                          {"http://example.com/song.ogg?id=3", "ogg?id=3"},
                          {"http://example.com/music/theme", ""}};
    for (const Case& c : cases)
    {
        // Declared inside the loop, so it goes away at the end of each pass; a clip still linked
        // to it has to be deleted before that.
        TestDownload download(c.url);
        CapturedLogs().clear();
        AudioClip& clip = MakeClip();
        EXPECT_EQ(clip.InitStream(&download, false), c.extension == nullptr) << c.url;
        if (c.extension == nullptr)
        {
            EXPECT_EQ(clip.GetType(), FMOD_SOUND_TYPE_OGGVORBIS);
            // The link runs both ways: the download knows its clip, and the clip holds one
            // reference. Deleting the clip undoes both.
            EXPECT_EQ(download.GetAudioClip(), &clip);
            EXPECT_EQ(download.references, 1);
            // Nothing has arrived: the clip waits.
            EXPECT_FALSE(clip.ReadyToPlay());
            EXPECT_EQ(clip.GetState(), AudioClip::kStateNotReady);
            DeleteClip(clip);
            EXPECT_EQ(download.GetAudioClip(), nullptr);
            EXPECT_EQ(download.references, 0);
            continue;
        }
        // A refusal leaves no link and no reference, so this clip may outlive the download and
        // wait for the teardown.
        EXPECT_EQ(download.GetAudioClip(), nullptr) << c.url;
        EXPECT_EQ(download.references, 0) << c.url;
        ASSERT_EQ(CapturedLogs().size(), 1u) << c.url;
        EXPECT_EQ(CapturedLogs()[0].message,
                  std::string("Streaming of '") + c.extension + "' on this platform is not supported");
    }
}

TEST_F(AudioClipTest, DownloadCallbacksEstimateTheSizeSeekAndReadWhatHasArrived)
{
    TestDownload download("http://example.com/a.ogg");
    AudioClip& clip = MakeClip();
    ASSERT_TRUE(clip.InitStream(&download, false));
    // FMOD hands its open callback a name, and here that name is really the address of the
    // download. It is converted to WWW first because the callback turns the pointer back into that
    // type, and the address of the derived object need not be the same.
    const char* name = reinterpret_cast<const char*>(static_cast<WWW*>(&download));
    unsigned size = 0;
    void *handle = nullptr, *state = nullptr;
    // Nothing has arrived, so there is no size to estimate yet. This is reported as "not ready",
    // which differs from an error: opening can be tried again.
    EXPECT_EQ(AudioClip::DownloadOpen(name, 0, &size, &handle, &state), FMOD_ERR_NOTREADY);
    EXPECT_EQ(AudioClip::DownloadOpen(nullptr, 0, &size, &handle, &state), FMOD_ERR_INVALID_PARAM);

    for (int i = 0; i < 1000; ++i)
        download.bytes.push_back(uint8_t(i));
    download.progress = 0.5f;
    ASSERT_EQ(AudioClip::DownloadOpen(name, 0, &size, &handle, &state), FMOD_OK);
    // The full size is estimated from what has arrived and the progress: 1000 / 0.5 = 2000.
    EXPECT_EQ(size, 2000u);
    // Seeking is limited by the estimate of 2000, not by the 1000 bytes present.
    EXPECT_EQ(AudioClip::DownloadSeek(handle, 2500, state), FMOD_ERR_FILE_COULDNOTSEEK);
    EXPECT_EQ(AudioClip::DownloadSeek(handle, 990, state), FMOD_OK);
    uint8_t buffer[64] = {};
    unsigned read = 0;
    // 64 bytes are asked for but 10 are left after position 990. They are delivered, and the
    // end-of-file result tells FMOD that the read was short.
    EXPECT_EQ(AudioClip::DownloadRead(handle, buffer, 64, &read, state), FMOD_ERR_FILE_EOF);
    EXPECT_EQ(read, 10u);
    // The bytes count up modulo 256, so the one at 990 is 222; this shows that the read started
    // where the seek went.
    EXPECT_EQ(buffer[0], uint8_t(990));
    EXPECT_EQ(AudioClip::DownloadRead(handle, buffer, 4, &read, state), FMOD_ERR_FILE_EOF);
    EXPECT_EQ(read, 0u);
    // 1500 lies inside the estimate but past the data, so the seek succeeds and the read asks for
    // patience instead of reporting the end.
    EXPECT_EQ(AudioClip::DownloadSeek(handle, 1500, state), FMOD_OK);
    EXPECT_EQ(AudioClip::DownloadRead(handle, buffer, 4, &read, state), FMOD_ERR_NOTREADY);
    EXPECT_EQ(AudioClip::DownloadRead(nullptr, buffer, 4, &read, state), FMOD_ERR_INVALID_PARAM);
    EXPECT_EQ(AudioClip::DownloadClose(handle, state), FMOD_OK);

    // Without progress the estimate is what has arrived, never a conversion of infinity; a
    // quotient past 32 bits is held at its largest value.
    EXPECT_EQ(AudioClip::EstimateDownloadSize(700, 0.0f), 700u);
    EXPECT_EQ(AudioClip::EstimateDownloadSize(700, -1.0f), 700u);
    EXPECT_EQ(AudioClip::EstimateDownloadSize(700, std::nanf("")), 700u);
    // 700 / 1e-30 is far beyond 32 bits.
    EXPECT_EQ(AudioClip::EstimateDownloadSize(700, 1e-30f), 0xFFFFFFFFu);
    EXPECT_EQ(AudioClip::EstimateDownloadSize(1234, 1.0f), 1234u);
    download.progress = 0.0f;
    // Opening again takes a fresh estimate; with a progress of 0 it is the 1000 bytes present.
    ASSERT_EQ(AudioClip::DownloadOpen(name, 0, &size, &handle, &state), FMOD_OK);
    EXPECT_EQ(size, 1000u);
    AudioClip::DownloadClose(handle, state);

    // A true stream refuses every seek.
    TestDownload live("http://example.com/b.ogg");
    live.bytes = download.bytes;
    live.progress = 0.5f;
    AudioClip& liveClip = MakeClip();
    ASSERT_TRUE(liveClip.InitStream(&live, true));
    const char* liveName = reinterpret_cast<const char*>(static_cast<WWW*>(&live));
    ASSERT_EQ(AudioClip::DownloadOpen(liveName, 0, &size, &handle, &state), FMOD_OK);
    // Even a seek to the start is refused, although those bytes are in memory.
    EXPECT_EQ(AudioClip::DownloadSeek(handle, 0, state), FMOD_ERR_FILE_COULDNOTSEEK);
    AudioClip::DownloadClose(handle, state);
    // Both clips go before the end of the test, while the downloads they reference still exist.
    DeleteClip(liveClip);
    DeleteClip(clip);
}

TEST_F(AudioClipTest, ADownloadedClipWaitsForTheWholeDownloadUnlessItPlaysWhileArriving)
{
    // One second of a 500 Hz sine with amplitude 0.5, so the level of the output can be predicted.
    std::vector<float> samples(kRate);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = float(0.5 * std::sin(2 * kPi * 500.0 * double(i) / kRate));
    const std::vector<uint8_t> ogg = MakeOggVorbis(samples, kRate);

    TestDownload whole("http://example.com/whole.ogg");
    whole.bytes = ogg;
    // All the bytes are present but the progress is below 1, so the clip must go by the progress
    // and not by the data.
    whole.progress = 0.99f;
    AudioClip& clip = MakeClip();
    // Made 2D so that the level measured below does not depend on the listener or the distance.
    clip.Set3D(false);
    ASSERT_TRUE(clip.InitStream(&whole, false));
    EXPECT_FALSE(clip.ReadyToPlay());
    EXPECT_EQ(clip.CreateChannel(), nullptr);
    whole.progress = 1.0f;
    // Asking is what makes the sound once the download is done, so the sample count and rate are
    // known after this call.
    ASSERT_TRUE(clip.ReadyToPlay());
    EXPECT_EQ(clip.GetSampleCount(), unsigned(kRate));
    EXPECT_EQ(clip.GetFrequency(), kRate);
    FMOD::Channel* channel = clip.CreateChannel();
    ASSERT_NE(channel, nullptr);
    channel->setPaused(false);
    // The RMS of a sine is its amplitude over the square root of 2, about 0.354. The tolerance
    // leaves room for the lossy encoding.
    EXPECT_NEAR(RMS(Pull(kRate / 2), 0), 0.5 / std::sqrt(2.0), 0.02);

    // Played while arriving: ready as soon as the headers are there, length unknown, and every
    // channel starts the download's sound over.
    TestDownload live("http://example.com/live.ogg");
    // Two thirds of the file is enough for the headers and for the quarter second pulled below.
    live.bytes.assign(ogg.begin(), ogg.begin() + ptrdiff_t(ogg.size() * 2 / 3));
    live.progress = 0.66f;
    AudioClip& liveClip = MakeClip();
    liveClip.Set3D(false);
    ASSERT_TRUE(liveClip.InitStream(&live, true));
    ASSERT_TRUE(liveClip.ReadyToPlay());
    // A sound that plays while its data arrives is not pooled: the clip has one at a time, and it
    // is replaced for each channel.
    EXPECT_EQ(liveClip.GetSoundPoolSize(), 0u);
    // The largest value stands for an unknown length.
    EXPECT_EQ(liveClip.GetSampleCount(), 0xFFFFFFFFu);
    FMOD::Channel* first = liveClip.CreateChannel();
    ASSERT_NE(first, nullptr);
    FMOD::Sound* firstSound = liveClip.GetSound();
    first->setPaused(false);
    EXPECT_NEAR(RMS(Pull(kRate / 4), 0), 0.5 / std::sqrt(2.0), 0.02);
    // Starting over releases the sound in use, which also ends the channel playing it. That is why
    // the first handle is invalid below.
    FMOD::Channel* again = liveClip.CreateChannel();
    ASSERT_NE(again, nullptr);
    EXPECT_NE(liveClip.GetSound(), firstSound);
    bool playing = true;
    EXPECT_EQ(first->isPlaying(&playing), FMOD_ERR_INVALID_HANDLE);
    DeleteClip(liveClip);
    DeleteClip(clip);
    // Each clip gave back its reference when it was deleted.
    EXPECT_EQ(live.references, 0);
    EXPECT_EQ(whole.references, 0);
}

TEST_F(AudioClipTest, AClipStreamedFromDiscPlaysItsStretchOfTheStreamingImage)
{
    std::vector<float> samples(kRate / 2);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = float(0.5 * std::sin(2 * kPi * 750.0 * double(i) / kRate));
    const std::vector<uint8_t> ogg = MakeOggVorbis(samples, kRate);

    // A built clip streamed from disc: its stored data is where it lies in the streaming image.
    // (Its settings without data: no sound is made for it.)
    AudioClip& written = MakeClip();
    // The size is 0, so the call fails, yet the settings are kept, and those are what gets
    // written.
    EXPECT_FALSE(written.InitFromData(ogg.data(), 0, false, false, AudioClip::kStreamFromDisc, false,
                                      FMOD_SOUND_TYPE_OGGVORBIS, FMOD_SOUND_FORMAT_PCM16));
    SerializedFileWriter writer;
    // The 300 filler bytes move the clip's data away from offset 0, so a reader that ignored the
    // offset would find rubbish.
    writer.AddResourceImageBytes(kStreamingResourceImage, std::vector<uint8_t>(300, 0xEE));
    const uint32_t offset = writer.AddResourceImageBytes(kStreamingResourceImage, ogg);
    SerializedFileWriter::ObjectRecord& record = writer.AddObject(written, 1);
    ASSERT_GE(record.bytes.size(), 4u);
    record.bytes.resize(record.bytes.size() - 4); // the empty array's count
    // In place of the count come the offset and then the size, each as 4 bytes with the lowest
    // first.
    for (uint32_t word : {offset, uint32_t(ogg.size())})
        for (int i = 0; i < 4; ++i)
            record.bytes.push_back(uint8_t(word >> (8 * i)));
    const std::string folder = MakeTemporaryFolder("korvu_audio_stream");
    const std::string path = folder + "/sharedassets0.assets";
    ASSERT_TRUE(writer.WriteFiles(path));
    const std::string imagePath = path + "." + SerializedFileWriter::ResourceImageSuffix(kStreamingResourceImage);

    ResourceImage image(imagePath, true);
    SerializedFile file;
    ASSERT_TRUE(file.InitializeRead(path, nullptr, nullptr, &image, 16384, 2, 0));
    AudioClip& clip = MakeClip();
    // An object is passed in, so the stored data is read into the existing clip and no new one is
    // created.
    Object* object = &clip;
    ASSERT_EQ(file.ReadObject(1, clip.GetInstanceID(), kCreateObjectDefault, true, nullptr, nullptr, object),
              kReadObjectSuccess);
    // Reading the record takes just the position and size; the encoded bytes stay in the image
    // file.
    EXPECT_TRUE(clip.GetAudioData().empty());
    EXPECT_EQ(clip.GetLoadType(), AudioClip::kStreamFromDisc);
    // The sound is made in this step and not while reading, so there is nothing to play before it.
    clip.AfterLoad(kAfterLoadFromDisk);
    ASSERT_NE(clip.GetSound(), nullptr);
    EXPECT_TRUE(clip.GetCreateMode() & FMOD_CREATESTREAM);
    // Half a second of samples, as encoded. This shows that the stream was opened at the right
    // stretch of the image.
    EXPECT_EQ(clip.GetSampleCount(), unsigned(kRate / 2));
    FMOD::Channel* channel = clip.CreateChannel();
    ASSERT_NE(channel, nullptr);
    channel->setPaused(false);
    EXPECT_NEAR(RMS(Pull(kRate / 4), 0), 0.5 / std::sqrt(2.0), 0.02);
    // The clip is deleted while its files still exist, because its sound may be reading from the
    // image.
    DeleteClip(clip);
    DeletePath(folder);
}

TEST_F(AudioClipTest, ASoundReadingTheStreamBufferPlaysWhatArrivesAndWaitsBetween)
{
    AudioClip& clip = MakeClip();
    FMOD_CREATESOUNDEXINFO info = {};
    info.cbsize = 124;
    // The end is unknown, since data keeps arriving, so the length is set to the largest value.
    info.length = 0xFFFFFFFFu;
    info.decodebuffersize = 4096;
    info.format = FMOD_SOUND_FORMAT_PCM16;
    info.defaultfrequency = kRate;
    info.numchannels = 1;
    info.pcmreadcallback = AudioClip::MoviePCMRead;
    // The read callback gets just the sound, and finds the clip whose buffer it drains through
    // this pointer.
    info.userdata = &clip;
    // The sound is opened from the format given in the structure, as there is no file or header to
    // read it from.
    const FMOD_MODE mode = FMOD_LOOP_NORMAL | FMOD_SOFTWARE | FMOD_CREATESTREAM | FMOD_OPENUSER | FMOD_IGNORETAGS |
                           FMOD_3D_CUSTOMROLLOFF | FMOD_2D;
    FMOD::Sound* sound = nullptr;
    ASSERT_EQ(m_Manager->GetFMODSystem()->createSound(nullptr, mode, &info, &sound), FMOD_OK);
    FMOD::Channel* channel = nullptr;
    ASSERT_EQ(m_Manager->GetFMODSystem()->playSound(FMOD_CHANNEL_FREE, sound, false, &channel), FMOD_OK);

    // Takes frames of a constant 16-bit mono value, 2 bytes each. A constant makes gaps or repeats
    // easy to count in the output.
    auto append = [&](int16_t value, int frames) {
        const std::vector<int16_t> samples(size_t(frames), value);
        ASSERT_TRUE(clip.AppendStreamData(reinterpret_cast<const uint8_t*>(samples.data()), samples.size() * 2));
    };
    EXPECT_EQ(FirstNonZeroFrame(Pull(1000), 0), -1); // nothing yet: it waits
    append(16384, 8192);
    // 3000 frames more than were appended, so the end of this pull runs out of data.
    std::vector<float> out = Pull(8192 + 3000);
    // 16384 / 32768 is 0.5. The mono sound reaches both output sides at full level, hence two
    // values per frame, and not one sample may be lost.
    EXPECT_EQ(std::count(out.begin(), out.begin() + 8192 * 2, 0.5f), 8192 * 2);
    EXPECT_EQ(RMS(std::vector<float>(out.begin() + 8192 * 2, out.end()), 0), 0.0);
    // Running dry gives silence but does not end the channel, so data that comes later is still
    // played.
    bool playing = false;
    channel->isPlaying(&playing);
    EXPECT_TRUE(playing);
    unsigned position = 0;
    channel->getPosition(&position, FMOD_TIMEUNIT_PCM);
    // The 3000 silent frames are not counted: the position follows the samples delivered.
    EXPECT_EQ(position, 8192u);

    append(-16384, 4096);
    out = Pull(4096);
    EXPECT_EQ(std::count(out.begin(), out.end(), -0.5f), 4096 * 2);
    // Released before the teardown deletes the clip, since the callback would otherwise be left
    // with a pointer to it.
    sound->release();
}

TEST_F(AudioClipTest, TheStreamBufferHoldsAtMostItsLimitAndHandsOutWholeReads)
{
    AudioClip& clip = MakeClip();
    std::vector<uint8_t> block(0x8000, 3);
    EXPECT_TRUE(clip.AppendStreamData(block.data(), block.size()));
    // This brings the total to 0xFFFF bytes, the most that is held. One more is refused, and a
    // refused block leaves the buffer unchanged.
    EXPECT_TRUE(clip.AppendStreamData(block.data(), 0x7FFF));
    EXPECT_FALSE(clip.AppendStreamData(block.data(), 1)); // 0x10000 would be held
    std::vector<uint8_t> out(0x10000, 0);
    // One byte more than is held: the read fails as a whole and takes nothing out, so the smaller
    // read that follows still succeeds.
    EXPECT_FALSE(clip.ReadStreamData(out.data(), 0x10000));
    EXPECT_TRUE(clip.ReadStreamData(out.data(), 0x8000));
    EXPECT_EQ(out[0], 3);
    // The read made room, so the byte that was refused before now fits.
    EXPECT_TRUE(clip.AppendStreamData(block.data(), 1));
    clip.ClearStreamData();
    EXPECT_FALSE(clip.ReadStreamData(out.data(), 1));
}

TEST(AudioClipHelpers, CreateModesFollowTheLoadTypeAndTheSoundType)
{
    // This test does not use the fixture, so it prepares the message tables and deletes its clip
    // by itself. No AudioManager is set up.
    EnsureMessageTables();
    AudioClip* clip = static_cast<AudioClip*>(Object::CreateByClassID(ClassID::AudioClip));
    const std::vector<uint8_t> bytes(16, 0);
    struct Case
    {
        int loadType;
        FMOD_SOUND_TYPE type;
        bool is3D;
        // In these rows 0x10 goes with 3D and 0x8 with 2D. Among the compressed load types, 0x80
        // goes with Ogg Vorbis and 0x200 with the other sound types.
        FMOD_MODE expected;
    } cases[] = {
        {AudioClip::kDecompressOnLoad, FMOD_SOUND_TYPE_OGGVORBIS, true, 0x4008042 | 0x10 | 0x800},
        {AudioClip::kCompressedInMemory, FMOD_SOUND_TYPE_OGGVORBIS, false, 0x4008042 | 0x8 | 0x800 | 0x80},
        {AudioClip::kCompressedInMemory, FMOD_SOUND_TYPE_WAV, false, 0x4008042 | 0x8 | 0x800 | 0x200},
        {AudioClip::kCompressedInMemory, FMOD_SOUND_TYPE_XM, true, 0x4008042 | 0x10 | 0x800 | 0x200},
        {AudioClip::kStreamFromDisc, FMOD_SOUND_TYPE_WAV, true, 0x4008042 | 0x10 | 0x800},
    };
    for (const Case& c : cases)
    {
        // The result is ignored: 16 zero bytes are no playable sound, and the mode depends just on
        // the settings stored by the call.
        clip->InitFromData(bytes.data(), bytes.size(), c.is3D, false, c.loadType, false, c.type, FMOD_SOUND_FORMAT_PCM16);
        EXPECT_EQ(clip->GetCreateMode(), c.expected) << c.loadType << " " << c.type;
    }
    clip->SetStreamedResource("sharedassets0.resource", 128, 4096);
    // The clip still has the settings of the last row, so 0x10 stays. With a resource file the
    // mode gains 0x80 and loses the 0x800 seen in every row above.
    EXPECT_EQ(clip->GetCreateMode(), FMOD_MODE(0x4008042 | 0x10 | 0x80));
    const FMOD_CREATESOUNDEXINFO info = clip->FillCreateInfo();
    EXPECT_EQ(info.cbsize, 124);
    // Length and offset mark out the clip's stretch of the resource file, so the sound does not
    // run into its neighbours.
    EXPECT_EQ(info.length, 4096u);
    EXPECT_EQ(info.fileoffset, 128u);
    Object::DeleteObject(clip);
}

TEST(AudioClipHelpers, ExtensionsSwapsAndWAVWrapping)
{
    const std::pair<const char*, FMOD_SOUND_TYPE> extensions[] = {
        {"ogg", FMOD_SOUND_TYPE_OGGVORBIS}, {"wav", FMOD_SOUND_TYPE_WAV}, {"it", FMOD_SOUND_TYPE_IT},
        {"xm", FMOD_SOUND_TYPE_XM},         {"s3m", FMOD_SOUND_TYPE_S3M}, {"mod", FMOD_SOUND_TYPE_MOD},
        {"mp3", FMOD_SOUND_TYPE_UNKNOWN},   {"OGG", FMOD_SOUND_TYPE_UNKNOWN}, {"", FMOD_SOUND_TYPE_UNKNOWN}};
    // The comparison is case-sensitive, so "OGG" is unknown here; a caller has to convert the
    // extension to lower case first.
    for (const auto& [extension, type] : extensions)
        EXPECT_EQ(GetFMODSoundTypeFromExtension(extension), type) << extension;

    // Eight bytes are swapped; the ninth is there to show that nothing past size times count is
    // touched.
    uint8_t data[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    SwapSampleBytes(data, 2, 4);
    EXPECT_EQ(std::vector<uint8_t>(data, data + 9), (std::vector<uint8_t>{2, 1, 4, 3, 6, 5, 8, 7, 9}));
    // Works on the result of the first swap, so the group 2, 1, 4, 3 is reversed to 3, 4, 1, 2.
    SwapSampleBytes(data, 4, 2);
    EXPECT_EQ(std::vector<uint8_t>(data, data + 9), (std::vector<uint8_t>{3, 4, 1, 2, 7, 8, 5, 6, 9}));
    // A sample size of 3, a count of 0 and a negative count must each leave the data alone.
    for (auto [size, count] : {std::pair{3, 2}, std::pair{2, 0}, std::pair{2, -5}})
    {
        SwapSampleBytes(data, size, count);
        EXPECT_EQ(std::vector<uint8_t>(data, data + 9), (std::vector<uint8_t>{3, 4, 1, 2, 7, 8, 5, 6, 9}));
    }
    // No samples still give a complete 44-byte header, and the null pointer is not read.
    EXPECT_EQ(WrapPCMInWAV(nullptr, 0, 1, 8000).size(), 44u);
}
} // namespace

namespace
{
TEST_F(AudioClipTest, ClipsArePlayableAgainAfterTheSystemIsReinitialised)
{
    std::vector<float> samples(4800, 0.25f);
    const std::vector<uint8_t> ogg = MakeOggVorbis(samples, kRate);
    AudioClip& clip = MakeClip();
    ASSERT_TRUE(clip.InitFromData(ogg.data(), ogg.size(), false, false, AudioClip::kCompressedInMemory, false,
                                  FMOD_SOUND_TYPE_OGGVORBIS, FMOD_SOUND_FORMAT_PCM16));
    FMOD::Channel* before = clip.CreateChannel();
    ASSERT_NE(before, nullptr);
    // Changing the speaker mode restarts the FMOD system, which destroys every sound and channel,
    // so handles taken earlier become invalid.
    m_Manager->SetSpeakerMode(7);
    bool playing = false;
    EXPECT_EQ(before->isPlaying(&playing), FMOD_ERR_INVALID_HANDLE);
    // The clip still has its encoded data, so its sound can be made again. The pool starts over
    // with one sound, as after the first load.
    EXPECT_EQ(clip.GetSoundPoolSize(), 1u);
    FMOD::Channel* after = clip.CreateChannel();
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(after->isPlaying(&playing), FMOD_OK);
}
} // namespace
} // namespace AudioTest
