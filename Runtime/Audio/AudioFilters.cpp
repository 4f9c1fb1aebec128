#include "Runtime/Audio/AudioFilters.h"

#include <algorithm>

#include "Runtime/Audio/AudioManager.h"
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
IMPLEMENT_OBJECT_SERIALIZE(AudioChorusFilter)

AudioFilter::~AudioFilter() { ReleaseDSP(); }

FMOD::DSP* AudioFilter::GetOrCreateDSP()
{
    if (m_DSP != nullptr)
        return m_DSP;
    AudioManager* manager = GetAudioManagerPtr();
    if (manager == nullptr || manager->GetFMODSystem() == nullptr)
        return nullptr;
    if (manager->GetFMODSystem()->createDSPByType(m_Type, &m_DSP) != FMOD_OK)
        m_DSP = nullptr;
    if (m_DSP != nullptr)
        m_DSP->setBypass(!GetEnabled());
    return m_DSP;
}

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

void AudioEchoFilter::CheckConsistency()
{
    // The delay is stored unsigned but compared as signed.
    m_Delay = uint32_t(std::clamp(int32_t(m_Delay), 10, 5000));
    m_DecayRatio = std::clamp(m_DecayRatio, 0.0f, 1.0f);
    m_WetMix = std::clamp(m_WetMix, 0.0f, 1.0f);
    m_DryMix = std::clamp(m_DryMix, 0.0f, 1.0f);
}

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
    const float values[] = {m_DryMix, m_WetMix1, m_WetMix2, m_WetMix3, m_Delay, m_Rate, m_Depth, m_FeedBack};
    for (int i = 0; i < 8; ++i)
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
