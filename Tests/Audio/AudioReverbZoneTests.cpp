// Reverb zones: presets and the user record, clamps, what reaches the engine, and the environment
// reverb the mixer adds around the listener.

#include "Runtime/Audio/AudioListener.h"
#include "Runtime/Audio/AudioManager.h"
#include "Runtime/Audio/AudioReverbZone.h"
#include "Runtime/BaseClasses/GameObjectUtility.h"
#include "Runtime/Graphics/Transform.h"
#include "Tests/Audio/AudioTestSupport.h"
#include "Tests/Core/CoreTestSupport.h"
#include "Tests/Fixtures/TransferFixtures.h"

namespace AudioTest
{
namespace
{
// Each test gets a fresh AudioManager installed in its manager slot and a captured log that starts
// empty. The zones a test makes through Zone belong to game objects, which TearDown finds again by
// instance id.
class AudioReverbZoneTest : public testing::Test
{
protected:
    void SetUp() override
    {
        EnsureMessageTables();
        // The buffer output is chosen before the manager is created and loaded, so the samples can
        // be pulled with readBufferOutput instead of going to a device.
        FMOD::System_SetDefaultOutput(FMOD_OUTPUTTYPE_BUFFER);
        m_Manager = static_cast<AudioManager*>(Object::CreateByClassID(ClassID::AudioManager));
        SetManagerSlot(kAudioManagerSlot, m_Manager);
        m_Manager->Reset();
        m_Manager->AfterLoad(kAfterLoadFromDisk);
        // Messages logged while the manager was loading are dropped, so a test that counts
        // messages counts its own.
        CapturedLogs().clear();
        SetLogEntryHook(&CaptureLog);
    }
    void TearDown() override
    {
        SetLogEntryHook(nullptr);
        // Looking objects up by id skips one that a test has already destroyed. The zones go while
        // the manager still exists and still fills its slot.
        for (InstanceID id : m_GameObjects)
            if (Object* object = Object::FindByInstanceID(id))
                DestroyObjectImmediately(object);
        Object::DeleteObject(m_Manager);
        SetManagerSlot(kAudioManagerSlot, nullptr);
        FMOD::System_SetDefaultOutput(FMOD_OUTPUTTYPE_AUTODETECT);
    }
    AudioReverbZone& Zone(const Vector3f& position = Vector3f(0, 0, 0))
    {
        GameObject& gameObject = CreateGameObject("Zone", "Transform", nullptr);
        gameObject.GetComponent<Transform>()->SetPosition(position);
        m_GameObjects.push_back(gameObject.GetInstanceID());
        return *static_cast<AudioReverbZone*>(AddComponent(gameObject, ClassID::AudioReverbZone));
    }
    // Reads the values back from the engine's reverb object. They can differ from the zone's own
    // fields, and the tests compare the two sides.
    FMOD_REVERB_PROPERTIES EngineProperties(AudioReverbZone& zone)
    {
        FMOD_REVERB_PROPERTIES properties = {};
        zone.GetReverb()->getProperties(&properties);
        return properties;
    }

    AudioManager* m_Manager = nullptr;
    std::vector<InstanceID> m_GameObjects;
};

TEST_F(AudioReverbZoneTest, ANewZoneHoldsPresetOneAndTheEngineGetsThePresetUntilTheUserPreset)
{
    AudioReverbZone& zone = Zone();
    EXPECT_EQ(zone.m_ReverbPreset, 1);
    EXPECT_EQ(zone.m_Room, -1000);
    EXPECT_EQ(zone.m_RoomHF, -100);
    EXPECT_FLOAT_EQ(zone.m_DecayTime, 1.49f);
    EXPECT_EQ(zone.m_Reflections, -2602);
    EXPECT_EQ(zone.m_Reverb, 200);
    EXPECT_FLOAT_EQ(zone.m_HFReference, 5000.0f);
    ASSERT_NE(zone.GetReverb(), nullptr);
    bool active = false;
    zone.GetReverb()->getActive(&active);
    EXPECT_TRUE(active);

    // The field is written directly while preset 1 is still selected. PropertiesChanged then
    // leaves the field at -500 but sends the preset's -1000 to the engine; selecting the user
    // preset is what makes the engine take the fields.
    zone.m_Room = -500;
    zone.PropertiesChanged();
    EXPECT_EQ(zone.m_Room, -500);
    EXPECT_EQ(EngineProperties(zone).Room, -1000);
    zone.SetReverbPreset(kReverbUserPreset);
    EXPECT_EQ(EngineProperties(zone).Room, -500);
    EXPECT_EQ(EngineProperties(zone).Flags, 0x33Fu);

    // Selecting a numbered preset also overwrites the zone's fields, so the user's Room of -500
    // does not survive this call. The engine's environment number is one below the preset number,
    // here 4 for preset 5.
    zone.SetReverbPreset(5);
    EXPECT_EQ(zone.m_RoomHF, -6000);
    EXPECT_EQ(EngineProperties(zone).Environment, 4);
    zone.SetMinDistance(10.0f);
    // A maximum below the current minimum is raised to it, so asking for 5 with a minimum of 10
    // stores 10.
    zone.SetMaxDistance(5.0f);
    EXPECT_EQ(zone.m_MaxDistance, 10.0f);
    // Disabling the zone keeps its engine reverb object and turns it inactive, which is why
    // GetReverb can still be used on the next line.
    zone.SetEnabled(false);
    zone.GetReverb()->getActive(&active);
    EXPECT_FALSE(active);
}

TEST_F(AudioReverbZoneTest, ClampsAndANegativePresetIsRefused)
{
    AudioReverbZone& zone = Zone();
    // The two reference frequencies are limited from opposite sides: 500 is raised to 1000 and
    // 5000 is lowered to 1000. The diffusion of 100 is within its range and must come through
    // unchanged.
    zone.m_HFReference = 500.0f;
    zone.m_LFReference = 5000.0f;
    zone.m_Diffusion = 100.0f;
    zone.m_ReverbPreset = -3;
    zone.CheckConsistency();
    EXPECT_EQ(zone.m_HFReference, 1000.0f);
    EXPECT_EQ(zone.m_LFReference, 1000.0f);
    EXPECT_EQ(zone.m_Diffusion, 100.0f);
    EXPECT_EQ(zone.m_ReverbPreset, kReverbUserPreset);
    // One message in total: the negative preset is reported, while the clamped frequencies are
    // corrected silently.
    EXPECT_EQ(CapturedLogs().size(), 1u);
    // 27 and above select the user record without an index.
    EXPECT_EQ(zone.GetReverbProperties(1000).Environment, -1);
    EXPECT_EQ(zone.GetReverbProperties(0).Room, -10000);
}

TEST_F(AudioReverbZoneTest, TheMixerAddsAReverbTailOnlyAroundTheListener)
{
    FMOD::System* system = m_Manager->GetFMODSystem();
    // A single loud sample followed by silence. The sound ends after 480 frames, so later output
    // can come from reverb alone.
    std::vector<int16_t> click(480, 0);
    click[0] = 32000;
    const std::vector<uint8_t> wav = MakeWAV(click, 1, kRate);
    FMOD_CREATESOUNDEXINFO info = {};
    info.cbsize = 124;
    info.length = unsigned(wav.size());
    // Plays the click with one zone at the given position and returns the left channel's RMS from
    // frame 4800 on, well after the dry click has ended. The sound is 2D, so moving the zone
    // changes the reverb and not the level of the click.
    auto tailEnergy = [&](const Vector3f& zonePosition) {
        AudioReverbZone& zone = Zone(zonePosition);
        zone.SetReverbPreset(11); // a large hall
        FMOD::Sound* sound = nullptr;
        system->createSound(reinterpret_cast<const char*>(wav.data()), FMOD_OPENMEMORY | FMOD_2D | FMOD_LOOP_OFF, &info,
                            &sound);
        FMOD::Channel* channel = nullptr;
        system->playSound(FMOD_CHANNEL_FREE, sound, false, &channel);
        std::vector<float> out(size_t(kRate) * 2);
        system->readBufferOutput(out.data(), kRate);
        sound->release();
        // The zone lives until TearDown, so it is switched off here; otherwise the first call's
        // zone at the origin would still add its tail to the second measurement.
        zone.SetEnabled(false);
        return RMS(out, 0, 4800);
    };
    EXPECT_GT(tailEnergy(Vector3f(0, 0, 0)), 1e-4);     // the listener is inside
    EXPECT_EQ(tailEnergy(Vector3f(100, 0, 0)), 0.0);    // beyond the maximum distance
}

// The names are compared as a whole list, so a property that is added, removed, renamed or moved
// fails the test.
TEST_F(AudioReverbZoneTest, TheLayoutNamesEveryProperty)
{
    AudioReverbZone& zone = Zone();
    const TypeTree tree = GenerateFixtureTypeTree(zone, "AudioReverbZone");
    std::vector<std::string> names;
    for (const TypeTree& child : tree.m_Children)
        names.push_back(child.m_Name);
    EXPECT_EQ(names, (std::vector<std::string>{"m_GameObject", "m_Enabled", "m_MinDistance", "m_MaxDistance",
                                                "m_ReverbPreset", "m_Room", "m_RoomHF", "m_DecayTime", "m_DecayHFRatio",
                                                "m_Reflections", "m_ReflectionsDelay", "m_Reverb", "m_ReverbDelay",
                                                "m_HFReference", "m_RoomRolloffFactor", "m_Diffusion", "m_Density",
                                                "m_LFReference", "m_RoomLF"}));
}
} // namespace
} // namespace AudioTest
