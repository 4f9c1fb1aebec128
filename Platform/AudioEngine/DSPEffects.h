#pragma once
// The processing of the built-in effects. Each keeps its parameters in the engine's numbering and
// processes stereo frames in place at the mixer's rate.

#include <memory>
#include <vector>

#include "Platform/AudioEngine/AudioEngine.h"

namespace FMOD
{
class DSPEffect
{
public:
    explicit DSPEffect(int sampleRate, std::vector<float> defaults) : m_SampleRate(sampleRate), m_Params(std::move(defaults)) {}
    virtual ~DSPEffect() = default;
    int ParameterCount() const { return int(m_Params.size()); }
    bool SetParameter(int index, float value);
    bool GetParameter(int index, float* value) const;
    virtual void Process(float* stereo, unsigned frames) = 0;

protected:
    // Called after a parameter changed, before the next block.
    virtual void Changed() {}
    int m_SampleRate;
    std::vector<float> m_Params;
};

// Null for a type the mixer does not know.
std::unique_ptr<DSPEffect> MakeDSPEffect(FMOD_DSP_TYPE type, int sampleRate);
} // namespace FMOD
