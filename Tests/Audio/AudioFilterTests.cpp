// Audio filter components on sources and listeners: their effects in the source's wet group, the
// bypass of disabled filters, the clamps of loaded values and the low-pass cutoff over distance.

#include "Runtime/Audio/AudioClip.h"
#include "Runtime/Audio/AudioFilters.h"
#include "Runtime/Audio/AudioListener.h"
#include "Runtime/Audio/AudioManager.h"
#include "Runtime/Audio/AudioSource.h"
#include "Runtime/BaseClasses/GameObjectUtility.h"
#include "Runtime/Graphics/Transform.h"
#include "Tests/Audio/AudioTestSupport.h"
#include "Tests/Core/CoreTestSupport.h"

namespace AudioTest
{
namespace
{
// Renders a looping 5000 Hz tone through the audio system and checks what filter components do to
// it, both in the rendered signal and in the parameters read back from the effects. SetUp builds a
// manager and a clip, Object3D and Source make game objects that play the clip, and each test adds
// its filters to such an object. The tests write filter fields directly and then call Update,
// which hands them to the effect, before they render or read a parameter. RenderedRMS pulls the
// output on demand, so level comparisons don't depend on real-time playback.
class AudioFilterTest : public testing::Test
{
protected:
    void SetUp() override
    {
        EnsureMessageTables();
        static bool handlers = false;
        // The static flag outlives the fixture, so the handlers are registered by the first test
        // only; the tables are built after both classes have added theirs.
        if (!handlers)
        {
            AudioSource::InitializeClass();
            AudioListener::InitializeClass();
            GetMessageHandler().BuildTables();
            handlers = true;
        }
        // Has to come before AfterLoad, which creates the system with the default output set at
        // that moment. readBufferOutput relies on this output type.
        FMOD::System_SetDefaultOutput(FMOD_OUTPUTTYPE_BUFFER);
        m_Manager = static_cast<AudioManager*>(Object::CreateByClassID(ClassID::AudioManager));
        SetManagerSlot(kAudioManagerSlot, m_Manager);
        m_Manager->Reset();
        m_Manager->AfterLoad(kAfterLoadFromDisk);
        const std::vector<uint8_t> wav = MakeWAV(Sine(5000, kRate, kRate), 1, kRate);
        m_Clip = static_cast<AudioClip*>(Object::CreateByClassID(ClassID::AudioClip));
        m_Clip->InitFromData(wav.data(), wav.size(), true, false, AudioClip::kDecompressOnLoad, false,
                             FMOD_SOUND_TYPE_WAV, FMOD_SOUND_FORMAT_PCM16);
    }
    void TearDown() override
    {
        // Objects are looked up by ID, so one that a test has already destroyed is skipped. They
        // go before the clip and the manager, which their sources still use.
        for (InstanceID id : m_GameObjects)
            if (Object* object = Object::FindByInstanceID(id))
                DestroyObjectImmediately(object);
        Object::DeleteObject(m_Clip);
        Object::DeleteObject(m_Manager);
        SetManagerSlot(kAudioManagerSlot, nullptr);
        FMOD::System_SetDefaultOutput(FMOD_OUTPUTTYPE_AUTODETECT);
    }
    GameObject& Object3D(const Vector3f& position)
    {
        GameObject& gameObject = CreateGameObject("Filter Test", "Transform", nullptr);
        gameObject.GetComponent<Transform>()->SetPosition(position);
        m_GameObjects.push_back(gameObject.GetInstanceID());
        return gameObject;
    }
    // The source loops so that repeated renders don't run past the end of the clip, and a pan
    // level of 0 makes it 2D, so its distance to a listener doesn't change the level.
    AudioSource& Source(GameObject& gameObject)
    {
        AudioSource* source = static_cast<AudioSource*>(AddComponent(gameObject, ClassID::AudioSource));
        source->SetPlayOnAwake(false);
        source->SetAudioClip(m_Clip);
        source->SetLoop(true);
        source->SetPanLevel(0.0f);
        return *source;
    }
    double RenderedRMS()
    {
        // Two floats for each of the kRate frames, as the output is stereo. Each call continues
        // where the last one stopped, so two calls measure successive stretches of the tone.
        std::vector<float> out(size_t(kRate) * 2);
        m_Manager->GetFMODSystem()->readBufferOutput(out.data(), kRate);
        return RMS(out, 0, kRate / 4);
    }

    AudioManager* m_Manager = nullptr;
    AudioClip* m_Clip = nullptr;
    std::vector<InstanceID> m_GameObjects;
};

TEST_F(AudioFilterTest, ALowPassOnTheSourcesObjectFiltersItsWetGroupAndBypassingEffectsSkipsIt)
{
    // A filter needs a source or listener on its game object.
    GameObject& gameObject = Object3D(Vector3f(0, 0, 0));
    AudioSource& source = Source(gameObject);
    AudioLowPassFilter* lowPass = static_cast<AudioLowPassFilter*>(AddComponent(gameObject, ClassID::AudioLowPassFilter));
    ASSERT_NE(lowPass, nullptr);
    lowPass->m_CutoffFrequency = 1000.0f;
    lowPass->Update();
    source.Play();
    m_Manager->Update();
    const double filtered = RenderedRMS();
    source.SetBypassEffects(true);
    const double dry = RenderedRMS();
    // The tone lies far above the 1000 Hz cutoff. -20 dB means that the filtered level is at most
    // a tenth of the dry one: 20 * log10(0.1) = -20.
    EXPECT_LE(20.0 * std::log10(filtered / dry), -20.0);
    float cutoff = 0;
    // Parameter 0 of the low-pass effect is its cutoff. It still reads 1000 here, so bypassing the
    // source's effects leaves their parameters alone.
    lowPass->GetDSP()->getParameter(0, &cutoff);
    EXPECT_EQ(cutoff, 1000.0f);

    // Disabled, the filter's effect stays attached but lets everything through.
    source.SetBypassEffects(false);
    lowPass->SetEnabled(false);
    bool bypass = false;
    lowPass->GetDSP()->getBypass(&bypass);
    EXPECT_TRUE(bypass);
    // The source no longer bypasses its effects, so only the filter's own bypass can bring the
    // level back to within 1% of dry.
    EXPECT_NEAR(RenderedRMS(), dry, dry * 0.01);
}

TEST_F(AudioFilterTest, LoadedValuesAreClampedAndPushedToTheEffect)
{
    GameObject& gameObject = Object3D(Vector3f(0, 0, 0));
    Source(gameObject);
    AudioEchoFilter* echo = static_cast<AudioEchoFilter*>(AddComponent(gameObject, ClassID::AudioEchoFilter));
    ASSERT_NE(echo, nullptr);
    echo->m_Delay = 20000;
    echo->m_DecayRatio = 3.0f;
    echo->CheckConsistency();
    echo->Update();
    float value = 0;
    // Parameter 0 is the delay and 1 the decay ratio. CheckConsistency lowers 20000 to 5000 and
    // 3.0 to 1.0 before Update passes them on.
    echo->GetDSP()->getParameter(0, &value);
    EXPECT_EQ(value, 5000.0f);
    echo->GetDSP()->getParameter(1, &value);
    EXPECT_EQ(value, 1.0f);
    echo->m_Delay = 0x80000000u; // negative when compared as signed
    echo->CheckConsistency();
    // Compared as unsigned, the value would exceed the maximum and end at 5000. As signed it is
    // below the minimum, so it becomes 10.
    EXPECT_EQ(echo->m_Delay, 10u);

    AudioChorusFilter* chorus = static_cast<AudioChorusFilter*>(AddComponent(gameObject, ClassID::AudioChorusFilter));
    ASSERT_NE(chorus, nullptr);
    chorus->m_Delay = 0.0f;
    chorus->CheckConsistency();
    EXPECT_FLOAT_EQ(chorus->m_Delay, 0.1f);
}

TEST_F(AudioFilterTest, TheLowPassCurveSetsTheCutoffFromTheListenerDistance)
{
    GameObject& ear = Object3D(Vector3f(0, 0, 0));
    AddComponent(ear, ClassID::AudioListener);
    GameObject& gameObject = Object3D(Vector3f(0, 0, 5));
    AudioSource& source = Source(gameObject);
    AudioLowPassFilter* lowPass = static_cast<AudioLowPassFilter*>(AddComponent(gameObject, ClassID::AudioLowPassFilter));
    ASSERT_NE(lowPass, nullptr);
    source.Play();
    m_Manager->Update();
    EXPECT_EQ(lowPass->m_CutoffFrequency, 5000.0f); // no curve: the cutoff stays
    // Both slopes are 0.1, the same as the rise from 0 to 1 over 10 units, so the curve is a
    // straight line and easy to predict between its keys.
    const AnimationCurveFloat::Key keys[] = {{0.0f, 0.0f, 0.1f, 0.1f}, {10.0f, 1.0f, 0.1f, 0.1f}};
    lowPass->m_LowpassLevelCustomCurve.Assign(keys, keys + 2);
    m_Manager->Update();
    // The listener is 5 units away, where the curve gives 0.5. The cutoff falls from 22000 at
    // level 0 to 10 at level 1, so the result is 22000 - 10995 = 11005.
    EXPECT_NEAR(lowPass->m_CutoffFrequency, 22000.0f - 21990.0f * 0.5f, 0.5f);
    float cutoff = 0;
    lowPass->GetDSP()->getParameter(0, &cutoff);
    // The manager's update alone has carried the new cutoff to the effect; the test doesn't call
    // the filter's Update.
    EXPECT_EQ(cutoff, lowPass->m_CutoffFrequency);
}
} // namespace

namespace
{
TEST_F(AudioFilterTest, AReverbFilterOnATablePresetPushesThePresetOverScriptValues)
{
    GameObject& gameObject = Object3D(Vector3f(0, 0, 0));
    Source(gameObject);
    AudioReverbFilter* reverb = static_cast<AudioReverbFilter*>(AddComponent(gameObject, ClassID::AudioReverbFilter));
    ASSERT_NE(reverb, nullptr);
    reverb->SetReverbPreset(2);
    reverb->m_Room = -500.0f;
    reverb->Update();
    float room = 0;
    reverb->GetDSP()->getParameter(1, &room);
    // Parameter 1 is the room level. Update takes the preset's -1000 instead of the -500 written
    // after the preset was chosen.
    EXPECT_EQ(room, -1000.0f);
    reverb->SetReverbPreset(27);
    reverb->m_Room = -500.0f;
    reverb->Update();
    reverb->GetDSP()->getParameter(1, &room);
    // With preset 27 the filter's own fields count, so the same -500 now reaches the effect.
    EXPECT_EQ(room, -500.0f);
    // A preset outside the table copies nothing.
    reverb->SetReverbPreset(-4);
    EXPECT_EQ(reverb->m_Room, -500.0f);
    reverb->m_RoomRolloff = 10.0f;
    reverb->CheckConsistency();
    EXPECT_EQ(reverb->m_RoomRolloff, 10.0f);
}
} // namespace

namespace
{
TEST_F(AudioFilterTest, AFilterAddedWhileTheSourcePlaysJoinsItsWetGroupAtOnce)
{
    GameObject& gameObject = Object3D(Vector3f(0, 0, 0));
    AudioSource& source = Source(gameObject);
    source.Play();
    m_Manager->Update();
    const double dry = RenderedRMS();
    AudioLowPassFilter* lowPass = static_cast<AudioLowPassFilter*>(AddComponent(gameObject, ClassID::AudioLowPassFilter));
    ASSERT_NE(lowPass, nullptr);
    lowPass->m_CutoffFrequency = 1000.0f;
    lowPass->Update();
    // The source was already playing when the filter was added. Neither Play nor the manager's
    // Update runs again, so the drop shows that adding the filter was enough to connect it.
    EXPECT_LE(20.0 * std::log10(RenderedRMS() / dry), -20.0);
}
} // namespace
} // namespace AudioTest
