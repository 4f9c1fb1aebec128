/*
 * Plays a clip on one main channel plus any number of overlapping one-shots, and keeps the
 * source's settings in fields that are pushed to all of them. Play and PlayOneShot create a
 * channel, put it in the source's dry or wet group, apply the settings and hand the source to the
 * AudioManager. Update or FixedUpdate then moves the channels, sets the distance-dependent values
 * and drops channels that have ended. The roll-off settings exist twice: the fields, and a copy
 * read by GetRolloffGain under the mixer's lock, which PublishRolloff must refresh after a change.
 * Stop undoes it all: channels, one-shot records, groups and list entries.
 */
#include "Runtime/Audio/AudioSource.h"

#include <algorithm>
#include <cmath>

#include "Runtime/Audio/AudioClip.h"
#include "Runtime/Audio/AudioFilters.h"
#include "Runtime/Audio/AudioListener.h"
#include "Runtime/Audio/AudioManager.h"
#include "Runtime/BaseClasses/DelayedCallManager.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/Dynamics/Rigidbody.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Utilities/LogAssert.h"

IMPLEMENT_CLASS(AudioBehaviour)
IMPLEMENT_OBJECT_SERIALIZE(AudioBehaviour)
IMPLEMENT_CLASS_HAS_INIT(AudioSource)
IMPLEMENT_OBJECT_SERIALIZE(AudioSource)

namespace
{
// The curve becomes one key (0, value) with flat slopes.
void MakeConstantCurve(AnimationCurveFloat& curve, float value)
{
    // GetPanLevel and GetSpread read key 0, and EvaluateClampedToKeys returns a lone key's value
    // at once, so one key is enough to hold for every distance.
    const AnimationCurveFloat::Key key(0.0f, value, 0.0f, 0.0f);
    curve.Assign(&key, &key + 1);
}

// Holds the mixer's lock, when there is a mixer; the engine holds it around the roll-off callback
// already, and it may be taken again on the same thread.
class MixerLock
{
public:
    MixerLock()
    {
        AudioManager* manager = GetAudioManagerPtr();
        m_System = manager != nullptr ? manager->GetFMODSystem() : nullptr;
        if (m_System != nullptr)
            m_System->lockDSP();
    }
    ~MixerLock()
    {
        if (m_System != nullptr)
            m_System->unlockDSP();
    }
    // A copy would unlock the mixer a second time in its destructor.
    MixerLock(const MixerLock&) = delete;
    MixerLock& operator=(const MixerLock&) = delete;

private:
    // The system that was locked, kept so that the destructor unlocks that same one; null when
    // there was none, and then both steps are skipped.
    FMOD::System* m_System;
};

// A curve's value at a distance limited to its key range.
float EvaluateClampedToKeys(AnimationCurveFloat& curve, float distance)
{
    // An empty curve counts as full level, 1. With keys at distances 1 and 10, a distance of 25 is
    // evaluated at 10, so the curve is never extended beyond its ends.
    const int count = curve.GetKeyCount();
    if (count == 0)
        return 1.0f;
    if (count == 1)
        return curve.GetKey(0).value;
    const float first = curve.GetKey(0).time, last = curve.GetKey(count - 1).time;
    return curve.Evaluate(std::clamp(distance, first, last));
}

Vector3f ForwardOf(Transform& transform)
{
    const Vector3f forward = RotateVector(transform.GetRotation(), Vector3f(0, 0, 1));
    const float length = Magnitude(forward);
    // A near-zero length gives the zero vector, which avoids a division that would put infinities
    // or NaNs into the cone direction.
    return length > 0.00001f ? forward / length : Vector3f(0, 0, 0);
}

FMOD_VECTOR ToFMOD(const Vector3f& v) { return {v.x, v.y, v.z}; }

float InverseDeltaTime()
{
    TimeManager* time = GetTimeManagerPtr();
    return time != nullptr ? time->GetInvDeltaTime() : 1.0f;
}

// The linear velocity of the game object's own Rigidbody, when it has one (a Rigidbody on a parent
// does not count: such a source is updated in the fixed step but moves by displacement).
bool OwnRigidbodyVelocity(GameObject& gameObject, Vector3f& velocity)
{
    // When this returns false the velocity argument has not been written, and the caller must work
    // it out itself.
    const Rigidbody* body = static_cast<const Rigidbody*>(gameObject.GetComponentOfClass(ClassID::Rigidbody));
    if (body == nullptr)
        return false;
    velocity = body->GetVelocity();
    return true;
}
}

// Finds the source behind a channel from its user data. Play stores the source's plain pointer,
// and PlayOneShot stores its record's pointer with bit 0 set. That bit is free because both
// objects are aligned to more than one byte: a record at 0x1000 is stored as 0x1001 and recovered
// by clearing the bit.
AudioSource* GetAudioSourceFromChannel(FMOD::Channel* channel)
{
    if (channel == nullptr)
        return nullptr;
    void* userData = nullptr;
    if (channel->getUserData(&userData) != FMOD_OK || userData == nullptr)
        return nullptr;
    // Bit 0 marks a one-shot record, which names its source.
    const uintptr_t word = reinterpret_cast<uintptr_t>(userData);
    if (word & 1)
        return reinterpret_cast<AudioSource::OneShot*>(word & ~uintptr_t(1))->source;
    return static_cast<AudioSource*>(userData);
}

// Registers for components being added to a source's game object, so that a newly added filter
// reaches the wet group. ApplyFilters does nothing while that group does not exist.
void AudioSource::InitializeClass()
{
    GetMessageHandler().RegisterMessageCallback(
        ClassID::AudioSource, kOnDidAddComponent,
        [](Object* receiver, int, const MessagePayload&) { static_cast<AudioSource*>(receiver)->ApplyFilters(); },
        ClassID::Component);
}

AudioSource::AudioSource(MemoryLabel& label, CreationMode mode) : AudioBehaviour(label, mode)
{
    MakeConstantCurve(m_PanLevelCustomCurve, 1.0f);
    MakeConstantCurve(m_SpreadCustomCurve, 0.0f);
    // With no channel and no one-shots yet, this only limits the fields and fills the mixer's copy
    // of the roll-off.
    ApplyChannelSettings();
}

AudioSource::~AudioSource()
{
    // Must come first: the channels' user data points to this source or its one-shot records, so
    // they have to be stopped before that memory goes.
    Stop();
    if (m_DryGroup != nullptr)
        m_DryGroup->release();
    if (m_WetGroup != nullptr)
        m_WetGroup->release();
    m_DryGroup = m_WetGroup = nullptr;
    m_Node.RemoveFromList();
    m_ScheduledNode.RemoveFromList();
}

void AudioSource::Reset()
{
    Super::Reset();
    MakeConstantCurve(m_PanLevelCustomCurve, 1.0f);
    MakeConstantCurve(m_SpreadCustomCurve, 0.0f);
    m_ConeInsideAngle = m_ConeOutsideAngle = 360.0f;
    m_ConeOutsideVolume = 1.0f;
    m_Priority = 128;
    m_DopplerLevel = 1.0f;
    m_MinDistance = 1.0f;
    m_MaxDistance = 500.0f;
    m_Pan2D = 0.0f;
    m_Pitch = 1.0f;
    m_Volume = 1.0f;
    m_RolloffMode = kRolloffLogarithmic;
    m_Loop = m_Mute = m_BypassEffects = false;
    m_PlayOnAwake = true;
    // The fields above were written directly, not through the setters, so the mixer's copy has to
    // be told of the new mode and distances.
    PublishRolloff(false);
}

// --- Settings: applied to the main channel, the engine's value taken back where it clamps ----

void AudioSource::SetVolume(float volume)
{
    m_Volume = std::clamp(volume, 0.0f, 1.0f);
    if (m_Channel != nullptr)
        m_Channel->setVolume(m_Volume);
    // Each one-shot keeps its own scale on top of the source's volume: a scale of 0.5 at volume
    // 0.8 plays at 0.4.
    for (OneShot* shot : m_OneShots)
        shot->channel->setVolume(shot->volumeScale * m_Volume);
}

void AudioSource::SetPitch(float pitch)
{
    AudioClip* clip = GetAudioClip();
    // A movie's decoder keeps at most a little sound ahead: it cannot feed more than three times
    // its rate, and never backwards.
    if (clip != nullptr && clip->GetMovie() != nullptr)
        pitch = std::clamp(pitch, 0.0f, 3.0f);
    m_Pitch = pitch;
    // The pitch is sent as a playback rate: 1.5 with a 44100 Hz clip gives 66150 Hz. Without a
    // channel it is only stored, and ApplyChannelSettings sends it later.
    if (m_Channel != nullptr && clip != nullptr)
        m_Channel->setFrequency(pitch * float(clip->GetFrequency()));
    for (OneShot* shot : m_OneShots)
        if (AudioClip* shotClip = shot->clip.Resolve())
            shot->channel->setFrequency(pitch * float(shotClip->GetFrequency()));
}

void AudioSource::SetLoop(bool loop)
{
    m_Loop = loop;
    if (m_Channel != nullptr)
        m_Channel->setMode(loop ? FMOD_LOOP_NORMAL : FMOD_LOOP_OFF);
    // One-shots ignore the loop flag. A looping one would never finish, and DoUpdate would never
    // remove its record.
    for (OneShot* shot : m_OneShots)
        shot->channel->setMode(FMOD_LOOP_OFF);
}

void AudioSource::SetMute(bool mute)
{
    m_Mute = mute;
    if (m_Channel != nullptr)
    {
        m_Channel->setMute(mute);
        // Starts as the requested value; the field takes the engine's state only if the query
        // succeeds, and the one-shots then follow the field.
        bool engine = mute;
        if (m_Channel->getMute(&engine) == FMOD_OK)
            m_Mute = engine;
    }
    for (OneShot* shot : m_OneShots)
        shot->channel->setMute(m_Mute);
}

void AudioSource::SetPriority(int priority)
{
    m_Priority = std::clamp(priority, 0, 255);
    if (m_Channel != nullptr)
    {
        // The channel gets the argument as passed in, and the value it reports replaces the field.
        // Without a channel the clamp above decides, so 300 is stored as 255.
        m_Channel->setPriority(priority);
        m_Channel->getPriority(&m_Priority);
    }
    for (OneShot* shot : m_OneShots)
        shot->channel->setPriority(m_Priority);
}

void AudioSource::SetDopplerLevel(float level)
{
    m_DopplerLevel = std::clamp(level, 0.0f, 5.0f);
    if (m_Channel != nullptr)
    {
        m_Channel->set3DDopplerLevel(level);
        m_Channel->get3DDopplerLevel(&m_DopplerLevel);
    }
    for (OneShot* shot : m_OneShots)
        shot->channel->set3DDopplerLevel(m_DopplerLevel);
}

void AudioSource::SetMinDistance(float distance)
{
    m_MinDistance = std::max(distance, 0.0f);
    if (m_Channel != nullptr)
    {
        m_Channel->set3DMinMaxDistance(m_MinDistance, m_MaxDistance);
        m_Channel->get3DMinMaxDistance(&m_MinDistance, &m_MaxDistance);
    }
    for (OneShot* shot : m_OneShots)
        shot->channel->set3DMinMaxDistance(m_MinDistance, m_MaxDistance);
    // Comes after the engine's values were read back, so the mixer's copy holds the same distances
    // as the fields.
    PublishRolloff(false);
}

void AudioSource::SetMaxDistance(float distance)
{
    m_MaxDistance = std::max(distance, m_MinDistance);
    if (m_Channel != nullptr)
    {
        m_Channel->set3DMinMaxDistance(m_MinDistance, m_MaxDistance);
        m_Channel->get3DMinMaxDistance(&m_MinDistance, &m_MaxDistance);
    }
    for (OneShot* shot : m_OneShots)
        shot->channel->set3DMinMaxDistance(m_MinDistance, m_MaxDistance);
    PublishRolloff(false);
}

void AudioSource::SetRolloffMode(int mode)
{
    m_RolloffMode = mode;
    PublishRolloff(false);
}

void AudioSource::SetRolloffCurve(const AnimationCurveFloat& curve)
{
    m_RolloffCustomCurve = curve;
    PublishRolloff(true);
}

// Copies the roll-off fields to the set the mixer reads. Pass true whenever m_RolloffCustomCurve
// has changed; with false the mixer goes on using its previous curve and only the mode and
// distances are renewed.
void AudioSource::PublishRolloff(bool curveChanged)
{
    // The copy is made before the lock is taken and the keys it replaces are freed after the lock
    // is released, so the mixer never waits for the allocator.
    AnimationCurveFloat curve;
    if (curveChanged)
    {
        curve = m_RolloffCustomCurve;
        curve.InvalidateCache();
    }
    // Must be declared after the curve: locals are destroyed in reverse order, so the lock is
    // released before the swapped-out keys are freed.
    MixerLock lock;
    m_MixerRolloff.mode = m_RolloffMode;
    m_MixerRolloff.minDistance = m_MinDistance;
    m_MixerRolloff.maxDistance = m_MaxDistance;
    if (curveChanged)
        std::swap(m_MixerRolloff.curve, curve);
}

void AudioSource::SetPan(float pan)
{
    m_Pan2D = std::clamp(pan, -1.0f, 1.0f);
    if (m_Channel != nullptr)
    {
        m_Channel->setPan(pan);
        m_Channel->getPan(&m_Pan2D);
    }
    for (OneShot* shot : m_OneShots)
        shot->channel->setPan(m_Pan2D);
}

// Reads only the first key, so for a curve with several keys this is the level at its near end; an
// empty curve reports 0.
float AudioSource::GetPanLevel() const
{
    return m_PanLevelCustomCurve.GetKeyCount() > 0 ? m_PanLevelCustomCurve.GetKey(0).value : 0.0f;
}

// Replaces the whole curve, including one with several keys, by a constant.
void AudioSource::SetPanLevel(float level) { MakeConstantCurve(m_PanLevelCustomCurve, std::clamp(level, 0.0f, 1.0f)); }

float AudioSource::GetSpread() const
{
    return m_SpreadCustomCurve.GetKeyCount() > 0 ? m_SpreadCustomCurve.GetKey(0).value * 360.0f : 0.0f;
}

// The curve stores the spread as a fraction of a full circle: 90 degrees becomes 0.25, and
// GetSpread multiplies it back to 90.
void AudioSource::SetSpread(float spread) { MakeConstantCurve(m_SpreadCustomCurve, std::clamp(spread, 0.0f, 360.0f) / 360.0f); }

// Puts the channels into the group that the current flags ask for. A main channel that cannot join
// is forgotten.
void AudioSource::ReassignChannelGroups()
{
    if (m_Channel != nullptr && !AssignChannelGroup(m_Channel))
        m_Channel = nullptr;
    // A one-shot whose channel cannot join the group leaves the list.
    for (size_t i = 0; i < m_OneShots.size();)
    {
        // The index advances only when the entry stays; after an erase the next one-shot has moved
        // into this place.
        if (AssignChannelGroup(m_OneShots[i]->channel))
            ++i;
        else
        {
            delete m_OneShots[i];
            m_OneShots.erase(m_OneShots.begin() + ptrdiff_t(i));
        }
    }
}

void AudioSource::SetBypassEffects(bool bypass)
{
    m_BypassEffects = bypass;
    ReassignChannelGroups();
}

void AudioSource::SetIgnoreListenerVolume(bool ignore)
{
    m_IgnoreListenerVolume = ignore;
    ReassignChannelGroups();
}

// Pushes the stored settings again by running each through its setter, which limits it and passes
// it to the main channel and the one-shots. A new channel needs this because settings made before
// it existed were only stored.
void AudioSource::ApplyChannelSettings()
{
    if (m_Channel != nullptr)
        m_Channel->set3DConeSettings(m_ConeInsideAngle, m_ConeOutsideAngle, m_ConeOutsideVolume);
    for (OneShot* shot : m_OneShots)
        shot->channel->set3DConeSettings(m_ConeInsideAngle, m_ConeOutsideAngle, m_ConeOutsideVolume);
    SetPriority(m_Priority);
    SetDopplerLevel(m_DopplerLevel);
    // The minimum goes before the maximum, because SetMaxDistance lifts the maximum to at least
    // the minimum: stored values of 600 and 500 end as 600 and 600.
    SetMinDistance(m_MinDistance);
    SetMaxDistance(m_MaxDistance);
    SetPan(m_Pan2D);
    SetPitch(m_Pitch);
    SetVolume(m_Volume);
    SetLoop(m_Loop);
    SetMute(m_Mute);
    SetBypassEffects(m_BypassEffects);
    AudioClip* clip = GetAudioClip();
    if (clip != nullptr && m_Channel != nullptr)
        m_Channel->setMode(clip->Is3D() ? FMOD_3D : FMOD_2D);
}

// Creates the two groups on first use, hangs them under the parent chosen by
// m_IgnoreListenerVolume and moves the channel into one of them. It returns false without a
// system, without the needed group or when the engine refuses. A null channel only gets the groups
// created.
bool AudioSource::AssignChannelGroup(FMOD::Channel* channel)
{
    AudioManager* manager = GetAudioManagerPtr();
    if (manager == nullptr || manager->GetFMODSystem() == nullptr)
        return false;
    FMOD::System* system = manager->GetFMODSystem();
    if (m_DryGroup == nullptr)
        if (FMOD_RESULT result = system->createChannelGroup("Dry Group", &m_DryGroup); result != FMOD_OK)
            ErrorString(FMOD_ErrorString(result));
    if (m_WetGroup == nullptr)
    {
        if (FMOD_RESULT result = system->createChannelGroup("Wet Group", &m_WetGroup); result != FMOD_OK)
            ErrorString(FMOD_ErrorString(result));
        // ApplyFilters skips a missing wet group, so filters that were there earlier can be
        // attached only now.
        ApplyFilters();
    }
    if (channel == nullptr)
        return true;
    // The parent is chosen on every call, so changing the ignore flag moves existing groups too.
    FMOD::ChannelGroup* parent =
        m_IgnoreListenerVolume ? manager->GetChannelGroup_FX_IgnoreVolume() : manager->GetMasterGroup();
    if (parent != nullptr)
    {
        if (m_DryGroup != nullptr)
            if (FMOD_RESULT result = parent->addGroup(m_DryGroup); result != FMOD_OK)
                ErrorString(FMOD_ErrorString(result));
        if (m_WetGroup != nullptr)
            if (FMOD_RESULT result = parent->addGroup(m_WetGroup); result != FMOD_OK)
                ErrorString(FMOD_ErrorString(result));
    }
    // The filters are attached to the wet group only, so bypassing them just means joining the dry
    // one.
    FMOD::ChannelGroup* group = m_BypassEffects ? m_DryGroup : m_WetGroup;
    return group != nullptr && channel->setChannelGroup(group) == FMOD_OK;
}

// --- Playing -----------------------------------------------------------------------------

AudioClip* AudioSource::GetAudioClip() { return m_AudioClip.Resolve(); }

void AudioSource::SetAudioClip(AudioClip* clip)
{
    // Assigning the clip already set does not interrupt playback. A different clip stops the
    // source first, since its channel still plays the old one.
    if (m_AudioClip.GetInstanceID() == (clip != nullptr ? clip->GetInstanceID() : 0))
        return;
    Stop();
    m_AudioClip = clip;
}

void AudioSource::Play(uint64_t delay)
{
    // Paused one-shots resume even if the source has no clip of its own that is ready to play.
    for (OneShot* shot : m_OneShots)
        shot->channel->setPaused(false);
    AudioManager* manager = GetAudioManagerPtr();
    AudioClip* clip = GetAudioClip();
    if (manager == nullptr || clip == nullptr || !clip->ReadyToPlay())
        return;
    if (m_Channel != nullptr)
    {
        bool paused = false;
        if (m_Channel->getPaused(&paused) == FMOD_OK && paused)
        {
            // A paused channel resumes where it was; the delay is not used.
            ApplyChannelSettings();
            m_Channel->setPaused(false);
            m_IsPausedBySource = false;
            manager->AddSource(*this);
            return;
        }
        // A channel that is not paused is restarted, not left running. Stop also releases the
        // groups, which AssignChannelGroup creates again below.
        Stop();
    }
    m_Channel = clip->CreateChannel();
    if (m_Channel == nullptr)
        return;
    m_Channel->setUserData(this);
    if (!AssignChannelGroup(m_Channel))
    {
        m_Channel->stop();
        m_Channel = nullptr;
        return;
    }
    ApplyChannelSettings();
    UpdateParameters(m_Channel);
    // The movie follows the channel's clock and sets its loop mode from its own loop flag.
    if (MovieSoundTrack* movie = clip->GetMovie())
        movie->SetAudioChannel(m_Channel);
    // Starts at the position stored while there was no channel: after SetTimeSamples(44100), a
    // 44100 Hz clip begins one second in.
    m_Channel->setPosition(m_SamplePosition, FMOD_TIMEUNIT_PCM);
    manager->ScheduleSource(*this, delay);
    m_IsPausedBySource = false;
}

void AudioSource::StopOneShots()
{
    for (OneShot* shot : m_OneShots)
    {
        // The channel is stopped before its record is deleted, because its user data still points
        // to that record.
        shot->channel->stop();
        delete shot;
    }
    m_OneShots.clear();
}

// Starts the clip on a channel of its own, leaving the main channel alone, so calls can overlap.
// The record belongs to m_OneShots until DoUpdate finds it finished, StopOneShots runs or its
// channel cannot join a group.
void AudioSource::PlayOneShot(AudioClip& clip, float volumeScale)
{
    AudioManager* manager = GetAudioManagerPtr();
    if (manager == nullptr)
        return;
    OneShot* shot = new OneShot;
    shot->channel = clip.CreateChannel();
    if (shot->channel != nullptr && !AssignChannelGroup(shot->channel))
    {
        shot->channel->stop();
        shot->channel = nullptr;
    }
    // Catches both a clip that gave no channel and a channel that could not join its group, so the
    // record is freed in one place.
    if (shot->channel == nullptr)
    {
        delete shot;
        return;
    }
    shot->channel->setUserData(reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(shot) | 1));
    shot->clip = &clip;
    shot->volumeScale = volumeScale;
    shot->source = this;
    Vector3f position(0, 0, 0);
    if (GameObject* gameObject = GetGameObjectPtr())
        if (Transform* transform = gameObject->GetComponent<Transform>())
            position = transform->GetPosition();
    // Starts at the source's position with zero velocity, so no Doppler shift applies before the
    // first update.
    const FMOD_VECTOR p = {position.x, position.y, position.z}, still = {0, 0, 0};
    shot->channel->set3DAttributes(&p, &still);
    // Joins the list before the settings are applied, because the setters reach one-shots only
    // through this list.
    m_OneShots.push_back(shot);
    ApplyChannelSettings();
    shot->channel->setMode(clip.Is3D() ? FMOD_3D : FMOD_2D);
    shot->channel->setPaused(false);
    manager->AddSource(*this);
}

// Ends all sound of the source and can be called repeatedly, since each pointer is cleared. The
// groups go too, and the next AssignChannelGroup makes new ones.
void AudioSource::Stop()
{
    if (m_Channel != nullptr)
        m_Channel->stop();
    m_Channel = nullptr;
    StopOneShots();
    if (m_WetGroup != nullptr)
        m_WetGroup->release();
    if (m_DryGroup != nullptr)
        m_DryGroup->release();
    m_WetGroup = m_DryGroup = nullptr;
    if (AudioManager* manager = GetAudioManagerPtr())
        manager->RemoveSource(*this);
    else
    {
        // Without a manager nobody else takes the source out of the lists, so the nodes are
        // unlinked directly.
        m_Node.RemoveFromList();
        m_ScheduledNode.RemoveFromList();
    }
}

void AudioSource::Pause()
{
    m_IsPausedBySource = true;
    if (m_Channel != nullptr)
        m_Channel->setPaused(true);
    for (OneShot* shot : m_OneShots)
        shot->channel->setPaused(true);
}

// Reports on the main channel only; one-shots do not count. A channel whose handle is no longer
// valid counts as stopped.
bool AudioSource::IsPlaying()
{
    if (m_Channel == nullptr)
        return false;
    bool playing = false, paused = false;
    m_Channel->isPlaying(&playing);
    if (m_Channel->getPaused(&paused) != FMOD_OK)
        return false;
    // Unless the source itself was paused, a valid channel counts as playing, even if something
    // else has paused it.
    if (!m_IsPausedBySource)
        return true;
    return playing && !paused;
}

void AudioSource::ApplyFilters()
{
    if (m_WetGroup != nullptr)
        AttachFilterDSPs(GetGameObjectPtr(), m_WetGroup);
}

void AudioSource::ReleaseAudioObjects()
{
    Stop();
    ReleaseFilterDSPs(GetGameObjectPtr());
    if (m_DryGroup != nullptr)
        m_DryGroup->release();
    if (m_WetGroup != nullptr)
        m_WetGroup->release();
    m_DryGroup = m_WetGroup = nullptr;
}

// Runs later than the enabling that queued it, so everything is checked again: the object may be
// gone, inactive or already playing by then.
void AudioSource::PlayOnAwakeCall(Object* object, void*)
{
    AudioSource* source = static_cast<AudioSource*>(object);
    if (source != nullptr && IsSimulationRunning() && !source->IsPlaying() && source->IsActive() &&
        source->m_PlayOnAwake)
        source->Play(0);
}

void AudioSource::RegisterForUpdates()
{
    if (m_PlayOnAwake && IsSimulationRunning())
        if (DelayedCallManager* calls = GetDelayedCallManager())
            calls->AddDelayedCall(&AudioSource::PlayOnAwakeCall, PPtr<Object>(this), -10.0f, nullptr, 0.0f, nullptr, 6);
}

void AudioSource::UnregisterFromUpdates() { Stop(); }

// --- Time --------------------------------------------------------------------------------

void AudioSource::GetOutputData(float* samples, int count, int channel)
{
    // Without a channel the caller's array is left as it was.
    if (m_Channel != nullptr && samples != nullptr)
        m_Channel->getWaveData(samples, count, channel);
}

void AudioSource::GetSpectrumData(float* samples, int count, int channel, FMOD_DSP_FFT_WINDOW window)
{
    if (m_Channel != nullptr && samples != nullptr)
        m_Channel->getSpectrum(samples, count, channel, window);
}

// Gives seconds from the channel's position in milliseconds, so 1500 becomes 1.5. Without a
// channel it uses the stored start position: 22050 samples at 44100 Hz are 0.5. A missing clip or
// a zero frequency gives 0.
float AudioSource::GetTime()
{
    if (m_Channel != nullptr)
    {
        unsigned ms = 0;
        m_Channel->getPosition(&ms, FMOD_TIMEUNIT_MS);
        return float(ms) / 1000.0f;
    }
    AudioClip* clip = GetAudioClip();
    return clip != nullptr && clip->GetFrequency() > 0 ? float(m_SamplePosition) / float(clip->GetFrequency()) : 0.0f;
}

void AudioSource::SetTime(float seconds)
{
    if (m_Channel != nullptr)
    {
        // Seeks the channel only; m_SamplePosition keeps its value, so a later restart still
        // begins from there. Negative times become 0.
        m_Channel->setPosition(unsigned(std::max(0.0f, seconds) * 1000.0f), FMOD_TIMEUNIT_MS);
        return;
    }
    AudioClip* clip = GetAudioClip();
    m_SamplePosition = clip != nullptr ? unsigned(std::max(0.0f, seconds) * float(clip->GetFrequency())) : 0;
}

unsigned AudioSource::GetTimeSamples()
{
    if (m_Channel != nullptr)
    {
        unsigned samples = 0;
        m_Channel->getPosition(&samples, FMOD_TIMEUNIT_PCM);
        return samples;
    }
    return m_SamplePosition;
}

void AudioSource::SetTimeSamples(unsigned samples)
{
    if (m_Channel != nullptr)
        m_Channel->setPosition(samples, FMOD_TIMEUNIT_PCM);
    else
        m_SamplePosition = samples;
}

// --- Load and lifecycle ------------------------------------------------------------------

void AudioSource::AfterLoad(int loadMode)
{
    Super::AfterLoad(loadMode);
    ApplyChannelSettings();
    // Sets the reference for velocity by displacement. Otherwise a source loaded at x = 100 would
    // appear to have travelled there from the old value in one step, with a false Doppler shift.
    if (IsActive() && (loadMode & (0x1 | 0x4 | 0x8)))
        if (GameObject* gameObject = GetGameObjectPtr())
            if (Transform* transform = gameObject->GetComponent<Transform>())
                m_LastPosition = transform->GetPosition();
}

void AudioSource::CheckConsistency()
{
    Super::CheckConsistency();
    m_Volume = std::clamp(m_Volume, 0.0f, 1.0f);
    m_Priority = std::clamp(m_Priority, 0, 255);
    m_Pitch = std::clamp(m_Pitch, -3.0f, 3.0f);
    m_DopplerLevel = std::clamp(m_DopplerLevel, 0.0f, 5.0f);
    m_MinDistance = std::max(m_MinDistance, 0.0f);
    m_MaxDistance = std::max(m_MaxDistance, m_MinDistance);
    // Published after the clamps, so the mixer never sees distances outside their limits from
    // here.
    PublishRolloff(false);
    if (m_PanLevelCustomCurve.GetKeyCount() == 0)
        MakeConstantCurve(m_PanLevelCustomCurve, 1.0f);
    else if (m_PanLevelCustomCurve.GetKeyCount() == 1)
        MakeConstantCurve(m_PanLevelCustomCurve, std::clamp(m_PanLevelCustomCurve.GetKey(0).value, 0.0f, 1.0f));
    if (m_SpreadCustomCurve.GetKeyCount() == 0)
        MakeConstantCurve(m_SpreadCustomCurve, 1.0f);
    else if (m_SpreadCustomCurve.GetKeyCount() == 1)
        MakeConstantCurve(m_SpreadCustomCurve, std::clamp(m_SpreadCustomCurve.GetKey(0).value, 0.0f, 1.0f));
}

void AudioSource::Deactivate(int mode)
{
    // In mode 1 neither the base class nor the sound is touched, so playback goes on.
    if (mode == 1)
        return;
    Super::Deactivate(mode);
    Stop();
}

// --- The 3D update -----------------------------------------------------------------------

void AudioSource::ResolveVelocityUpdateMode()
{
    if (m_VelocityUpdateMode == kVelocityUpdateAuto)
        m_VelocityUpdateMode = AudioManager::GetAutomaticUpdateMode(GetGameObjectPtr());
}

// Both update methods are called, but the mode lets only one reach DoUpdate. The displacement is
// thus measured at the rate at which the object is moved.
void AudioSource::Update()
{
    ResolveVelocityUpdateMode();
    if (m_VelocityUpdateMode == kVelocityUpdateDynamic)
        DoUpdate();
}

void AudioSource::FixedUpdate()
{
    ResolveVelocityUpdateMode();
    if (m_VelocityUpdateMode == kVelocityUpdateFixed)
        DoUpdate();
}

void AudioSource::DoUpdate()
{
    for (size_t i = 0; i < m_OneShots.size();)
    {
        OneShot* shot = m_OneShots[i];
        bool playing = false;
        shot->channel->isPlaying(&playing);
        // A one-shot that has finished or lost its channel is stopped, deleted and erased; the
        // index then already refers to the next one.
        if (playing && UpdateParameters(shot->channel))
        {
            ++i;
            continue;
        }
        shot->channel->stop();
        delete shot;
        m_OneShots.erase(m_OneShots.begin() + ptrdiff_t(i));
    }
    if (m_Channel == nullptr)
        return;
    bool paused = false;
    if (m_Channel->getPaused(&paused) == FMOD_ERR_INVALID_HANDLE)
    {
        // The channel ended: the source forgets it.
        m_Channel = nullptr;
        return;
    }
    if (!paused)
        UpdateParameters(m_Channel);
}

// Returns false only for a null channel or one whose handle has ended, which tells DoUpdate to
// drop a one-shot. A missing transform is no reason to drop it, so that returns true.
bool AudioSource::UpdateParameters(FMOD::Channel* channel)
{
    bool playing = false;
    if (channel == nullptr || channel->isPlaying(&playing) == FMOD_ERR_INVALID_HANDLE)
        return false;
    GameObject* gameObject = GetGameObjectPtr();
    Transform* transform = gameObject != nullptr ? gameObject->GetComponent<Transform>() : nullptr;
    if (transform == nullptr)
        return true;
    const Vector3f position = transform->GetPosition();
    Vector3f velocity;
    // Without a Rigidbody of its own, the object's velocity is its displacement times the inverse
    // time step: 0.5 units at 50 steps a second are 25 units a second.
    if (!OwnRigidbodyVelocity(*gameObject, velocity))
        velocity = (position - m_LastPosition) * InverseDeltaTime();
    FMOD_VECTOR forward = ToFMOD(ForwardOf(*transform));
    channel->set3DConeOrientation(&forward);
    const FMOD_VECTOR p = ToFMOD(position), v = ToFMOD(velocity);
    channel->set3DAttributes(&p, &v);
    AudioManager* manager = GetAudioManagerPtr();
    if (AudioListener* listener = manager != nullptr ? manager->GetCurrentListener() : nullptr)
    {
        const float distance = Magnitude(position - listener->GetPosition());
        channel->set3DPanLevel(EvaluateClampedToKeys(m_PanLevelCustomCurve, distance));
        if (GetAudioClip() != nullptr)
            channel->set3DSpread(360.0f * EvaluateClampedToKeys(m_SpreadCustomCurve, distance));
        if (AudioLowPassFilter* lowPass = gameObject->GetComponent<AudioLowPassFilter>())
        {
            AnimationCurveFloat& curve = lowPass->m_LowpassLevelCustomCurve;
            // A curve with a single key leaves the filter's own cutoff alone; from two keys on,
            // distance controls it.
            if (curve.GetKeyCount() > 1)
            {
                // Maps the curve's 0 to 1 onto a falling cutoff: 0 gives 22000 Hz, 0.5 gives 11005
                // Hz and 1 gives 10 Hz.
                lowPass->m_CutoffFrequency = 22000.0f - 21990.0f * EvaluateClampedToKeys(curve, distance);
                lowPass->Update();
            }
        }
    }
    m_LastPosition = position;
    return true;
}

// Reads only the published copy, never the fields, because those can change while the mixer is
// running.
float AudioSource::GetRolloffGain(float distance, float rolloffScale)
{
    MixerLock lock;
    const float minDistance = m_MixerRolloff.minDistance, maxDistance = m_MixerRolloff.maxDistance;
    switch (m_MixerRolloff.mode)
    {
    case kRolloffLogarithmic:
        // The scale stretches only the part beyond the minimum distance. With minimum 1, scale 2
        // and distance 5, the distance becomes 9 and the gain 1/9. The lower bound on the divisor
        // below prevents a division by zero.
        if (distance > minDistance && rolloffScale != 1.0f)
            distance = minDistance + rolloffScale * (distance - minDistance);
        return minDistance / std::max(distance, 0.000001f);
    case kRolloffLinear:
        // With distances 1 and 11, a listener at 6 gets 0.5. Equal distances leave no range to
        // divide by and give full gain.
        if (maxDistance - minDistance > 0.0f)
            return (maxDistance - distance) / (maxDistance - minDistance);
        return 1.0f;
    case kRolloffCustom: return EvaluateClampedToKeys(m_MixerRolloff.curve, distance);
    default: return 1.0f;
    }
}

float AudioSource::LegacyRolloffGain(float rolloffFactor, float volume, float minVolume, float maxVolume, float distance)
{
    // Factor 0.5 at distance 5 gives a denominator of 3 and a gain of 1/3. Close by it can drop to
    // zero or below, as with factor 2 at distance 0, which gives -1; the gain is then held at 1.
    const float denominator = (distance - 1.0f) * rolloffFactor + 1.0f;
    const float gain = denominator > 0.0f ? 1.0f / denominator : 1.0f;
    return std::max(minVolume, std::min(maxVolume, volume * gain));
}

// Samples the old roll-off formula into a custom curve. The current volume and both volume limits
// are built into the keys. The roll-off mode is not changed here, so the curve is used only once
// the mode is custom.
void AudioSource::ConvertLegacyRolloff(float rolloffFactor, float minVolume, float maxVolume)
{
    auto F = [&](float x) { return LegacyRolloffGain(rolloffFactor, m_Volume, minVolume, maxVolume, x); };
    std::vector<AnimationCurveFloat::Key> keys;
    keys.emplace_back(0.0f, F(0.0f), 0.0f, 0.0f);
    // A maximum distance that is not finite would never end the doubling.
    const float maxDistance = std::isfinite(m_MaxDistance) ? m_MaxDistance : 500.0f;
    // Doubling the distance puts the keys densely near the source, where the gain changes fastest.
    // A maximum of 500 gives 13 keys from 0.1 to 409.6, plus the ones at 0 and 500.
    for (float t = 0.1f; t < maxDistance; t *= 2.0f)
    {
        // The slopes on either side of a key are differences over a tenth of its distance, so they
        // can differ where a volume limit bends the curve.
        const float h = t / 10.0f;
        keys.emplace_back(t, F(t), (F(t) - F(t - h)) / h, (F(t + h) - F(t)) / h);
    }
    keys.emplace_back(maxDistance, F(maxDistance), 0.0f, 0.0f);
    m_RolloffCustomCurve.Assign(keys.data(), keys.data() + keys.size());
    PublishRolloff(true);
}
