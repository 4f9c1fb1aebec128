// AudioManager: the system's creation with its output fall-back and speaker modes, the settings
// and their serialized layout, the listener volume on the master group.

#include <cstdlib>

#include "Runtime/Audio/AudioManager.h"
#include "Tests/Audio/AudioTestSupport.h"
#include "Tests/Core/CoreTestSupport.h"
#include "Tests/Fixtures/TransferFixtures.h"

namespace AudioTest
{
namespace
{
// Creates audio managers under different outputs and speaker modes and checks the resulting
// system, the serialized settings and the behaviour before a system exists. Most tests go through
// Make, which resets a manager, optionally patches its speaker mode as if loaded, and runs
// AfterLoad to create the system. SetUp picks the default output that AfterLoad will find, so a
// test that wants another one has to change it before calling Make. Log entries are captured
// during each test, which lets a test assert that start-up was silent. TearDown undoes the
// process-wide settings and deletes the manager held in m_Manager.
class AudioManagerTest : public testing::Test
{
protected:
    void SetUp() override
    {
        EnsureMessageTables();
        FMOD::System_SetDefaultOutput(FMOD_OUTPUTTYPE_BUFFER);
        CapturedLogs().clear();
        SetLogEntryHook(&CaptureLog);
    }
    void TearDown() override
    {
        SetLogEntryHook(nullptr);
        // Null when a test has deleted its manager itself or has not created one.
        if (m_Manager)
            Object::DeleteObject(m_Manager);
        SetManagerSlot(kAudioManagerSlot, nullptr);
        FMOD::System_SetDefaultOutput(FMOD_OUTPUTTYPE_AUTODETECT);
    }
    // Overwrites m_Manager without deleting the old one, so a test that calls this twice has to
    // delete the first manager in between. Mode 2 is what Reset leaves, so it needs no patching.
    AudioManager& Make(int speakerMode = 2)
    {
        m_Manager = static_cast<AudioManager*>(Object::CreateByClassID(ClassID::AudioManager));
        SetManagerSlot(kAudioManagerSlot, m_Manager);
        m_Manager->Reset();
        if (speakerMode != 2)
        {
            // As loaded from the settings.
            std::vector<uint8_t> bytes = WriteFixtureBytes(*m_Manager);
            // Three four-byte floats come before the speaker mode, which puts it at offset 3 * 4 =
            // 12. The offset follows the field order checked in the serialization test and has to
            // change with it.
            std::memcpy(bytes.data() + 12, &speakerMode, 4);
            ReadFixtureBytes(*m_Manager, bytes);
        }
        // Runs after the patch because the system is created here from the mode stored by then.
        m_Manager->AfterLoad(kAfterLoadFromDisk);
        return *m_Manager;
    }
    AudioManager* m_Manager = nullptr;
};

TEST_F(AudioManagerTest, SettingsAreSerializedInTheirOrderWithTheirStoredNames)
{
    AudioManager& manager = Make();
    const TypeTree tree = GenerateFixtureTypeTree(manager, "AudioManager");
    const std::pair<const char*, const char*> expected[] = {{"m_Volume", "float"},       {"m_SpeedOfSound", "float"},
                                                            {"Doppler Factor", "float"}, {"Default Speaker Mode", "SInt32"},
                                                            {"Rolloff Scale", "float"},  {"m_DSPBufferSize", "int"}};
    // Fatal on a mismatch, since the loop below indexes expected by the child's position.
    ASSERT_EQ(tree.m_Children.size(), std::size(expected));
    size_t i = 0;
    for (const TypeTree& child : tree.m_Children)
    {
        EXPECT_EQ(child.m_Name, expected[i].first);
        EXPECT_EQ(child.m_Type, expected[i].second);
        // Only the first field, m_Volume, carries this flag; the comparison also fails if another
        // field gains it.
        EXPECT_EQ(child.m_MetaFlag & 0x800, i == 0 ? 0x800u : 0u) << child.m_Name;
        ++i;
    }
    const std::vector<uint8_t> bytes = WriteFixtureBytes(manager);
    // Six values of four bytes each, in the order listed above, with no padding. A changed default
    // fails here as well as a changed layout.
    EXPECT_EQ(bytes, HexBytes("0000803F 0080AD43 0000803F 02000000 0000803F 00000000"));
}

TEST_F(AudioManagerTest, AfterLoadCreatesTheSystemAndAppliesVolumeAndThe3DSettings)
{
    AudioManager& manager = Make();
    ASSERT_NE(manager.GetFMODSystem(), nullptr);
    ASSERT_NE(manager.GetMasterGroup(), nullptr);
    ASSERT_NE(manager.GetChannelGroup_FX_IgnoreVolume(), nullptr);
    EXPECT_EQ(manager.GetOutputSampleRate(), 48000);
    EXPECT_EQ(manager.GetActiveSpeakerMode(), 2);
    EXPECT_FALSE(manager.GetPause());
    float doppler = 0, distance = 0, rolloff = 0;
    manager.GetFMODSystem()->get3DSettings(&doppler, &distance, &rolloff);
    EXPECT_EQ(doppler, 1.0f);
    EXPECT_EQ(distance, 1.0f);
    EXPECT_EQ(rolloff, 1.0f);

    manager.SetListenerVolume(0.25f);
    float volume = 0;
    manager.GetMasterGroup()->getVolume(&volume);
    // 0.25 has an exact binary form, so the volume can be compared without a tolerance after
    // passing through the group.
    EXPECT_EQ(volume, 0.25f);
    EXPECT_EQ(manager.GetListenerVolume(), 0.25f);
    EXPECT_TRUE(CapturedLogs().empty());
}

TEST_F(AudioManagerTest, WithoutADeviceTheNoSoundOutputIsUsedSilently)
{
    // Replaces the buffer output from SetUp, so that the system really looks for a device and
    // fails to find one.
    FMOD::System_SetDefaultOutput(FMOD_OUTPUTTYPE_AUTODETECT);
    const char* previous = std::getenv("SDL_AUDIODRIVER");
    // Copied because the setenv call below may invalidate the pointer that getenv returned.
    const std::string saved = previous ? previous : "";
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    AudioManager& manager = Make();
    // The variable matters only while Make creates the system. It is restored before the first
    // ASSERT, whose early return would otherwise leave it set for later tests.
    if (previous)
        setenv("SDL_AUDIODRIVER", saved.c_str(), 1);
    else
        unsetenv("SDL_AUDIODRIVER");
    ASSERT_NE(manager.GetFMODSystem(), nullptr);
    FMOD_OUTPUTTYPE output = FMOD_OUTPUTTYPE_UNKNOWN;
    manager.GetFMODSystem()->getOutput(&output);
    EXPECT_EQ(output, FMOD_OUTPUTTYPE_NOSOUND);
    EXPECT_TRUE(CapturedLogs().empty());

    // Sounds play: channels exist and report playing.
    const std::vector<uint8_t> wav = MakeWAV(Sine(440, kRate, kRate), 1, kRate);
    FMOD_CREATESOUNDEXINFO info = {};
    info.cbsize = 124;
    // With FMOD_OPENMEMORY the first argument is a pointer to data, so FMOD can learn its size
    // only from this field.
    info.length = unsigned(wav.size());
    FMOD::Sound* sound = manager.CreateFMODSound(reinterpret_cast<const char*>(wav.data()), FMOD_OPENMEMORY, &info);
    ASSERT_NE(sound, nullptr);
    FMOD::Channel* channel = manager.PlaySound(sound);
    ASSERT_NE(channel, nullptr);
    bool playing = false, paused = false;
    channel->isPlaying(&playing);
    channel->getPaused(&paused);
    // A paused channel still counts as playing, so both checks hold together.
    EXPECT_TRUE(playing);
    EXPECT_TRUE(paused); // channels start paused
    sound->release();
}

TEST_F(AudioManagerTest, SpeakerModesAreLoweredToTheDriversExceptSeven)
{
    // The system runs with the driver's stereo; the manager then records the requested mode as
    // active, so a later request of the same mode changes nothing.
    Make(6);
    // Starts as a mode that neither check expects, so a failed query can't pass by accident.
    FMOD_SPEAKERMODE mode = FMOD_SPEAKERMODE_RAW;
    m_Manager->GetFMODSystem()->getSpeakerMode(&mode);
    EXPECT_EQ(mode, FMOD_SPEAKERMODE_STEREO);
    EXPECT_EQ(m_Manager->GetSpeakerMode(), 6);
    EXPECT_EQ(m_Manager->GetActiveSpeakerMode(), 6);
    Object::DeleteObject(m_Manager);
    // Cleared so that nothing refers to the deleted manager until Make stores the next one.
    m_Manager = nullptr;
    EXPECT_EQ(Make(7).GetActiveSpeakerMode(), 7);
    m_Manager->GetFMODSystem()->getSpeakerMode(&mode);
    // Mode 7 is not lowered to stereo: here the system itself runs in the requested mode.
    EXPECT_EQ(mode, FMOD_SPEAKERMODE_PROLOGIC);
}

TEST_F(AudioManagerTest, SettingTheActiveSpeakerModeKeepsTheSystemAndAnotherReinitialisesIt)
{
    AudioManager& manager = Make();
    FMOD::ChannelGroup* group = nullptr;
    manager.GetFMODSystem()->createChannelGroup("Kept", &group);
    int before = 0;
    manager.GetFMODSystem()->getChannelsPlaying(&before);
    const std::vector<uint8_t> wav = MakeWAV(Sine(440, kRate, kRate), 1, kRate);
    FMOD_CREATESOUNDEXINFO info = {};
    info.cbsize = 124;
    info.length = unsigned(wav.size());
    FMOD::Sound* sound = manager.CreateFMODSound(reinterpret_cast<const char*>(wav.data()), FMOD_OPENMEMORY, &info);
    FMOD::Channel* channel = manager.PlaySound(sound);
    manager.SetSpeakerMode(2);
    bool playing = false;
    // The channel serves as a probe: its handle stays valid only as long as the system isn't
    // initialised again. Mode 2 is already active, so the call changes nothing.
    EXPECT_EQ(channel->isPlaying(&playing), FMOD_OK);
    FMOD::System* system = manager.GetFMODSystem();
    manager.SetSpeakerMode(7);
    EXPECT_EQ(manager.GetFMODSystem(), system); // the same system, initialised again
    EXPECT_EQ(manager.GetActiveSpeakerMode(), 7);
    // Initialising the system again ends its channels, so the old handle is refused although the
    // system pointer is the same.
    EXPECT_EQ(channel->isPlaying(&playing), FMOD_ERR_INVALID_HANDLE);
    EXPECT_NE(manager.GetMasterGroup(), nullptr);
    sound->release();
}

TEST_F(AudioManagerTest, WithoutASystemTheListenerVolumeAndReadOutsDoNothing)
{
    // Created without Make, so AfterLoad doesn't run and there is no system. Storing it in
    // m_Manager still lets TearDown delete it.
    m_Manager = static_cast<AudioManager*>(Object::CreateByClassID(ClassID::AudioManager));
    m_Manager->SetListenerVolume(0.5f);
    // The 0.5 is dropped rather than kept for later; the volume stays at 1.0.
    EXPECT_EQ(m_Manager->GetListenerVolume(), 1.0f);
    // Filled with 7 so that any write to the first sample, even of silence, would show.
    float samples[4] = {7, 7, 7, 7};
    m_Manager->GetOutputData(samples, 4, 0);
    EXPECT_EQ(samples[0], 7.0f);
    EXPECT_EQ(m_Manager->GetOutputSampleRate(), 0);
    EXPECT_EQ(m_Manager->PlaySound(nullptr), nullptr);
}
} // namespace
} // namespace AudioTest
