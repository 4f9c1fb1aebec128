/*
 * Creates, configures and releases the audio engine's effects behind the filter components.
 * AttachFilterDSPs asks each filter on a game object for its effect, which GetOrCreateDSP makes on
 * first need, and puts it on a channel group. Update hands the fields to the class's
 * PushParameters; enabling pushes them again and lifts the bypass, disabling sets it.
 * CheckConsistency only clamps fields, so clamped values reach the effect at the next Update.
 * After ReleaseDSP the component stays usable and gets a new effect on the next request.
 */
#include "Runtime/Audio/AudioFilters.h"

#include <algorithm>

#include "Runtime/Audio/AudioManager.h"
#include "Runtime/Audio/AudioReverbZone.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"

IMPLEMENT_CLASS(AudioFilter)
IMPLEMENT_OBJECT_SERIALIZE(AudioFilter)
IMPLEMENT_CLASS(AudioLowPassFilter)
IMPLEMENT_OBJECT_SERIALIZE(AudioLowPassFilter)
IMPLEMENT_CLASS(AudioHighPassFilter)
IMPLEMENT_OBJECT_SERIALIZE(AudioHighPassFilter)
IMPLEMENT_CLASS(AudioEchoFilter)
IMPLEMENT_OBJECT_SERIALIZE(AudioEchoFilter)
IMPLEMENT_CLASS(AudioDistortionFilter)
IMPLEMENT_OBJECT_SERIALIZE(AudioDistortionFilter)
IMPLEMENT_CLASS(AudioChorusFilter)
IMPLEMENT_CLASS(AudioReverbFilter)
IMPLEMENT_OBJECT_SERIALIZE(AudioReverbFilter)
IMPLEMENT_OBJECT_SERIALIZE(AudioChorusFilter)

AudioFilter::~AudioFilter() { ReleaseDSP(); }

// Returns the cached effect if there is one, so a filter owns at most one. Without a manager or an
// engine system nothing is cached, and a later call tries again.
FMOD::DSP* AudioFilter::GetOrCreateDSP()
{
    if (m_DSP != nullptr)
        return m_DSP;
    AudioManager* manager = GetAudioManagerPtr();
    if (manager == nullptr || manager->GetFMODSystem() == nullptr)
        return nullptr;
    if (manager->GetFMODSystem()->createDSPByType(m_Type, &m_DSP) != FMOD_OK)
        m_DSP = nullptr;
    // Bypass is the opposite of enabled. No parameters are pushed here; RegisterForUpdates calls
    // Update for that.
    if (m_DSP != nullptr)
        m_DSP->setBypass(!GetEnabled());
    return m_DSP;
}

// Clearing the pointer makes a second call harmless and lets GetOrCreateDSP build a new effect,
// which matters when AudioManager restarts the engine.
void AudioFilter::ReleaseDSP()
{
    if (m_DSP != nullptr)
        m_DSP->release();
    m_DSP = nullptr;
}

void AudioFilter::AfterLoad(int loadMode)
{
    Super::AfterLoad(loadMode);
    Update();
}

void AudioFilter::Update()
{
    if (m_DSP != nullptr)
        PushParameters(*m_DSP);
}

// The effect has to exist before Update, which skips a filter without one. The bypass is lifted
// last, so a filter that was disabled comes back with its current values.
void AudioFilter::RegisterForUpdates()
{
    GetOrCreateDSP();
    Update();
    if (m_DSP != nullptr)
        m_DSP->setBypass(false);
}

void AudioFilter::UnregisterFromUpdates()
{
    if (m_DSP != nullptr)
        m_DSP->setBypass(true);
}

void AudioLowPassFilter::CheckConsistency()
{
    m_CutoffFrequency = std::clamp(m_CutoffFrequency, 10.0f, 22000.0f);
    m_LowpassResonanceQ = std::clamp(m_LowpassResonanceQ, 1.0f, 10.0f);
}

void AudioLowPassFilter::PushParameters(FMOD::DSP& dsp)
{
    dsp.setParameter(0, m_CutoffFrequency);
    dsp.setParameter(1, m_LowpassResonanceQ);
}

void AudioHighPassFilter::CheckConsistency()
{
    m_CutoffFrequency = std::clamp(m_CutoffFrequency, 10.0f, 22000.0f);
    m_HighpassResonanceQ = std::clamp(m_HighpassResonanceQ, 1.0f, 10.0f);
}

void AudioHighPassFilter::PushParameters(FMOD::DSP& dsp)
{
    dsp.setParameter(0, m_CutoffFrequency);
    dsp.setParameter(1, m_HighpassResonanceQ);
}

// Because of the signed comparison, a delay above 2147483647 reads as negative and ends at 10, not
// at 5000; a delay of 6000 ends at 5000.
void AudioEchoFilter::CheckConsistency()
{
    // The delay is stored unsigned but compared as signed.
    m_Delay = uint32_t(std::clamp(int32_t(m_Delay), 10, 5000));
    m_DecayRatio = std::clamp(m_DecayRatio, 0.0f, 1.0f);
    m_WetMix = std::clamp(m_WetMix, 0.0f, 1.0f);
    m_DryMix = std::clamp(m_DryMix, 0.0f, 1.0f);
}

// Dry goes to index 3 and wet to index 4, the reverse of the field order. Index 2 is not written
// here.
void AudioEchoFilter::PushParameters(FMOD::DSP& dsp)
{
    dsp.setParameter(0, float(m_Delay));
    dsp.setParameter(1, m_DecayRatio);
    dsp.setParameter(3, m_DryMix);
    dsp.setParameter(4, m_WetMix);
}

void AudioDistortionFilter::CheckConsistency() { m_DistortionLevel = std::clamp(m_DistortionLevel, 0.0f, 1.0f); }

void AudioDistortionFilter::PushParameters(FMOD::DSP& dsp) { dsp.setParameter(0, m_DistortionLevel); }

void AudioChorusFilter::CheckConsistency()
{
    m_DryMix = std::clamp(m_DryMix, 0.0f, 1.0f);
    m_WetMix1 = std::clamp(m_WetMix1, 0.0f, 1.0f);
    m_WetMix2 = std::clamp(m_WetMix2, 0.0f, 1.0f);
    m_WetMix3 = std::clamp(m_WetMix3, 0.0f, 1.0f);
    m_Delay = std::clamp(m_Delay, 0.1f, 100.0f);
    m_Rate = std::clamp(m_Rate, 0.0f, 20.0f);
    m_Depth = std::clamp(m_Depth, 0.0f, 1.0f);
    m_FeedBack = std::clamp(m_FeedBack, 0.0f, 1.0f);
}

void AudioChorusFilter::PushParameters(FMOD::DSP& dsp)
{
    // The position in the array is the engine's parameter index, so entries must not be reordered.
    const float values[] = {m_DryMix, m_WetMix1, m_WetMix2, m_WetMix3, m_Delay, m_Rate, m_Depth, m_FeedBack};
    for (int i = 0; i < 8; ++i)
        dsp.setParameter(i, values[i]);
}

void AudioReverbFilter::CheckConsistency()
{
    m_DryLevel = std::clamp(m_DryLevel, -10000.0f, 0.0f);
    m_Room = std::clamp(m_Room, -10000.0f, 0.0f);
    m_RoomHF = std::clamp(m_RoomHF, -10000.0f, 0.0f);
    m_RoomRolloff = std::clamp(m_RoomRolloff, 0.0f, 10.0f);
    m_DecayTime = std::clamp(m_DecayTime, 0.1f, 20.0f);
    m_DecayHFRatio = std::clamp(m_DecayHFRatio, 0.1f, 2.0f);
    m_ReflectionsLevel = std::clamp(m_ReflectionsLevel, -10000.0f, 1000.0f);
    m_ReverbLevel = std::clamp(m_ReverbLevel, -10000.0f, 2000.0f);
    m_ReverbDelay = std::clamp(m_ReverbDelay, 0.0f, 0.1f);
    m_Diffusion = std::clamp(m_Diffusion, 0.0f, 100.0f);
    m_Density = std::clamp(m_Density, 0.0f, 100.0f);
    m_HFReference = std::clamp(m_HFReference, 20.0f, 20000.0f);
    m_RoomLF = std::clamp(m_RoomLF, -10000.0f, 0.0f);
    m_LFReference = std::clamp(m_LFReference, 20.0f, 10000.0f);
}

// m_DryLevel is not overwritten, so it stays adjustable while a table preset is selected.
void AudioReverbFilter::ApplyPreset()
{
    // Only table presets copy; the user preset and anything outside the table name no record.
    if (m_ReverbPreset < 0 || m_ReverbPreset >= kReverbPresetCount)
        return;
    const FMOD_REVERB_PROPERTIES& p = kReverbPresets[m_ReverbPreset];
    m_Room = float(p.Room);
    m_RoomHF = float(p.RoomHF);
    m_RoomRolloff = p.RoomRolloffFactor;
    m_DecayTime = p.DecayTime;
    m_DecayHFRatio = p.DecayHFRatio;
    m_ReflectionsLevel = float(p.Reflections);
    m_ReverbLevel = float(p.Reverb);
    m_ReverbDelay = p.ReverbDelay;
    m_Diffusion = p.Diffusion;
    m_Density = p.Density;
    m_HFReference = p.HFReference;
    m_RoomLF = float(p.RoomLF);
    m_LFReference = p.LFReference;
}

// The preset must be copied before the base class pushes the fields. The base calls reach this
// override too, so loading and enabling also reapply the preset.
void AudioReverbFilter::Update()
{
    ApplyPreset();
    AudioFilter::Update();
}

void AudioReverbFilter::SetReverbPreset(int preset)
{
    m_ReverbPreset = preset;
    ApplyPreset();
    Update();
}

void AudioReverbFilter::PushParameters(FMOD::DSP& dsp)
{
    // Array position is the parameter index, not the declaration order: m_ReflectionsDelay is
    // declared near the end but goes to index 7. The loop bound must match the 15 entries.
    const float values[] = {m_DryLevel,        m_Room,        m_RoomHF,    m_RoomRolloff, m_DecayTime,
                            m_DecayHFRatio,    m_ReflectionsLevel, m_ReflectionsDelay, m_ReverbLevel, m_ReverbDelay,
                            m_Diffusion,       m_Density,     m_HFReference, m_RoomLF,    m_LFReference};
    for (int i = 0; i < 15; ++i)
        dsp.setParameter(i, values[i]);
}

void AttachFilterDSPs(GameObject* gameObject, FMOD::ChannelGroup* group)
{
    if (gameObject == nullptr || group == nullptr)
        return;
    for (int i = 0; i < gameObject->GetComponentCount(); ++i)
    {
        Component* component = gameObject->GetComponentAtIndex(i);
        if (component == nullptr || !component->IsDerivedFrom(ClassID::AudioFilter))
            continue;
        if (FMOD::DSP* dsp = static_cast<AudioFilter*>(component)->GetOrCreateDSP())
        {
            // Taking the effect out of its old place first lets this run repeatedly, as it does
            // whenever a component is added to a listener, without linking the effect twice.
            dsp->remove();
            group->addDSP(dsp, nullptr);
        }
    }
}

void ReleaseFilterDSPs(GameObject* gameObject)
{
    if (gameObject == nullptr)
        return;
    for (int i = 0; i < gameObject->GetComponentCount(); ++i)
    {
        Component* component = gameObject->GetComponentAtIndex(i);
        if (component != nullptr && component->IsDerivedFrom(ClassID::AudioFilter))
            static_cast<AudioFilter*>(component)->ReleaseDSP();
    }
}
