// The audio script API called from C# (KorvuTests.AudioBindingProbes) with the audio manager on
// the buffer output: accessors of sources, clips, the listener, settings, zones and filters, and
// what Play, PlayOneShot, PlayClipAtPoint and the output read-outs do to the rendered mix.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "Runtime/Audio/AudioClip.h"
#include "Runtime/Audio/AudioFilters.h"
#include "Runtime/Audio/AudioListener.h"
#include "Runtime/Audio/AudioManager.h"
#include "Runtime/Audio/AudioReverbZone.h"
#include "Runtime/Audio/AudioSource.h"
#include "Runtime/BaseClasses/GameObjectUtility.h"
#include "Runtime/Export/BindingHelpers.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Mono/MonoUtility.h"
#include "Tests/Core/CoreTestSupport.h"
#include "Tests/Mono/MonoTestSupport.h"
#include "Tests/Mono/ScriptTestWorld.h"

namespace
{
// The clips are written at this rate, and the expected frame and spectrum numbers in the tests
// below assume the output runs at it too.
constexpr int kRate = 48000;
constexpr double kPi = 3.14159265358979323846;

// Copies the elements into a vector, so the result stays usable whatever later happens to the
// managed array. The cast is unchecked: the object has to be an array of floats.
std::vector<float> FloatArray(MonoObject* array)
{
    const std::span<float> elements = BindingArrayElements<float>(reinterpret_cast<MonoArray*>(array));
    return std::vector<float>(elements.begin(), elements.end());
}

// Root mean square of one channel of interleaved stereo, where channel is 0 for left and 1 for
// right. The index starts at the channel and steps over the other one, so {3, 9, 4, 9} with
// channel 0 gives sqrt((9 + 16) / 2), about 3.54. An empty buffer gives 0 instead of dividing by
// zero.
double RMS(const std::vector<float>& stereo, int channel)
{
    double sum = 0;
    size_t n = 0;
    for (size_t i = size_t(channel); i < stereo.size(); i += 2, ++n)
        sum += double(stereo[i]) * stereo[i];
    return n != 0 ? std::sqrt(sum / double(n)) : 0.0;
}

// Looks at the left channel alone and returns a frame number, not a sample index: a first non-zero
// value at index 960 is frame 480. The comparison with zero is exact, so the faintest sample
// counts. A silent buffer gives -1. To examine the right channel, a caller first has to move it
// into the even positions.
long FirstNonZeroFrame(const std::vector<float>& stereo)
{
    for (size_t i = 0; i < stereo.size(); i += 2)
        if (stereo[i] != 0.0f)
            return long(i / 2);
    return -1;
}

// Fixture that gives every test a fresh audio manager whose mix is rendered into memory. Tests
// call the C# probes through Invoke or Probe, render with Pull, and compare the samples or the
// native objects with what the script asked for. Objects made through Clip, Holder and Source are
// recorded here, and TearDown destroys them.
class AudioBindingTest : public testing::Test
{
protected:
    void SetUp() override
    {
        EnsureMessageTables();
        // Has to come before the manager is created and loaded, so that the sound system it opens
        // renders into a buffer that Pull can read and needs no audio device.
        FMOD::System_SetDefaultOutput(FMOD_OUTPUTTYPE_BUFFER);
        m_Manager = static_cast<AudioManager*>(Object::CreateByClassID(ClassID::AudioManager));
        SetManagerSlot(kAudioManagerSlot, m_Manager);
        m_Manager->Reset();
        m_Manager->AfterLoad(kAfterLoadFromDisk);
        // A fatal failure in SetUp makes the framework skip the test body, so the tests can use
        // the system pointer without checking it. TearDown still runs.
        ASSERT_NE(m_Manager->GetFMODSystem(), nullptr);
    }
    void TearDown() override
    {
        // Game objects go before the clips and the manager, because their sources refer to both.
        // They are looked up by ID since a test may already have destroyed some of them; a stored
        // pointer would then dangle.
        for (InstanceID id : m_GameObjects)
            if (Object* object = Object::FindByInstanceID(id))
                DestroyObjectImmediately(object);
        for (AudioClip* clip : m_Clips)
            Object::DeleteObject(clip);
        Object::DeleteObject(m_Manager);
        // The manager slot and the default output outlive the fixture. Clearing the slot keeps
        // later tests from reaching the deleted manager, and the output type goes back to
        // automatic detection.
        SetManagerSlot(kAudioManagerSlot, nullptr);
        FMOD::System_SetDefaultOutput(FMOD_OUTPUTTYPE_AUTODETECT);
    }

    // Managed objects are passed as they are and value types as a pointer to the value, as with
    // &scale or &delay in the tests. Those variables must therefore live until the call returns.
    static MonoObject* Invoke(const char* method, std::vector<void*> arguments, MonoObject** exception = nullptr)
    {
        return InvokeProbe("AudioBindingProbes", method, std::move(arguments), exception);
    }
    static std::string Probe(const char* method, std::vector<void*> arguments)
    {
        return ProbeString("AudioBindingProbes", method, std::move(arguments));
    }

    // A 0.1 s mono clip at 48 kHz of a sine (or, with frequency 0, a constant) at the amplitude.
    AudioClip& Clip(double frequency, double amplitude)
    {
        // 4800 samples of two bytes each, which is 0.1 s at 48000 Hz.
        std::vector<uint8_t> pcm(4800 * 2);
        for (int i = 0; i < 4800; ++i)
        {
            const double v = frequency > 0 ? amplitude * std::sin(2 * kPi * frequency * i / kRate) : amplitude;
            // Full scale is 32767, so amplitudes up to 1.0 fit into 16 bits and larger ones would
            // not. A constant of 0.5 becomes 16383.5, which lround takes to 16384.
            const int16_t s = int16_t(std::lround(v * 32767.0));
            // Low byte first, as WAV data requires. The conversion to unsigned comes before the
            // shift so that negative samples keep their bit pattern: -2 is 0xFFFE and is stored as
            // FE FF.
            pcm[size_t(i) * 2] = uint8_t(uint16_t(s));
            pcm[size_t(i) * 2 + 1] = uint8_t(uint16_t(s) >> 8);
        }
        const std::vector<uint8_t> wav = WrapPCMInWAV(pcm.data(), pcm.size(), 1, kRate);
        // Recorded before it is filled, so TearDown deletes the clip even when loading fails. The
        // check below is non-fatal because a fatal one cannot be used in a function that returns a
        // value.
        m_Clips.push_back(static_cast<AudioClip*>(Object::CreateByClassID(ClassID::AudioClip)));
        EXPECT_TRUE(m_Clips.back()->InitFromData(wav.data(), wav.size(), false, false, AudioClip::kDecompressOnLoad,
                                                 false, FMOD_SOUND_TYPE_WAV, FMOD_SOUND_FORMAT_PCM16));
        return *m_Clips.back();
    }
    GameObject& Holder()
    {
        GameObject& gameObject = m_World.MakeGameObject("Audio Binding Test");
        // The ID is stored instead of the pointer, so TearDown can tell whether the object still
        // exists.
        m_GameObjects.push_back(gameObject.GetInstanceID());
        return gameObject;
    }
    AudioSource& Source()
    {
        AudioSource* source = static_cast<AudioSource*>(AddComponent(Holder(), ClassID::AudioSource));
        // Nothing may start by itself: the tests measure exactly when and how loud a sound begins
        // after their own call.
        source->SetPlayOnAwake(false);
        return *source;
    }
    std::vector<float> Pull(unsigned frames)
    {
        // Two floats per frame, left then right. The vector starts out as zeros, so any frame the
        // engine did not write would read as silence.
        std::vector<float> out(size_t(frames) * 2);
        m_Manager->GetFMODSystem()->readBufferOutput(out.data(), frames);
        return out;
    }

    // Members are destroyed after TearDown has run, so the world still stands while the game
    // objects made in it are being destroyed.
    ScriptTestWorld m_World;
    AudioManager* m_Manager = nullptr;
    std::vector<AudioClip*> m_Clips;
    std::vector<InstanceID> m_GameObjects;
};

TEST_F(AudioBindingTest, AccessorsOfSourcesClipsListenerAndSettingsReachTheEngine)
{
    AudioSource& source = Source();
    AudioClip& clip = Clip(1000, 1.0);
    SourcedLogCapture log;
    // The probe sets and reads the properties from C# and returns an empty string when all held.
    // The native getters below then show that the last values reached the engine object and were
    // not merely remembered on the managed side.
    EXPECT_EQ(Probe("SourceAccessors", {GetOrCreateManagedPeer(&source), GetOrCreateManagedPeer(&clip)}), "");
    EXPECT_EQ(source.GetAudioClip(), &clip);
    EXPECT_EQ(source.GetVolume(), 1.0f);
    EXPECT_EQ(source.GetRolloffMode(), AudioSource::kRolloffLinear);
    EXPECT_EQ(log.Count("minVolume is not supported anymore. Use min-, maxDistance and rolloffMode instead."), 1);
    // Set and read once each.
    EXPECT_EQ(log.Count("rolloffFactor is not supported anymore. Use min-, maxDistance and rolloffMode instead."), 2);

    AudioListener* listener = static_cast<AudioListener*>(AddComponent(Holder(), ClassID::AudioListener));
    EXPECT_EQ(Probe("ListenerAndSettings", {GetOrCreateManagedPeer(listener)}), "");
    EXPECT_EQ(m_Manager->GetListenerVolume(), 0.5f);
    EXPECT_FALSE(m_Manager->GetPause());

    // A dead source raises NullReferenceException; PlayOneShot without a clip does nothing first.
    MonoObject* deadSource = GetOrCreateManagedPeer(&source);
    // The managed peer was fetched above while the source was alive, because it cannot be asked
    // for afterwards. From here on the reference source dangles and only deadSource may be used.
    DestroyObjectImmediately(source.GetGameObjectPtr());
    float scale = 1.0f;
    MonoObject* exception = nullptr;
    // The same dead source is used in both calls, so the missing exception here shows that the
    // null clip is checked before the source is resolved. With a real clip, the next call gets as
    // far as the source and raises.
    Invoke("PlayOneShot", {deadSource, nullptr, &scale}, &exception);
    EXPECT_EQ(exception, nullptr);
    Invoke("PlayOneShot", {deadSource, GetOrCreateManagedPeer(&clip), &scale}, &exception);
    EXPECT_EQ(ExceptionClassName(exception), "System.NullReferenceException");
}

// Play counts its delay in samples at 44100 Hz whatever the output rate is. 441 samples are 10 ms,
// and 10 ms at 48000 Hz are 480 frames, so the first audible frame is number 480.
TEST_F(AudioBindingTest, ADelayInSamplesAt44100StartsAtTheOutputRatesFrame)
{
    AudioSource& first = Source();
    AudioSource& second = Source();
    // A constant signal makes the start exact. A sine begins with a zero sample, which would move
    // the first non-zero frame one later.
    first.SetAudioClip(&Clip(0, 0.5));
    second.SetAudioClip(first.GetAudioClip());
    // Hard right for one source and hard left for the other leaves a single source in each
    // channel, so the two start times can be read separately from one mix.
    second.SetPan(1.0f);
    first.SetPan(-1.0f);
    uint64_t delay = 441; // 10 ms
    Invoke("Play", {GetOrCreateManagedPeer(&first), &delay});
    Invoke("Play", {GetOrCreateManagedPeer(&second), &delay});
    m_Manager->Update();
    // 1000 frames cover the 480 of delay and 520 of sound.
    const std::vector<float> out = Pull(1000);
    EXPECT_EQ(FirstNonZeroFrame(out), 480);
    // FirstNonZeroFrame reads even positions, so the right channel is copied into them; the odd
    // positions stay zero.
    std::vector<float> right(out.size());
    for (size_t i = 0; i + 1 < out.size(); i += 2)
        right[i] = out[i + 1];
    EXPECT_EQ(FirstNonZeroFrame(right), 480);
}

TEST_F(AudioBindingTest, OneShotsClipsAtAPointAndTheOutputReadOuts)
{
    AudioClip& sine = Clip(1000, 1.0);
    AudioSource& source = Source();
    float scale = 0.5f;
    Invoke("PlayOneShot", {GetOrCreateManagedPeer(&source), GetOrCreateManagedPeer(&sine), &scale});
    EXPECT_EQ(source.GetOneShotCount(), 1u);
    const std::vector<float> out = Pull(2048);
    // A full-scale sine at half volume has an RMS of 0.5 / sqrt(2), about 0.354. One period of 1
    // kHz is 48 frames, so 2048 frames hold about 42.7 periods; the tolerance absorbs the
    // incomplete one.
    EXPECT_NEAR(RMS(out, 0), 0.5 / std::sqrt(2.0), 0.01);

    // The listener's read-out is the master mix just rendered; its spectrum peaks at 1 kHz.
    int count = 1024;
    const std::vector<float> wave = FloatArray(Invoke("ListenerOutput", {&count}));
    ASSERT_EQ(wave.size(), 1024u);
    // The read-out holds the newest 1024 of the 2048 rendered frames, so its element i is the left
    // sample of frame 1024 + i. The values are compared exactly because they are expected to be
    // the very samples of the mix.
    for (size_t i = 0; i < wave.size(); ++i)
        ASSERT_EQ(wave[i], out[(1024 + i) * 2]) << i;
    const std::vector<float> spectrum = FloatArray(Invoke("ListenerSpectrum", {&count}));
    ASSERT_EQ(spectrum.size(), 1024u);
    const size_t peak = size_t(std::max_element(spectrum.begin(), spectrum.end()) - spectrum.begin());
    // 1024 bins span 0 to 24000 Hz, about 23.4 Hz each. 1000 Hz falls at 42.7 bins, so a peak in
    // bin 42 (984 Hz) or 43 (1008 Hz) passes with a tolerance of one bin.
    const double binHz = double(kRate) / 2.0 / 1024.0;
    EXPECT_NEAR(double(peak) * binHz, 1000.0, binHz);

    // A source without a channel leaves the array as it was (zeros).
    const std::vector<float> silent = FloatArray(Invoke("SourceOutput", {GetOrCreateManagedPeer(&source), &count}));
    // PlayOneShot did not give the source a channel of its own, so its read-out is empty although
    // the one-shot was counted and heard above.
    EXPECT_EQ(std::count(silent.begin(), silent.end(), 0.0f), 1024);

    // PlayClipAtPoint: a game object of its own at the point plays the clip at the volume and is
    // destroyed once the clip's length has passed.
    Vector3f point(1, 2, 3);
    Object* holder = ResolveWrapper(Invoke("PlayClipAtPoint", {GetOrCreateManagedPeer(&sine), &point}),
                                    ClassID::GameObject);
    ASSERT_NE(holder, nullptr);
    GameObject& oneShot = static_cast<GameObject&>(*holder);
    EXPECT_EQ(oneShot.GetComponent<Transform>()->GetPosition(), point);
    AudioSource* played = oneShot.GetComponent<AudioSource>();
    ASSERT_NE(played, nullptr);
    // The volume is not among the arguments passed above; the probe itself supplies 0.5.
    EXPECT_EQ(played->GetVolume(), 0.5f);
    EXPECT_EQ(played->GetAudioClip(), &sine);
    EXPECT_TRUE(played->IsPlaying());
    // Taken while the object exists: once it is destroyed, oneShot and played dangle, and the ID
    // is the only way left to ask about it.
    const InstanceID id = oneShot.GetInstanceID();
    // The end of the 0.1 s clip has to fall between the fourth and the seventh frame, so these
    // counts depend on the world's frame step. A step of 0.02 s, for example, would put the two
    // checks at 0.08 s and 0.14 s.
    for (int frame = 0; frame < 4; ++frame)
        m_World.Frame();
    EXPECT_NE(Object::FindByInstanceID(id), nullptr);
    for (int frame = 0; frame < 3; ++frame)
        m_World.Frame();
    EXPECT_EQ(Object::FindByInstanceID(id), nullptr);
}

TEST_F(AudioBindingTest, ZoneAndFilterSettersClampAndPushTheirValues)
{
    GameObject& holder = Source().GetGameObject();
    AudioReverbZone* zone = static_cast<AudioReverbZone*>(AddComponent(holder, ClassID::AudioReverbZone));
    AudioEchoFilter* echo = static_cast<AudioEchoFilter*>(AddComponent(holder, ClassID::AudioEchoFilter));
    AudioReverbFilter* reverb = static_cast<AudioReverbFilter*>(AddComponent(holder, ClassID::AudioReverbFilter));
    ASSERT_NE(echo, nullptr);
    ASSERT_NE(reverb, nullptr);
    EXPECT_EQ(Probe("ZoneAndFilters", {GetOrCreateManagedPeer(zone), GetOrCreateManagedPeer(echo),
                                       GetOrCreateManagedPeer(reverb)}),
              "");
    // The stored field is checked first and the engine's own reverb after it, since a setter could
    // change one without the other.
    EXPECT_EQ(zone->m_Room, -10000);
    // Zeroed so that a failed read cannot pass: neither expected value is 0. The echo delay below
    // starts at 0 for the same reason.
    FMOD_REVERB_PROPERTIES pushed = {};
    ASSERT_NE(zone->GetReverb(), nullptr);
    zone->GetReverb()->getProperties(&pushed);
    EXPECT_EQ(pushed.Room, -10000);
    EXPECT_FLOAT_EQ(pushed.DecayTime, 3.5f);
    float delay = 0;
    ASSERT_NE(echo->GetDSP(), nullptr);
    echo->GetDSP()->getParameter(0, &delay);
    EXPECT_EQ(delay, 250.0f);
}
} // namespace
