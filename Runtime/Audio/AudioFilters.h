#pragma once
// Audio filters: components that own one DSP effect of the audio engine and keep its parameters
// as serialized fields. A source on the same game object puts their effects on its wet group, a
// listener on the master group; enabling a filter switches its effect on, disabling bypasses it.
// Update pushes every parameter to the effect (after load, on enabling and after script setters).

#include <cstdint>

#include "Platform/AudioEngine/AudioEngine.h"
#include "Runtime/Animation/AnimationCurve.h"
#include "Runtime/BaseClasses/Behaviour.h"

class AudioFilter : public Behaviour
{
    REGISTER_DERIVED_ABSTRACT_CLASS(AudioFilter, Behaviour)
    DECLARE_OBJECT_SERIALIZE()
public:
    AudioFilter(MemoryLabel& label, CreationMode mode, FMOD_DSP_TYPE type = FMOD_DSP_TYPE_UNKNOWN)
        : Behaviour(label, mode), m_Type(type)
    {
    }
    ~AudioFilter() override;

    void AfterLoad(int loadMode) override;
    // With an effect: every parameter, in index order.
    void Update() override;

    // The effect, created (bypassed while the filter is disabled) on first need; null when the
    // engine cannot make it.
    FMOD::DSP* GetOrCreateDSP();
    void ReleaseDSP();
    FMOD::DSP* GetDSP() const { return m_DSP; }

protected:
    void RegisterForUpdates() override;
    void UnregisterFromUpdates() override;
    virtual void PushParameters(FMOD::DSP& dsp) {}

private:
    FMOD_DSP_TYPE m_Type;
    FMOD::DSP* m_DSP = nullptr;
};

template<class TransferFunction>
void AudioFilter::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
}

class AudioLowPassFilter : public AudioFilter
{
    REGISTER_DERIVED_CLASS(AudioLowPassFilter, AudioFilter)
    DECLARE_OBJECT_SERIALIZE()
public:
    AudioLowPassFilter(MemoryLabel& label, CreationMode mode) : AudioFilter(label, mode, FMOD_DSP_TYPE_LOWPASS) {}
    void CheckConsistency() override;
    float m_CutoffFrequency = 5000.0f;
    float m_LowpassResonanceQ = 1.0f;
    // Drives the cutoff from a source's distance: 22000 − 21990 × the curve.
    AnimationCurveFloat m_LowpassLevelCustomCurve;

protected:
    void PushParameters(FMOD::DSP& dsp) override;
};

class AudioHighPassFilter : public AudioFilter
{
    REGISTER_DERIVED_CLASS(AudioHighPassFilter, AudioFilter)
    DECLARE_OBJECT_SERIALIZE()
public:
    AudioHighPassFilter(MemoryLabel& label, CreationMode mode) : AudioFilter(label, mode, FMOD_DSP_TYPE_HIGHPASS) {}
    void CheckConsistency() override;
    float m_CutoffFrequency = 5000.0f;
    float m_HighpassResonanceQ = 1.0f;

protected:
    void PushParameters(FMOD::DSP& dsp) override;
};

class AudioEchoFilter : public AudioFilter
{
    REGISTER_DERIVED_CLASS(AudioEchoFilter, AudioFilter)
    DECLARE_OBJECT_SERIALIZE()
public:
    AudioEchoFilter(MemoryLabel& label, CreationMode mode) : AudioFilter(label, mode, FMOD_DSP_TYPE_ECHO) {}
    void CheckConsistency() override;
    uint32_t m_Delay = 500; // milliseconds
    float m_DecayRatio = 0.5f;
    float m_WetMix = 1.0f;
    float m_DryMix = 1.0f;

protected:
    void PushParameters(FMOD::DSP& dsp) override;
};

class AudioDistortionFilter : public AudioFilter
{
    REGISTER_DERIVED_CLASS(AudioDistortionFilter, AudioFilter)
    DECLARE_OBJECT_SERIALIZE()
public:
    AudioDistortionFilter(MemoryLabel& label, CreationMode mode) : AudioFilter(label, mode, FMOD_DSP_TYPE_DISTORTION) {}
    void CheckConsistency() override;
    float m_DistortionLevel = 0.5f;

protected:
    void PushParameters(FMOD::DSP& dsp) override;
};

class AudioChorusFilter : public AudioFilter
{
    REGISTER_DERIVED_CLASS(AudioChorusFilter, AudioFilter)
    DECLARE_OBJECT_SERIALIZE()
public:
    AudioChorusFilter(MemoryLabel& label, CreationMode mode) : AudioFilter(label, mode, FMOD_DSP_TYPE_CHORUS) {}
    void CheckConsistency() override;
    float m_DryMix = 0.5f;
    float m_WetMix1 = 0.5f;
    float m_WetMix2 = 0.5f;
    float m_WetMix3 = 0.5f;
    float m_Delay = 40.0f;
    float m_Rate = 0.8f;
    float m_Depth = 0.03f;
    float m_FeedBack = 0.0f;

protected:
    void PushParameters(FMOD::DSP& dsp) override;
};

// The environmental reverb; with a preset from 0 to 26 its update copies the preset's values into
// the fields before pushing them, so values set by scripts hold only on the user preset 27.
class AudioReverbFilter : public AudioFilter
{
    REGISTER_DERIVED_CLASS(AudioReverbFilter, AudioFilter)
    DECLARE_OBJECT_SERIALIZE()
public:
    AudioReverbFilter(MemoryLabel& label, CreationMode mode) : AudioFilter(label, mode, FMOD_DSP_TYPE_SFXREVERB) {}
    void CheckConsistency() override;
    void Update() override;
    void ApplyPreset();
    void SetReverbPreset(int preset);

    float m_DryLevel = 0.0f;
    float m_Room = 0.0f;
    float m_RoomHF = 0.0f;
    float m_RoomRolloff = 10.0f;
    float m_DecayTime = 1.0f;
    float m_DecayHFRatio = 0.5f;
    float m_ReflectionsLevel = -10000.0f;
    float m_ReverbLevel = 0.0f;
    float m_ReverbDelay = 0.04f;
    float m_Diffusion = 100.0f;
    float m_Density = 100.0f;
    float m_HFReference = 5000.0f;
    float m_RoomLF = 0.0f;
    float m_LFReference = 250.0f;
    float m_ReflectionsDelay = 0.0f;
    int32_t m_ReverbPreset = 27;

protected:
    void PushParameters(FMOD::DSP& dsp) override;
};

template<class TransferFunction>
void AudioReverbFilter::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_DryLevel, "m_DryLevel");
    transfer.Transfer(m_Room, "m_Room");
    transfer.Transfer(m_RoomHF, "m_RoomHF");
    transfer.Transfer(m_RoomRolloff, "m_RoomRolloff");
    transfer.Transfer(m_DecayTime, "m_DecayTime");
    transfer.Transfer(m_DecayHFRatio, "m_DecayHFRatio");
    transfer.Transfer(m_ReflectionsLevel, "m_ReflectionsLevel");
    transfer.Transfer(m_ReverbLevel, "m_ReverbLevel");
    transfer.Transfer(m_ReverbDelay, "m_ReverbDelay");
    transfer.Transfer(m_Diffusion, "m_Diffusion");
    transfer.Transfer(m_Density, "m_Density");
    transfer.Transfer(m_HFReference, "m_HFReference");
    transfer.Transfer(m_RoomLF, "m_RoomLF");
    transfer.Transfer(m_LFReference, "m_LFReference");
    transfer.Transfer(m_ReflectionsDelay, "m_ReflectionsDelay");
    transfer.TransferWithTypeString(m_ReverbPreset, "m_ReverbPreset", "int");
}

template<class TransferFunction>
void AudioLowPassFilter::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_CutoffFrequency, "m_CutoffFrequency");
    transfer.Transfer(m_LowpassResonanceQ, "m_LowpassResonanceQ");
    transfer.Transfer(m_LowpassLevelCustomCurve, "lowpassLevelCustomCurve");
}

template<class TransferFunction>
void AudioHighPassFilter::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_CutoffFrequency, "m_CutoffFrequency");
    transfer.Transfer(m_HighpassResonanceQ, "m_HighpassResonanceQ");
}

template<class TransferFunction>
void AudioEchoFilter::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.TransferWithTypeString(m_Delay, "m_Delay", "unsigned int");
    transfer.Transfer(m_DecayRatio, "m_DecayRatio");
    transfer.Transfer(m_WetMix, "m_WetMix");
    transfer.Transfer(m_DryMix, "m_DryMix");
}

template<class TransferFunction>
void AudioDistortionFilter::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_DistortionLevel, "m_DistortionLevel");
}

template<class TransferFunction>
void AudioChorusFilter::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_DryMix, "m_DryMix");
    transfer.Transfer(m_WetMix1, "m_WetMix1");
    transfer.Transfer(m_WetMix2, "m_WetMix2");
    transfer.Transfer(m_WetMix3, "m_WetMix3");
    transfer.Transfer(m_Delay, "m_Delay");
    transfer.Transfer(m_Rate, "m_Rate");
    transfer.Transfer(m_Depth, "m_Depth");
    transfer.Transfer(m_FeedBack, "m_FeedBack");
}

// Every filter's effect on the game object, in component order, detached from wherever it was and
// added to the group (sources: their wet group; listeners: the master group).
void AttachFilterDSPs(GameObject* gameObject, FMOD::ChannelGroup* group);
void ReleaseFilterDSPs(GameObject* gameObject);
