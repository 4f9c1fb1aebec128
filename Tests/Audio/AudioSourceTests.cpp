// AudioSource and AudioListener rendered through the AudioManager on the buffer output: levels,
// delayed starts on the manager's clock, pause and resume, pitch, a clip that ends, the global
// pause, and 3D attenuation from the roll-off modes.

#include <atomic>
#include <thread>

#include "Runtime/Audio/AudioClip.h"
#include "Runtime/Audio/AudioListener.h"
#include "Runtime/Audio/AudioManager.h"
#include "Runtime/Audio/AudioSource.h"
#include "Runtime/BaseClasses/GameObjectUtility.h"
#include "Runtime/Dynamics/PhysicsManager.h"
#include "Runtime/Dynamics/Rigidbody.h"
#include "Runtime/Graphics/Transform.h"
#include "Tests/Audio/AudioTestSupport.h"
#include "Tests/Core/CoreTestSupport.h"
#include "Tests/Fixtures/TransferFixtures.h"
#include "Tests/Physics/PhysicsTestSupport.h"

namespace AudioTest
{
namespace
{
// Each test runs a fresh AudioManager on the buffer output. Play schedules a source, the manager's
// Update starts it, and Pull renders frames and so moves time forward; a test decides exactly how
// many frames pass between two calls.
class AudioSourceTest : public testing::Test
{
protected:
    void SetUp() override
    {
        EnsureMessageTables();
        FMOD::System_SetDefaultOutput(FMOD_OUTPUTTYPE_BUFFER);
        m_Manager = static_cast<AudioManager*>(Object::CreateByClassID(ClassID::AudioManager));
        SetManagerSlot(kAudioManagerSlot, m_Manager);
        m_Manager->Reset();
        m_Manager->AfterLoad(kAfterLoadFromDisk);
        // The tests use the engine system through the manager without checking it again, so a
        // missing system stops the test here.
        ASSERT_NE(m_Manager->GetFMODSystem(), nullptr);
    }
    void TearDown() override
    {
        // The order matters: sources are destroyed while their clips and the manager still exist,
        // then the clips, then the manager. An id that no longer finds an object is skipped, which
        // lets a test destroy its own objects early.
        for (InstanceID id : m_GameObjects)
            if (Object* object = Object::FindByInstanceID(id))
                DestroyObjectImmediately(object);
        for (AudioClip* clip : m_Clips)
            Object::DeleteObject(clip);
        Object::DeleteObject(m_Manager);
        SetManagerSlot(kAudioManagerSlot, nullptr);
        FMOD::System_SetDefaultOutput(FMOD_OUTPUTTYPE_AUTODETECT);
    }
    // Builds a mono 16-bit clip from samples in memory. The fixture keeps the pointer and deletes
    // the clip in TearDown, and the returned reference stays valid when m_Clips grows because the
    // vector holds pointers.
    AudioClip& Clip(const std::vector<int16_t>& samples, bool is3D, int rate = kRate)
    {
        const std::vector<uint8_t> wav = MakeWAV(samples, 1, rate);
        m_Clips.push_back(static_cast<AudioClip*>(Object::CreateByClassID(ClassID::AudioClip)));
        EXPECT_TRUE(m_Clips.back()->InitFromData(wav.data(), wav.size(), is3D, false, AudioClip::kDecompressOnLoad,
                                                 false, FMOD_SOUND_TYPE_WAV, FMOD_SOUND_FORMAT_PCM16));
        return *m_Clips.back();
    }
    GameObject& Object3D(const Vector3f& position)
    {
        GameObject& gameObject = CreateGameObject("Audio Test", "Transform", nullptr);
        gameObject.GetComponent<Transform>()->SetPosition(position);
        m_GameObjects.push_back(gameObject.GetInstanceID());
        return gameObject;
    }
    AudioSource& Source(AudioClip& clip, const Vector3f& position = Vector3f(0, 0, 0))
    {
        GameObject& gameObject = Object3D(position);
        AudioSource* source = static_cast<AudioSource*>(AddComponent(gameObject, ClassID::AudioSource));
        // Play on awake is switched off before the clip is set, so a source sounds when the test
        // calls Play and at no other time.
        source->SetPlayOnAwake(false);
        source->SetAudioClip(&clip);
        return *source;
    }
    // Renders the given number of frames and returns them as interleaved stereo, left sample
    // first, hence two floats per frame. Rendering advances the engine's clock and the positions
    // of playing sources.
    std::vector<float> Pull(unsigned frames)
    {
        std::vector<float> out(size_t(frames) * 2);
        m_Manager->GetFMODSystem()->readBufferOutput(out.data(), frames);
        return out;
    }

    AudioManager* m_Manager = nullptr;
    std::vector<AudioClip*> m_Clips;
    std::vector<InstanceID> m_GameObjects;
};

TEST_F(AudioSourceTest, AFullScaleSineAtHalfVolumeHasTheExpectedRMS)
{
    // One second of 1000 Hz holds 1000 whole cycles, so the loop joins without a jump that would
    // disturb the level.
    AudioSource& source = Source(Clip(Sine(1000, kRate, kRate), false));
    source.SetLoop(true);
    source.SetVolume(0.5f);
    source.Play();
    m_Manager->Update();
    // The 16-bit peak of 32767 becomes 32767/32768 in float, and a sine's RMS is its peak divided
    // by the square root of 2. At volume 0.5 that gives about 0.3535, checked to half a percent.
    const double expected = 0.5 * (32767.0 / 32768.0) / std::sqrt(2.0);
    EXPECT_NEAR(RMS(Pull(kRate), 0), expected, expected * 0.005);
}

TEST_F(AudioSourceTest, DelayedPlaysStartOnTheirFrameAfterTheUpdatesClockAndTogether)
{
    AudioClip& dc = Clip(Constant(16384, 4000), false);
    AudioSource& left = Source(dc);
    AudioSource& right = Source(dc);
    // Hard left and hard right panning gives each source an output channel to itself, so the two
    // start frames can be read separately.
    left.SetPan(-1.0f);
    right.SetPan(1.0f);
    // Moves the clock off zero, so a delay counted from the engine's start instead of from the
    // update would show up as a wrong frame.
    Pull(333);
    left.Play(1500);
    right.Play(1500);
    EXPECT_TRUE(left.IsPlaying()); // waiting for its start clock
    EXPECT_EQ(FirstNonZeroFrame(Pull(100), 0), -1); // nothing before the manager's update
    // The delay counts from this update and not from Play. The 100 frames pulled in between do not
    // shorten it: sound begins at frame 1500 of the next pull, not at 1400.
    m_Manager->Update();
    const std::vector<float> out = Pull(3000);
    EXPECT_EQ(FirstNonZeroFrame(out, 0), 1500);
    EXPECT_EQ(FirstNonZeroFrame(out, 1), 1500);
    // By now 1500 of the clip's 4000 frames have been played, so the source has not reached its
    // end.
    EXPECT_TRUE(right.IsPlaying());
}

TEST_F(AudioSourceTest, PauseAndPlayContinueFromThePausedPosition)
{
    AudioSource& source = Source(Clip(Sine(1000, kRate, kRate), false));
    source.Play();
    m_Manager->Update();
    Pull(1000);
    source.Pause();
    EXPECT_FALSE(source.IsPlaying());
    EXPECT_EQ(FirstNonZeroFrame(Pull(500), 0), -1);
    // The 500 silent frames rendered during the pause do not move the position, which stays at the
    // 1000 frames played before it.
    EXPECT_EQ(source.GetTimeSamples(), 1000u);
    source.Play(4000); // resumes at once; the delay is not used
    EXPECT_TRUE(source.IsPlaying());
    Pull(10);
    EXPECT_EQ(source.GetTimeSamples(), 1010u);

    // Paused in the frame it was started, a source stays paused after the update.
    AudioSource& other = Source(Clip(Sine(1000, kRate, kRate), false));
    other.Play();
    other.Pause();
    m_Manager->Update();
    EXPECT_FALSE(other.IsPlaying());
}

TEST_F(AudioSourceTest, PitchTwoDoublesTheZeroCrossings)
{
    // Three seconds of sound are needed: the first pull uses one second at normal pitch and the
    // second uses two at double pitch.
    AudioSource& source = Source(Clip(Sine(500, 44100, 44100 * 3), false, 44100));
    source.Play();
    m_Manager->Update();
    const int normal = ZeroCrossings(Pull(kRate), 0);
    source.SetPitch(2.0f);
    const int doubled = ZeroCrossings(Pull(kRate), 0);
    // A sine crosses zero twice per cycle, so 500 Hz gives about 1000 crossings in one second and
    // double pitch about 2000. The tolerance of 2 covers crossings that fall at the edges of a
    // pull.
    EXPECT_NEAR(normal, 1000, 2);
    EXPECT_NEAR(doubled, 2000, 2);
}

TEST_F(AudioSourceTest, AClipThatEndsStopsAndIsPlayingTurnsFalseByTheNextUpdate)
{
    AudioSource& source = Source(Clip(Constant(1000, 480), false));
    source.Play();
    m_Manager->Update();
    EXPECT_TRUE(source.IsPlaying());
    // The pull outlasts the 480-frame clip. IsPlaying turns false as soon as the sound has ended,
    // but the source lets go of its channel in the next Update.
    Pull(1024);
    EXPECT_FALSE(source.IsPlaying());
    m_Manager->Update();
    EXPECT_EQ(source.GetChannel(), nullptr);
}

TEST_F(AudioSourceTest, TheGlobalPauseHoldsPlayingSourcesAndResumeContinuesThem)
{
    AudioSource& source = Source(Clip(Sine(1000, kRate, kRate), false));
    source.SetLoop(true);
    source.Play();
    m_Manager->Update();
    Pull(2000);
    m_Manager->SetPause(true);
    EXPECT_TRUE(m_Manager->GetPause());
    EXPECT_EQ(FirstNonZeroFrame(Pull(500), 0), -1);
    m_Manager->SetPause(false);
    EXPECT_TRUE(source.IsPlaying());
    Pull(100);
    // 2000 frames before the pause plus 100 after it; the 500 rendered while paused do not count.
    EXPECT_EQ(source.GetTimeSamples(), 2100u);
}

TEST_F(AudioSourceTest, LogarithmicRolloffAtTwiceTheMinimumDistanceHalvesTheRMS)
{
    GameObject& ear = Object3D(Vector3f(0, 0, 0));
    AddComponent(ear, ClassID::AudioListener);
    AudioClip& sine = Clip(Sine(1000, kRate, kRate), true);
    // This source sits at distance 1, where no attenuation is expected. Both sources lie straight
    // ahead of the listener, so panning is the same in the two measurements and the left channel
    // can be compared.
    AudioSource& near = Source(sine, Vector3f(0, 0, 1));
    near.SetLoop(true);
    near.Play();
    m_Manager->Update();
    const double atMinimum = RMS(Pull(kRate), 0);
    // Without this stop the first source would go on looping and add to the second measurement.
    near.Stop();
    AudioSource& far = Source(sine, Vector3f(0, 0, 2));
    far.SetLoop(true);
    far.Play();
    m_Manager->Update();
    const double atTwice = RMS(Pull(kRate), 0);
    EXPECT_NEAR(atMinimum, (32767.0 / 32768.0) / std::sqrt(2.0), 0.01);
    // At distance 2 with a minimum of 1 the logarithmic gain is 1/2, so the ratio of the two
    // levels is 0.5.
    EXPECT_NEAR(atTwice / atMinimum, 0.5, 0.005);

    // Inside the minimum distance the roll-off exceeds 1; the mixer applies at most 1.
    far.GetGameObjectPtr()->GetComponent<Transform>()->SetPosition(Vector3f(0, 0, 0.5f));
    m_Manager->Update();
    // The update passes the new position on, and the mixer has to render before the gain it
    // applied can be read back.
    Pull(1024);
    float applied = -1;
    far.GetChannel()->get3DAppliedGain(&applied);
    EXPECT_EQ(applied, 1.0f);
}

TEST_F(AudioSourceTest, RolloffModesGiveTheirGains)
{
    AudioSource& source = Source(Clip(Constant(1, 10), true));
    // The mode 0 rows fit min / (min + scale * (distance - min)): distance 2 at scale 2 gives 1 /
    // (1 + 2). The mode 1 rows fit 1 - (distance - min) / (max - min), which is not limited below:
    // distance 21 gives 1 - 20/10 = -1. Equal distances in mode 1, and the unknown mode 7, give 1.
    struct Case
    {
        int mode;
        float minDistance, maxDistance, scale, distance, gain;
    } cases[] = {
        {0, 1, 500, 1, 2, 0.5f},   {0, 1, 500, 1, 0.5f, 2.0f}, {0, 1, 500, 2, 2, 1.0f / 3.0f},
        {1, 5, 5, 1, 100, 1.0f},    {1, 1, 11, 1, 6, 0.5f},     {1, 1, 11, 1, 21, -1.0f},
        {7, 1, 500, 1, 50, 1.0f},
    };
    for (const Case& c : cases)
    {
        source.SetRolloffMode(c.mode);
        // The minimum is set first because SetMaxDistance raises its value to the current minimum,
        // which could still be the previous row's.
        source.SetMinDistance(c.minDistance);
        source.SetMaxDistance(c.maxDistance);
        EXPECT_FLOAT_EQ(source.GetRolloffGain(c.distance, c.scale), c.gain) << c.mode << " " << c.distance;
    }
    // The custom curve is taken at the distance limited to its keys.
    source.SetRolloffMode(AudioSource::kRolloffCustom);
    AnimationCurveFloat curve;
    // The keys run from value 1 at distance 0 to value 0 at distance 10. Distance 20 is therefore
    // read at 10 and gives 0, and distance -5 is read at 0 and gives 1.
    const AnimationCurveFloat::Key keys[] = {{0.0f, 1.0f, 0.0f, 0.0f}, {10.0f, 0.0f, 0.0f, 0.0f}};
    curve.Assign(keys, keys + 2);
    source.SetRolloffCurve(curve);
    EXPECT_FLOAT_EQ(source.GetRolloffGain(20.0f, 1.0f), 0.0f);
    EXPECT_FLOAT_EQ(source.GetRolloffGain(-5.0f, 1.0f), 1.0f);
    // A channel whose user data leads to no source gets no gain.
    EXPECT_EQ(AudioManager::RolloffCallback(nullptr, 1.0f), 0.0f);
}

TEST_F(AudioSourceTest, TheRolloffCurveIsReplacedWhileTheMixersThreadEvaluatesIt)
{
    AudioSource& source = Source(Clip(Constant(16384, kRate), true), Vector3f(3, 0, 0));
    source.SetLoop(true);
    source.SetRolloffMode(AudioSource::kRolloffCustom);
    source.Play();
    m_Manager->Update();
    // A thread renders one frame at a time, so the engine asks for the roll-off at every frame,
    // while this thread replaces the curve with curves of other lengths again and again. Under
    // the sanitizers a read of keys that a replacement has freed stops the run.
    FMOD::System* system = m_Manager->GetFMODSystem();
    std::atomic<bool> done{false};
    // The counters are atomic because both threads use them. Bad samples are counted on the
    // rendering thread and checked after the join, which keeps the expectation on the test's own
    // thread.
    std::atomic<size_t> frames{0}, nonFinite{0};
    std::thread mixer([&] {
        float frame[2];
        while (!done.load())
        {
            system->readBufferOutput(frame, 1);
            ++frames;
            if (!std::isfinite(frame[0]) || !std::isfinite(frame[1]))
                ++nonFinite;
        }
    });
    std::vector<AnimationCurveFloat::Key> keys;
    // Replaces the curve with a straight line from first to last over distances 0 to 10, using
    // count keys whose slopes match the line. Three keys from 1 to 0 are (0, 1), (5, 0.5) and (10,
    // 0) with slope -0.1. The count must be at least 2, since the step divides by count - 1.
    auto replace = [&](int count, float first, float last) {
        keys.clear();
        for (int k = 0; k < count; ++k)
        {
            const float s = float(k) / float(count - 1);
            keys.emplace_back(10.0f * s, first + (last - first) * s, (last - first) / 10.0f, (last - first) / 10.0f);
        }
        AnimationCurveFloat curve;
        curve.Assign(keys.data(), keys.data() + keys.size());
        source.SetRolloffCurve(curve);
    };
    // Waits until the other thread has finished count more frames. It needs that thread to be
    // running, because nothing else advances the counter.
    auto waitForFrames = [&](size_t count) {
        const size_t target = frames.load() + count;
        while (frames.load() < target)
            std::this_thread::yield();
    };
    // Waiting for one frame makes sure that rendering has begun before the replacements start;
    // otherwise many of them could pass with nothing reading the curve.
    waitForFrames(1);
    // The key count cycles from 2 to 16, so consecutive curves differ in length and their key
    // storage cannot simply keep the same size.
    for (int i = 0; i < 100000; ++i)
        replace(2 + i % 15, 1.0f, 0.0f);
    // A flat curve gives 0.5 at any distance, so the final gain does not depend on where the
    // listener is.
    replace(2, 0.5f, 0.5f);
    // A frame already in progress may still have used the previous curve, so several more are
    // rendered before the applied gain is read.
    waitForFrames(10);
    // The flag must be set before the join, as the thread's loop ends on nothing else.
    done = true;
    mixer.join();
    EXPECT_EQ(nonFinite.load(), 0u);
    // The mixer evaluates the curve the source holds last.
    EXPECT_FLOAT_EQ(source.GetRolloffGain(3.0f, 1.0f), 0.5f);
    float applied = -1.0f;
    source.GetChannel()->get3DAppliedGain(&applied);
    EXPECT_FLOAT_EQ(applied, 0.5f);
}

// The source is never played here, so the setters have to clamp and store their values without a
// channel to pass them to.
TEST_F(AudioSourceTest, SettersClampWithoutAChannelAndTheLayoutIsVersionTwo)
{
    AudioSource& source = Source(Clip(Constant(1, 10), true));
    source.SetVolume(3.0f);
    EXPECT_EQ(source.GetVolume(), 1.0f);
    source.SetPriority(300);
    EXPECT_EQ(source.GetPriority(), 255);
    source.SetDopplerLevel(9.0f);
    EXPECT_EQ(source.GetDopplerLevel(), 5.0f);
    source.SetMinDistance(10.0f);
    source.SetMaxDistance(5.0f);
    EXPECT_EQ(source.GetMaxDistance(), 10.0f);
    source.SetPan(-4.0f);
    EXPECT_EQ(source.GetPan(), -1.0f);
    source.SetPanLevel(2.0f);
    EXPECT_EQ(source.GetPanLevel(), 1.0f);
    source.SetSpread(90.0f);
    EXPECT_FLOAT_EQ(source.GetSpread(), 90.0f);

    // The names are compared in order and exactly as stored, including those without the m_
    // prefix.
    const TypeTree tree = GenerateFixtureTypeTree(source, "AudioSource");
    EXPECT_EQ(tree.m_Version, 2);
    std::vector<std::string> names;
    for (const TypeTree& child : tree.m_Children)
        names.push_back(child.m_Name);
    EXPECT_EQ(names, (std::vector<std::string>{"m_GameObject", "m_Enabled", "m_audioClip", "m_PlayOnAwake", "m_Volume",
                                                "m_Pitch", "Loop", "Mute", "Priority", "DopplerLevel", "MinDistance",
                                                "MaxDistance", "Pan2D", "rolloffMode", "BypassEffects",
                                                "rolloffCustomCurve", "panLevelCustomCurve", "spreadCustomCurve"}));
}

TEST_F(AudioSourceTest, ASourceWithItsOwnRigidbodyTakesTheBodysVelocityInTheFixedStep)
{
    EnsurePhysicsWorld();
    PhysicsManager* physics = static_cast<PhysicsManager*>(Object::CreateByClassID(ClassID::PhysicsManager));
    // The physics manager is in its slot and loaded before the rigid body is added further down.
    SetManagerSlot(kPhysicsManagerSlot, physics);
    physics->Reset();
    physics->AfterLoad(kAfterLoadDefault);

    AudioSource& source = Source(Clip(Constant(16384, 4000), true), Vector3f(1, 0, 0));
    Rigidbody* body = static_cast<Rigidbody*>(AddComponent(source.GetGameObject(), ClassID::Rigidbody));
    ASSERT_NE(body, nullptr);
    // The object never moves in this test and no physics step is run, so a velocity worked out
    // from changes of position would be zero. Seeing (3, 0, -2) on the channel shows that it came
    // from the body.
    body->SetVelocity(Vector3f(3, 0, -2));
    source.SetLoop(true);
    source.Play();
    m_Manager->Update(); // starts the scheduled channel and lists the source
    m_Manager->FixedUpdate();
    // Mode 1 is what a source with its own rigid body ends up with; the listener test, which has
    // no body, expects 2.
    EXPECT_EQ(source.GetVelocityUpdateMode(), 1);
    ASSERT_NE(source.GetChannel(), nullptr);
    FMOD_VECTOR position, velocity;
    source.GetChannel()->get3DAttributes(&position, &velocity);
    EXPECT_EQ(position.x, 1.0f);
    EXPECT_FLOAT_EQ(velocity.x, 3.0f);
    EXPECT_FLOAT_EQ(velocity.z, -2.0f);

    // The source and its body are destroyed here, while the physics manager still exists. TearDown
    // then finds no object under the recorded id and skips it.
    DestroyObjectImmediately(&source.GetGameObject());
    SetManagerSlot(kPhysicsManagerSlot, nullptr);
    Object::DeleteObject(physics);
}

TEST_F(AudioSourceTest, TheListenerPassesItsPoseAndTheLastEnabledOneIsCurrent)
{
    GameObject& first = Object3D(Vector3f(1, 2, 3));
    AudioListener* a = static_cast<AudioListener*>(AddComponent(first, ClassID::AudioListener));
    GameObject& second = Object3D(Vector3f(4, 5, 6));
    AudioListener* b = static_cast<AudioListener*>(AddComponent(second, ClassID::AudioListener));
    // Both listeners are enabled and the one added last is current. Disabling it hands the role
    // back to the earlier one, so the manager has to remember more than the latest listener.
    EXPECT_EQ(m_Manager->GetCurrentListener(), b);
    b->SetEnabled(false);
    EXPECT_EQ(m_Manager->GetCurrentListener(), a);
    m_Manager->Update();
    EXPECT_EQ(a->GetVelocityUpdateMode(), 2);
    FMOD_VECTOR position, velocity, forward, up;
    m_Manager->GetFMODSystem()->get3DListenerAttributes(0, &position, &velocity, &forward, &up);
    // The position is that of the first listener, at (1, 2, 3). An unrotated transform looks along
    // +z with +y up, and a listener that has not moved has no velocity.
    EXPECT_EQ(position.x, 1.0f);
    EXPECT_EQ(position.z, 3.0f);
    EXPECT_EQ(forward.z, 1.0f);
    EXPECT_EQ(up.y, 1.0f);
    EXPECT_EQ(velocity.x, 0.0f);
}
} // namespace

namespace
{
TEST_F(AudioSourceTest, OneShotsPlayAtTheirScaleNeverLoopAndAreFreedAfterTheyEnd)
{
    AudioClip& dc = Clip(Constant(16384, 600), false);
    AudioSource& source = Source(dc);
    // Looping is switched on to show that one-shots ignore the source's loop setting.
    source.SetLoop(true);
    source.SetVolume(0.5f);
    source.PlayOneShot(dc, 0.5f);
    EXPECT_EQ(source.GetOneShotCount(), 1u);
    EXPECT_FALSE(source.IsPlaying()); // only one-shots
    const std::vector<float> out = Pull(1024);
    // The sample 16384 is 0.5 in float, and the source volume and the one-shot scale halve it
    // twice more, giving 0.125. Unlike Play, the one-shot is heard without an Update first.
    EXPECT_FLOAT_EQ(out[0], 0.5f * 0.5f * 0.5f);
    // Index 2 * 600 is the left sample of frame 600, the first one after the clip's 600 frames.
    EXPECT_EQ(out[2 * 600], 0.0f); // it did not loop
    m_Manager->Update();
    EXPECT_EQ(source.GetOneShotCount(), 0u);

    // Stop and Pause act on one-shots too.
    source.PlayOneShot(dc, 1.0f);
    source.Pause();
    EXPECT_EQ(FirstNonZeroFrame(Pull(100), 0), -1);
    source.Stop();
    // Stop frees one-shots at once, whereas one that has run to its end stays counted until the
    // next Update.
    EXPECT_EQ(source.GetOneShotCount(), 0u);
}

// The fields of an old (version 1) source that matter here: volumes and a roll-off factor in
// place of the curves.
struct OldSourceData
{
    float volume = 1.0f, pitch = 1.0f, minVolume = 0.0f, maxVolume = 1.0f, rolloffFactor = 1.0f;
    bool loop = true;

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        // The version goes into the generated layout and tells the reader that the data predates
        // version 2, the source's current layout.
        transfer.SetVersion(1);
        transfer.Transfer(volume, "m_Volume");
        transfer.Transfer(pitch, "m_Pitch");
        transfer.Transfer(minVolume, "m_MinVolume");
        transfer.Transfer(maxVolume, "m_MaxVolume");
        transfer.Transfer(rolloffFactor, "m_RolloffFactor");
        transfer.Transfer(loop, "Loop");
    }
};

TEST_F(AudioSourceTest, OldSourcesGetACustomRolloffCurveFromTheirVolumes)
{
    AudioSource& source = Source(Clip(Constant(1, 10), true));
    OldSourceData old;
    // The old layout is generated under the name AudioSource, so its bytes can be read into a
    // present-day source, which converts them on the way in.
    const TypeTree tree = GenerateFixtureTypeTree(old, "AudioSource");
    std::vector<uint8_t> bytes = WriteFixtureBytes(old);
    ReadFixtureBytesChecked(source, "AudioSource", tree, bytes);
    EXPECT_EQ(source.GetRolloffMode(), AudioSource::kRolloffCustom);
    EXPECT_TRUE(source.GetLoop());
    const AnimationCurveFloat& curve = source.GetRolloffCurve();
    // After the key at 0 the times double from 0.1. The values fit 1 / time limited to the maximum
    // volume of 1: at 0.8 the 1.25 is cut to 1, and at 1.6 the result is 0.625.
    const float expected[][2] = {{0, 1}, {0.1f, 1}, {0.2f, 1}, {0.4f, 1}, {0.8f, 1}, {1.6f, 0.625f}};
    ASSERT_GE(curve.GetKeyCount(), 7);
    for (int i = 0; i < 6; ++i)
    {
        EXPECT_FLOAT_EQ(curve.GetKey(i).time, expected[i][0]) << i;
        EXPECT_FLOAT_EQ(curve.GetKey(i).value, expected[i][1]) << i;
    }
    // The curve ends with a key at distance 500, where 1 / 500 is still above the minimum volume
    // of 0.
    EXPECT_EQ(curve.GetKey(curve.GetKeyCount() - 1).time, 500.0f);
    EXPECT_FLOAT_EQ(curve.GetKey(curve.GetKeyCount() - 1).value, 1.0f / 500.0f);
}
} // namespace
} // namespace AudioTest
