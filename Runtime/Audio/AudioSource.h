#pragma once
// AudioSource: the component that plays AudioClips at its game object's position. It owns at most
// one main channel, started paused by Play and given its start clock by the AudioManager's next
// update, keeps every setting on its own side and pushes it to the channel, and routes the
// channel through a "Dry Group" and a "Wet Group" of its own. Each frame (or fixed step) it
// passes position, velocity, facing, pan level and spread to the channel; the engine asks
// AudioManager::RolloffCallback for the distance attenuation, which the source's roll-off mode
// decides.

#include <cstdint>
#include <type_traits>
#include <vector>

#include "Platform/AudioEngine/AudioEngine.h"
#include "Runtime/Animation/AnimationCurve.h"
#include "Runtime/BaseClasses/Behaviour.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Utilities/IntrusiveList.h"

class AudioClip;
class SafeBinaryRead;

// The abstract base of sources and listeners: the Behaviour layout, nothing more.
class AudioBehaviour : public Behaviour
{
    REGISTER_DERIVED_ABSTRACT_CLASS(AudioBehaviour, Behaviour)
    DECLARE_OBJECT_SERIALIZE()
public:
    AudioBehaviour(MemoryLabel& label, CreationMode mode) : Behaviour(label, mode) {}
};

template<class TransferFunction>
void AudioBehaviour::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
}

class AudioSource : public AudioBehaviour
{
    REGISTER_DERIVED_CLASS(AudioSource, AudioBehaviour)
    DECLARE_OBJECT_SERIALIZE()
public:
    enum RolloffMode
    {
        kRolloffLogarithmic = 0,
        kRolloffLinear = 1,
        kRolloffCustom = 2,
    };
    enum VelocityUpdateMode
    {
        kVelocityUpdateAuto = 0,
        kVelocityUpdateFixed = 1,
        kVelocityUpdateDynamic = 2,
    };

    AudioSource(MemoryLabel& label, CreationMode mode);
    ~AudioSource() override;

    // Registers the "OnDidAddComponent" handler: a filter added at run time joins the wet group.
    static void InitializeClass();
    static void CleanupClass() {}

    void Reset() override;
    void AfterLoad(int loadMode) override;
    void CheckConsistency() override;
    void Deactivate(int mode) override;
    void Update() override;
    void FixedUpdate() override;

    // Starts the clip after delay output samples (counted from the manager's next clock
    // reading), or resumes a paused channel.
    void Play(uint64_t delay = 0);
    // Plays the clip once more on a channel of its own with the source's settings at volume
    // scale × volume; it never loops and is freed by the first update after it ends.
    void PlayOneShot(AudioClip& clip, float volumeScale);
    size_t GetOneShotCount() const { return m_OneShots.size(); }
    void Stop();
    void Pause();
    bool IsPlaying();
    // Stops, then releases the effects of the filters on the game object and both channel groups.
    void ReleaseAudioObjects();
    // Puts the effects of the game object's filters on the wet group (when it exists).
    void ApplyFilters();

    AudioClip* GetAudioClip();
    void SetAudioClip(AudioClip* clip);

    float GetVolume() const { return m_Volume; }
    void SetVolume(float volume);
    float GetPitch() const { return m_Pitch; }
    void SetPitch(float pitch);
    bool GetLoop() const { return m_Loop; }
    void SetLoop(bool loop);
    bool GetMute() const { return m_Mute; }
    void SetMute(bool mute);
    int GetPriority() const { return m_Priority; }
    void SetPriority(int priority);
    float GetDopplerLevel() const { return m_DopplerLevel; }
    void SetDopplerLevel(float level);
    float GetMinDistance() const { return m_MinDistance; }
    void SetMinDistance(float distance);
    float GetMaxDistance() const { return m_MaxDistance; }
    void SetMaxDistance(float distance);
    float GetPan() const { return m_Pan2D; }
    void SetPan(float pan);
    float GetPanLevel() const;
    void SetPanLevel(float level);
    float GetSpread() const;
    void SetSpread(float spread);
    int GetRolloffMode() const { return m_RolloffMode; }
    void SetRolloffMode(int mode);
    bool GetBypassEffects() const { return m_BypassEffects; }
    void SetBypassEffects(bool bypass);
    bool GetIgnoreListenerVolume() const { return m_IgnoreListenerVolume; }
    void SetIgnoreListenerVolume(bool ignore);
    bool GetPlayOnAwake() const { return m_PlayOnAwake; }
    void SetPlayOnAwake(bool play) { m_PlayOnAwake = play; }
    int GetVelocityUpdateMode() const { return m_VelocityUpdateMode; }
    void SetVelocityUpdateMode(int mode) { m_VelocityUpdateMode = mode; }

    // The main channel's last samples and spectrum; the array is left as it is without one.
    void GetOutputData(float* samples, int count, int channel);
    void GetSpectrumData(float* samples, int count, int channel, FMOD_DSP_FFT_WINDOW window);

    float GetTime();
    void SetTime(float seconds);
    unsigned GetTimeSamples();
    void SetTimeSamples(unsigned samples);

    const AnimationCurveFloat& GetRolloffCurve() const { return m_RolloffCustomCurve; }
    void SetRolloffCurve(const AnimationCurveFloat& curve);
    AnimationCurveFloat& GetPanLevelCurve() { return m_PanLevelCustomCurve; }
    AnimationCurveFloat& GetSpreadCurve() { return m_SpreadCustomCurve; }
    FMOD::Channel* GetChannel() const { return m_Channel; }
    FMOD::ChannelGroup* GetDryGroup() const { return m_DryGroup; }
    FMOD::ChannelGroup* GetWetGroup() const { return m_WetGroup; }

    // Rebuilds the roll-off curve from the volume settings of old data and the old formula.
    void ConvertLegacyRolloff(float rolloffFactor, float minVolume, float maxVolume);
    static float LegacyRolloffGain(float rolloffFactor, float volume, float minVolume, float maxVolume, float distance);

    // The 3D update of one channel; false when it has ended.
    bool UpdateParameters(FMOD::Channel* channel);
    void DoUpdate();
    // The gain of the roll-off mode at a distance (the engine's roll-off callback, on the mixer's
    // thread), from the settings last published to the mixer; takes the mixer's lock.
    float GetRolloffGain(float distance, float rolloffScale);

    // The manager's lists.
    OwnedListNode<AudioSource> m_Node{this};
    OwnedListNode<AudioSource> m_ScheduledNode{this};
    uint64_t m_StartDelay = 0;
    bool m_IsPausedBySource = true;

protected:
    void RegisterForUpdates() override;
    void UnregisterFromUpdates() override;

public:
    struct OneShot
    {
        FMOD::Channel* channel = nullptr;
        PPtr<AudioClip> clip;
        float volumeScale = 1.0f;
        AudioSource* source = nullptr;
    };

private:
    void ApplyChannelSettings();
    void StopOneShots();
    void ReassignChannelGroups();
    bool AssignChannelGroup(FMOD::Channel* channel);
    void ResolveVelocityUpdateMode();
    static void PlayOnAwakeCall(Object* object, void* userData);
    // Hands the roll-off settings (and the curve, when it changed) to the mixer.
    void PublishRolloff(bool curveChanged);

    AnimationCurveFloat m_PanLevelCustomCurve;
    AnimationCurveFloat m_SpreadCustomCurve;
    AnimationCurveFloat m_RolloffCustomCurve;
    float m_ConeInsideAngle = 360.0f;
    float m_ConeOutsideAngle = 360.0f;
    float m_ConeOutsideVolume = 1.0f;
    int32_t m_Priority = 128;
    float m_DopplerLevel = 1.0f;
    float m_MinDistance = 1.0f;
    float m_MaxDistance = 500.0f;
    float m_Pan2D = 0.0f;
    float m_Pitch = 1.0f;
    float m_Volume = 1.0f;
    int32_t m_RolloffMode = kRolloffLogarithmic;
    bool m_Loop = false;
    bool m_Mute = false;
    bool m_BypassEffects = false;
    PPtr<AudioClip> m_AudioClip;
    FMOD::Channel* m_Channel = nullptr;
    FMOD::ChannelGroup* m_DryGroup = nullptr;
    FMOD::ChannelGroup* m_WetGroup = nullptr;
    bool m_IgnoreListenerVolume = false;
    bool m_PlayOnAwake = true;
    int32_t m_VelocityUpdateMode = kVelocityUpdateAuto;
    Vector3f m_LastPosition = Vector3f(0, 0, 0);
    uint32_t m_SamplePosition = 0;
    std::vector<OneShot*> m_OneShots;

    // The roll-off settings as the mixer's thread sees them, read and written only under the
    // mixer's lock: the main thread replaces its own curve (loading, old data, scripts) while the
    // mixer evaluates, and evaluating writes the curve's cache, so the mixer has a copy of its own.
    struct MixerRolloff
    {
        int32_t mode = kRolloffLogarithmic;
        float minDistance = 1.0f;
        float maxDistance = 500.0f;
        AnimationCurveFloat curve;
    };
    MixerRolloff m_MixerRolloff;
};

// The source that owns a channel (through the channel's user data), or null.
AudioSource* GetAudioSourceFromChannel(FMOD::Channel* channel);

template<class TransferFunction>
void AudioSource::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.SetVersion(2);
    transfer.Transfer(m_AudioClip, "m_audioClip", TransferMetaFlags(0x2));
    transfer.Transfer(m_PlayOnAwake, "m_PlayOnAwake", TransferMetaFlags(0x800));
    transfer.Align();
    transfer.Transfer(m_Volume, "m_Volume");
    transfer.Transfer(m_Pitch, "m_Pitch");
    if constexpr (std::is_same_v<TransferFunction, SafeBinaryRead>)
    {
        if (!transfer.IsCurrentVersion())
        {
            // Version 1: a volume range and a roll-off factor in place of the curves.
            float minVolume = 0.0f, maxVolume = 1.0f, rolloffFactor = 1.0f;
            transfer.Transfer(minVolume, "m_MinVolume");
            transfer.Transfer(maxVolume, "m_MaxVolume");
            transfer.Transfer(rolloffFactor, "m_RolloffFactor");
            transfer.Transfer(m_Loop, "Loop");
            ConvertLegacyRolloff(rolloffFactor, minVolume, maxVolume);
            SetRolloffMode(kRolloffCustom);
            return;
        }
    }
    transfer.Transfer(m_Loop, "Loop");
    transfer.Transfer(m_Mute, "Mute");
    transfer.Align();
    transfer.TransferWithTypeString(m_Priority, "Priority", "int");
    transfer.Transfer(m_DopplerLevel, "DopplerLevel");
    transfer.Transfer(m_MinDistance, "MinDistance");
    transfer.Transfer(m_MaxDistance, "MaxDistance");
    transfer.Transfer(m_Pan2D, "Pan2D");
    transfer.Transfer(m_RolloffMode, "rolloffMode");
    transfer.Transfer(m_BypassEffects, "BypassEffects");
    transfer.Align();
    transfer.Transfer(m_RolloffCustomCurve, "rolloffCustomCurve");
    transfer.Transfer(m_PanLevelCustomCurve, "panLevelCustomCurve");
    transfer.Transfer(m_SpreadCustomCurve, "spreadCustomCurve");
    if (transfer.IsReading())
        PublishRolloff(true);
}
