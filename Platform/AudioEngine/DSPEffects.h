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
    // Processes a block in place. Non-finite input is taken as silence, and a state that overflows
    // (huge input, a feedback above 1) goes back to silence rather than carrying infinities or NaN
    // on into every later block; the output is always finite.
    void Process(float* stereo, unsigned frames);

protected:
    friend void ProcessEffects(DSPEffect* const* effects, float* const* blocks, size_t count, unsigned frames);
    // Processes a block of finite input; false when a value it kept for later blocks is not finite.
    virtual bool Render(float* stereo, unsigned frames) = 0;
    // Clears what the effect keeps between blocks (delay lines, filter memories) to silence.
    virtual void ClearState() {}
    // Called after a parameter changed, before the next block.
    virtual void Changed() {}
    int m_SampleRate;
    std::vector<float> m_Params;
};

// Runs each effect over its own block, with the result of calling Process on each in turn. The
// effects must be distinct and the blocks must not overlap; independent filters then run
// interleaved, so that the latency of one's feedback hides behind the others' arithmetic.
void ProcessEffects(DSPEffect* const* effects, float* const* blocks, size_t count, unsigned frames);

// Null for a type the mixer does not know.
std::unique_ptr<DSPEffect> MakeDSPEffect(FMOD_DSP_TYPE type, int sampleRate);
} // namespace FMOD
