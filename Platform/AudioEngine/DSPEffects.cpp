#include "Platform/AudioEngine/DSPEffects.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace FMOD
{
bool DSPEffect::SetParameter(int index, float value)
{
    if (index < 0 || index >= ParameterCount() || !std::isfinite(value))
        return false;
    m_Params[index] = value;
    Changed();
    return true;
}

namespace
{
// Whether all samples are finite, without a branch per sample: a float whose exponent bits are all
// set (infinity or NaN) carries into the top bit when one more exponent step is added.
bool AllFinite(const float* samples, size_t count)
{
    uint32_t carries = 0;
    for (size_t i = 0; i < count; ++i)
    {
        uint32_t bits;
        std::memcpy(&bits, &samples[i], sizeof bits);
        carries |= (bits & 0x7F800000u) + 0x00800000u;
    }
    return (carries & 0x80000000u) == 0;
}

// Silence in place of the samples that are not finite; false when there were any.
bool SilenceNonFinite(float* samples, size_t count)
{
    if (AllFinite(samples, count))
        return true;
    for (size_t i = 0; i < count; ++i)
        if (!std::isfinite(samples[i]))
            samples[i] = 0.0f;
    return false;
}
} // namespace

void DSPEffect::Process(float* stereo, unsigned frames)
{
    const size_t count = size_t(frames) * 2;
    SilenceNonFinite(stereo, count);
    const bool stateFinite = Render(stereo, frames);
    if (!SilenceNonFinite(stereo, count) || !stateFinite)
        ClearState();
}

bool DSPEffect::GetParameter(int index, float* value) const
{
    if (index < 0 || index >= ParameterCount())
        return false;
    if (value)
        *value = m_Params[index];
    return true;
}

namespace
{
constexpr double kPi = 3.14159265358979323846;

// A second-order section per output channel (the usual cookbook low-pass and high-pass).
class BiquadFilter : public DSPEffect
{
public:
    BiquadFilter(int sampleRate, bool highPass) : DSPEffect(sampleRate, {5000.0f, 1.0f}), m_HighPass(highPass) { Changed(); }

protected:
    bool Render(float* stereo, unsigned frames) override
    {
        for (unsigned i = 0; i < frames; ++i)
            for (int c = 0; c < 2; ++c)
            {
                State& s = m_State[c];
                const double x = stereo[i * 2 + c];
                const double y = m_B0 * x + m_B1 * s.x1 + m_B2 * s.x2 - m_A1 * s.y1 - m_A2 * s.y2;
                s.x2 = s.x1;
                s.x1 = x;
                s.y2 = s.y1;
                s.y1 = y;
                stereo[i * 2 + c] = float(y);
            }
        // The memories feed back into every later output: one that is not finite stays so.
        return std::isfinite(m_State[0].y1 + m_State[0].y2 + m_State[1].y1 + m_State[1].y2);
    }
    void ClearState() override { m_State[0] = m_State[1] = State{}; }

    void Changed() override
    {
        const double nyquist = m_SampleRate * 0.5;
        const double cutoff = std::clamp(double(m_Params[0]), 10.0, nyquist * 0.99);
        const double q = std::max(0.1, double(m_Params[1]) * 0.70710678);
        const double w0 = 2.0 * kPi * cutoff / m_SampleRate;
        const double alpha = std::sin(w0) / (2.0 * q);
        const double cosw = std::cos(w0);
        const double a0 = 1.0 + alpha;
        if (m_HighPass)
        {
            m_B0 = (1.0 + cosw) / 2.0 / a0;
            m_B1 = -(1.0 + cosw) / a0;
        }
        else
        {
            m_B0 = (1.0 - cosw) / 2.0 / a0;
            m_B1 = (1.0 - cosw) / a0;
        }
        m_B2 = m_B0;
        m_A1 = -2.0 * cosw / a0;
        m_A2 = (1.0 - alpha) / a0;
    }

private:
    struct State
    {
        double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    };
    bool m_HighPass;
    double m_B0 = 1, m_B1 = 0, m_B2 = 0, m_A1 = 0, m_A2 = 0;
    State m_State[2];
};

// Parameters: 0 delay (ms, 10 to 5000), 1 decay ratio, 2 channel count (kept), 3 dry mix, 4 wet mix.
class EchoFilter : public DSPEffect
{
public:
    explicit EchoFilter(int sampleRate) : DSPEffect(sampleRate, {500.0f, 0.5f, 0.0f, 1.0f, 1.0f})
    {
        m_Line.assign(size_t(5.0 * sampleRate + 1) * 2, 0.0f);
        Changed();
    }

protected:
    bool Render(float* stereo, unsigned frames) override
    {
        const float decay = m_Params[1], dry = m_Params[3], wet = m_Params[4];
        const size_t length = m_Line.size() / 2;
        bool finite = true;
        for (unsigned i = 0; i < frames; ++i)
        {
            const size_t readAt = (m_Write + length - m_DelayFrames) % length;
            for (int c = 0; c < 2; ++c)
            {
                const float input = stereo[i * 2 + c];
                const float delayed = m_Line[readAt * 2 + c];
                const float kept = input + delayed * decay;
                finite &= std::isfinite(kept);
                m_Line[m_Write * 2 + c] = kept;
                stereo[i * 2 + c] = input * dry + delayed * wet;
            }
            m_Write = (m_Write + 1) % length;
        }
        return finite;
    }
    void ClearState() override { std::fill(m_Line.begin(), m_Line.end(), 0.0f); }

    void Changed() override
    {
        const double ms = std::clamp(double(m_Params[0]), 10.0, 5000.0);
        m_DelayFrames = std::max<size_t>(1, size_t(ms * 0.001 * m_SampleRate));
    }

private:
    std::vector<float> m_Line;
    size_t m_Write = 0;
    size_t m_DelayFrames = 1;
};

// Parameter 0: distortion level 0 to 1; a soft clipper whose drive grows with the level.
class DistortionFilter : public DSPEffect
{
public:
    explicit DistortionFilter(int sampleRate) : DSPEffect(sampleRate, {0.5f}) {}

protected:
    bool Render(float* stereo, unsigned frames) override
    {
        const float level = std::clamp(m_Params[0], 0.0f, 1.0f);
        if (level <= 0.0f)
            return true;
        const float drive = 1.0f + level * 50.0f;
        const float norm = 1.0f / std::tanh(drive);
        for (unsigned i = 0; i < frames * 2; ++i)
            stereo[i] = std::tanh(stereo[i] * drive) * norm;
        return true;
    }
};

// Parameters: 0 dry mix, 1-3 wet mix of the three taps, 4 delay (ms), 5 rate (Hz), 6 depth,
// 7 feedback. Three taps of one modulated delay line, 90 degrees apart.
class ChorusFilter : public DSPEffect
{
public:
    explicit ChorusFilter(int sampleRate)
        : DSPEffect(sampleRate, {0.5f, 0.5f, 0.5f, 0.5f, 40.0f, 0.8f, 0.03f, 0.0f})
    {
        m_Line.assign(size_t(0.25 * sampleRate) * 2, 0.0f);
    }

protected:
    bool Render(float* stereo, unsigned frames) override
    {
        const size_t length = m_Line.size() / 2;
        bool finite = true;
        const double delay = std::clamp(double(m_Params[4]), 0.1, 100.0) * 0.001 * m_SampleRate;
        const double depth = std::clamp(double(m_Params[6]), 0.0, 1.0) * delay;
        const double step = 2.0 * kPi * std::clamp(double(m_Params[5]), 0.0, 20.0) / m_SampleRate;
        const float feedback = std::clamp(m_Params[7], 0.0f, 1.0f);
        for (unsigned i = 0; i < frames; ++i)
        {
            for (int c = 0; c < 2; ++c)
            {
                const float input = stereo[i * 2 + c];
                float wetSum = 0.0f, first = 0.0f;
                for (int tap = 0; tap < 3; ++tap)
                {
                    const double d = delay + depth * std::sin(m_Phase + tap * kPi / 2.0);
                    const double readPos = double(m_Write) - std::max(1.0, d) + double(length);
                    const size_t i0 = size_t(readPos) % length;
                    const size_t i1 = (i0 + 1) % length;
                    const float frac = float(readPos - std::floor(readPos));
                    const float v = m_Line[i0 * 2 + c] * (1.0f - frac) + m_Line[i1 * 2 + c] * frac;
                    if (tap == 0)
                        first = v;
                    wetSum += v * m_Params[1 + tap];
                }
                const float kept = input + first * feedback;
                finite &= std::isfinite(kept);
                m_Line[m_Write * 2 + c] = kept;
                stereo[i * 2 + c] = input * m_Params[0] + wetSum;
            }
            m_Write = (m_Write + 1) % length;
            m_Phase += step;
            if (m_Phase > 2.0 * kPi)
                m_Phase -= 2.0 * kPi;
        }
        return finite;
    }
    void ClearState() override { std::fill(m_Line.begin(), m_Line.end(), 0.0f); }

private:
    std::vector<float> m_Line;
    size_t m_Write = 0;
    double m_Phase = 0;
};

// A small feedback-delay-network reverb driven by the environmental parameters: 0 dry level (mB),
// 1 room (mB), 2 room HF (mB), 3 room roll-off, 4 decay time (s), 5 decay HF ratio,
// 6 reflections level (mB), 7 reflections delay (s), 8 reverb level (mB), 9 reverb delay (s),
// 10 diffusion (%), 11 density (%), 12 HF reference (Hz), 13 room LF (mB), 14 LF reference (Hz).
class ReverbFilter : public DSPEffect
{
public:
    explicit ReverbFilter(int sampleRate)
        : DSPEffect(sampleRate, {0.0f, -10000.0f, 0.0f, 0.0f, 1.0f, 0.5f, -10000.0f, 0.02f, 0.0f, 0.04f, 100.0f,
                                 100.0f, 5000.0f, 0.0f, 250.0f})
    {
        static const double kLineSeconds[kLines] = {0.0297, 0.0371, 0.0411, 0.0437};
        for (int i = 0; i < kLines; ++i)
        {
            m_Lines[i].assign(size_t(kLineSeconds[i] * sampleRate) + 1, 0.0f);
            m_LineFrames[i] = m_Lines[i].size();
        }
        m_PreDelay.assign(size_t(0.4 * sampleRate) * 2, 0.0f);
        Changed();
    }

protected:
    bool Render(float* stereo, unsigned frames) override
    {
        const size_t preLength = m_PreDelay.size() / 2;
        bool finite = true;
        for (unsigned i = 0; i < frames; ++i)
        {
            const float inL = stereo[i * 2], inR = stereo[i * 2 + 1];
            m_PreDelay[m_PreWrite * 2] = inL;
            m_PreDelay[m_PreWrite * 2 + 1] = inR;
            const size_t reflAt = (m_PreWrite + preLength - m_ReflectionFrames) % preLength;
            const size_t lateAt = (m_PreWrite + preLength - m_LateFrames) % preLength;
            m_PreWrite = (m_PreWrite + 1) % preLength;
            const float lateIn = (m_PreDelay[lateAt * 2] + m_PreDelay[lateAt * 2 + 1]) * 0.5f * m_RoomGain;

            float outs[kLines];
            for (int l = 0; l < kLines; ++l)
                outs[l] = m_Lines[l][m_Positions[l]];
            // Householder mixing keeps the network lossless before the per-line decay.
            const float sum = (outs[0] + outs[1] + outs[2] + outs[3]) * 0.5f;
            for (int l = 0; l < kLines; ++l)
            {
                float v = (outs[l] - sum) * m_LineGains[l];
                m_Damp[l] = v + (m_Damp[l] - v) * m_Damping;
                const float kept = m_Damp[l] + lateIn;
                finite &= std::isfinite(kept);
                m_Lines[l][m_Positions[l]] = kept;
                m_Positions[l] = (m_Positions[l] + 1) % m_LineFrames[l];
            }
            const float lateL = (outs[0] + outs[2]) * m_ReverbGain;
            const float lateR = (outs[1] + outs[3]) * m_ReverbGain;
            stereo[i * 2] = inL * m_DryGain + m_PreDelay[reflAt * 2] * m_ReflectionGain + lateL;
            stereo[i * 2 + 1] = inR * m_DryGain + m_PreDelay[reflAt * 2 + 1] * m_ReflectionGain + lateR;
        }
        return finite;
    }
    void ClearState() override
    {
        for (std::vector<float>& line : m_Lines)
            std::fill(line.begin(), line.end(), 0.0f);
        std::fill(std::begin(m_Damp), std::end(m_Damp), 0.0f);
        std::fill(m_PreDelay.begin(), m_PreDelay.end(), 0.0f);
    }

    void Changed() override
    {
        auto gain = [](float millibels) { return float(std::pow(10.0, std::clamp(double(millibels), -10000.0, 2000.0) / 2000.0)); };
        m_DryGain = gain(m_Params[0]);
        m_RoomGain = gain(m_Params[1]);
        m_ReflectionGain = gain(m_Params[6]) * m_RoomGain;
        m_ReverbGain = gain(m_Params[8]) * 0.5f;
        const double decay = std::clamp(double(m_Params[4]), 0.1, 20.0);
        for (int l = 0; l < kLines; ++l)
            m_LineGains[l] = float(std::pow(10.0, -3.0 * double(m_LineFrames[l]) / (decay * m_SampleRate)));
        const double hfRatio = std::clamp(double(m_Params[5]), 0.1, 2.0);
        m_Damping = float(std::clamp(1.0 - hfRatio, 0.0, 0.9)) * 0.5f;
        const size_t preLength = m_PreDelay.size() / 2;
        m_ReflectionFrames = std::min(preLength - 1, size_t(std::clamp(double(m_Params[7]), 0.0, 0.3) * m_SampleRate));
        m_LateFrames = std::min(preLength - 1, m_ReflectionFrames + size_t(std::clamp(double(m_Params[9]), 0.0, 0.1) * m_SampleRate));
    }

private:
    static constexpr int kLines = 4;
    std::vector<float> m_Lines[kLines];
    size_t m_LineFrames[kLines] = {};
    size_t m_Positions[kLines] = {};
    float m_LineGains[kLines] = {};
    float m_Damp[kLines] = {};
    std::vector<float> m_PreDelay;
    size_t m_PreWrite = 0;
    size_t m_ReflectionFrames = 0, m_LateFrames = 0;
    float m_DryGain = 1, m_RoomGain = 0, m_ReflectionGain = 0, m_ReverbGain = 0, m_Damping = 0;
};
} // namespace

std::unique_ptr<DSPEffect> MakeDSPEffect(FMOD_DSP_TYPE type, int sampleRate)
{
    switch (type)
    {
    case FMOD_DSP_TYPE_LOWPASS: return std::make_unique<BiquadFilter>(sampleRate, false);
    case FMOD_DSP_TYPE_HIGHPASS: return std::make_unique<BiquadFilter>(sampleRate, true);
    case FMOD_DSP_TYPE_ECHO: return std::make_unique<EchoFilter>(sampleRate);
    case FMOD_DSP_TYPE_DISTORTION: return std::make_unique<DistortionFilter>(sampleRate);
    case FMOD_DSP_TYPE_CHORUS: return std::make_unique<ChorusFilter>(sampleRate);
    case FMOD_DSP_TYPE_SFXREVERB: return std::make_unique<ReverbFilter>(sampleRate);
    default: return nullptr;
    }
}
} // namespace FMOD
