#include "Platform/AudioEngine/DSPEffects.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include <immintrin.h>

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
// Whether all samples are finite, without a branch per sample: a float is infinity or NaN when its
// exponent bits are all set (past the last group of four, adding one more exponent step then
// carries into the top bit).
bool AllFinite(const float* samples, size_t count)
{
    // Four samples at a time: a lane whose exponent bits are all set compares equal to the mask.
    const __m128i exponent = _mm_set1_epi32(0x7F800000);
    __m128i found = _mm_setzero_si128();
    size_t i = 0;
    for (; i + 4 <= count; i += 4)
    {
        const __m128i bits = _mm_loadu_si128(reinterpret_cast<const __m128i*>(samples + i));
        found = _mm_or_si128(found, _mm_cmpeq_epi32(_mm_and_si128(bits, exponent), exponent));
    }
    if (_mm_movemask_epi8(found) != 0)
        return false;
    uint32_t carries = 0;
    for (; i < count; ++i)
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

// A stereo frame of floats from and to memory of any alignment.
inline __m128 EffectLoadFrame(const float* at) { return _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(at))); }
inline void EffectStoreFrame(float* at, __m128 frame) { _mm_storel_epi64(reinterpret_cast<__m128i*>(at), _mm_castps_si128(frame)); }

// Two stereo frames of doubles, one in each half of a 256-bit register.
__attribute__((target("avx"), always_inline)) inline __m256d LoadTwoFrames(const double* first, const double* second)
{
    return _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_loadu_pd(first)), _mm_loadu_pd(second), 1);
}

// A second-order section per output channel (the usual cookbook low-pass and high-pass).
class BiquadFilter : public DSPEffect
{
public:
    BiquadFilter(int sampleRate, bool highPass) : DSPEffect(sampleRate, {5000.0f, 1.0f}), m_HighPass(highPass) { Changed(); }

protected:
    bool Render(float* stereo, unsigned frames) override
    {
        BiquadFilter* self = this;
        RenderSideBySide<1>(&self, &stereo, frames);
        return StateFinite();
    }
    void ClearState() override { m_State = {}; }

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

public:
    // Filters count blocks, one per filter. The left and right sides of a filter share a register
    // of two doubles. Each output is y = b0 x + b1 x1 + b2 x2 - a1 y1 - a2 y2, summed in that order
    // in double precision: the input terms of a stretch of frames are summed first, free of any
    // feedback, then the filters' recursions run in lockstep so that their latencies overlap.
    template <int count>
    static void RenderSideBySide(BiquadFilter* const* filters, float* const* blocks, unsigned frames)
    {
        constexpr unsigned kStretch = 256;
        alignas(16) double forward[count][kStretch * 2];
        __m128d a1[count], a2[count], y1[count], y2[count];
        for (int f = 0; f < count; ++f)
        {
            a1[f] = _mm_set1_pd(filters[f]->m_A1);
            a2[f] = _mm_set1_pd(filters[f]->m_A2);
            y1[f] = _mm_loadu_pd(filters[f]->m_State.y1);
            y2[f] = _mm_loadu_pd(filters[f]->m_State.y2);
        }
        for (unsigned start = 0; start < frames; start += kStretch)
        {
            const unsigned stretch = std::min(kStretch, frames - start);
            for (int f = 0; f < count; ++f)
            {
                State& state = filters[f]->m_State;
                const __m128d b0 = _mm_set1_pd(filters[f]->m_B0), b1 = _mm_set1_pd(filters[f]->m_B1),
                              b2 = _mm_set1_pd(filters[f]->m_B2);
                __m128d x1 = _mm_loadu_pd(state.x1), x2 = _mm_loadu_pd(state.x2);
                const float* in = blocks[f] + size_t(start) * 2;
                for (unsigned i = 0; i < stretch; ++i)
                {
                    const __m128d x = _mm_cvtps_pd(EffectLoadFrame(in + i * 2));
                    __m128d sum = _mm_add_pd(_mm_mul_pd(b0, x), _mm_mul_pd(b1, x1));
                    _mm_store_pd(&forward[f][i * 2], _mm_add_pd(sum, _mm_mul_pd(b2, x2)));
                    x2 = x1;
                    x1 = x;
                }
                _mm_storeu_pd(state.x1, x1);
                _mm_storeu_pd(state.x2, x2);
            }
            for (unsigned i = 0; i < stretch; ++i)
            {
#pragma GCC unroll 4
                for (int f = 0; f < count; ++f)
                {
                    __m128d y = _mm_sub_pd(_mm_load_pd(&forward[f][i * 2]), _mm_mul_pd(a1[f], y1[f]));
                    y = _mm_sub_pd(y, _mm_mul_pd(a2[f], y2[f]));
                    y2[f] = y1[f];
                    y1[f] = y;
                    EffectStoreFrame(blocks[f] + (size_t(start) + i) * 2, _mm_cvtpd_ps(y));
                }
            }
        }
        for (int f = 0; f < count; ++f)
        {
            _mm_storeu_pd(filters[f]->m_State.y1, y1[f]);
            _mm_storeu_pd(filters[f]->m_State.y2, y2[f]);
        }
    }
    // The same for pairs of filters with 256-bit arithmetic (a filter's two sides and the next
    // filter's in one register), on processors that have it. The input is read as Process would
    // leave it (samples that are not finite as silence); finite[f] tells whether all of filter f's
    // output samples are finite.
    template <int pairs>
    __attribute__((target("avx"))) static void RenderPairsWide(BiquadFilter* const* filters, float* const* blocks,
                                                               unsigned frames, bool* finite)
    {
        constexpr int count = pairs * 2;
        constexpr unsigned kStretch = 128;
        alignas(32) double forward[count][kStretch * 2];
        // A filter's two previous inputs, then the stretch's inputs, as floats (the inputs were
        // floats, so the kept doubles convert back exactly).
        alignas(32) float history[(kStretch + 2) * 2];
        __m256d a1[pairs], a2[pairs], y1[pairs], y2[pairs];
        __m128 nonFinite[pairs];
        for (int p = 0; p < pairs; ++p)
        {
            const BiquadFilter& first = *filters[p * 2];
            const BiquadFilter& second = *filters[p * 2 + 1];
            a1[p] = _mm256_setr_pd(first.m_A1, first.m_A1, second.m_A1, second.m_A1);
            a2[p] = _mm256_setr_pd(first.m_A2, first.m_A2, second.m_A2, second.m_A2);
            y1[p] = LoadTwoFrames(first.m_State.y1, second.m_State.y1);
            y2[p] = LoadTwoFrames(first.m_State.y2, second.m_State.y2);
            nonFinite[p] = _mm_setzero_ps();
        }
        for (unsigned start = 0; start < frames; start += kStretch)
        {
            const unsigned stretch = std::min(kStretch, frames - start);
            const unsigned samples = stretch * 2;
            for (int f = 0; f < count; ++f)
            {
                State& state = filters[f]->m_State;
                history[0] = float(state.x2[0]);
                history[1] = float(state.x2[1]);
                history[2] = float(state.x1[0]);
                history[3] = float(state.x1[1]);
                const float* in = blocks[f] + size_t(start) * 2;
                unsigned j = 0;
                for (; j + 8 <= samples; j += 8)
                {
                    // x - x is zero exactly for a finite x.
                    const __m256 x = _mm256_loadu_ps(in + j);
                    const __m256 keep = _mm256_cmp_ps(_mm256_sub_ps(x, x), _mm256_setzero_ps(), _CMP_EQ_OQ);
                    _mm256_storeu_ps(history + 4 + j, _mm256_and_ps(x, keep));
                }
                for (; j < samples; ++j)
                    history[4 + j] = std::isfinite(in[j]) ? in[j] : 0.0f;
                const __m256d b0 = _mm256_set1_pd(filters[f]->m_B0), b1 = _mm256_set1_pd(filters[f]->m_B1),
                              b2 = _mm256_set1_pd(filters[f]->m_B2);
                unsigned i = 0;
                for (; i + 2 <= stretch; i += 2)
                {
                    const __m256d x = _mm256_cvtps_pd(_mm_load_ps(history + 4 + i * 2));
                    const __m256d x1 = _mm256_cvtps_pd(_mm_loadu_ps(history + 2 + i * 2));
                    const __m256d x2 = _mm256_cvtps_pd(_mm_load_ps(history + i * 2));
                    const __m256d sum = _mm256_add_pd(_mm256_mul_pd(b0, x), _mm256_mul_pd(b1, x1));
                    _mm256_store_pd(&forward[f][i * 2], _mm256_add_pd(sum, _mm256_mul_pd(b2, x2)));
                }
                if (i < stretch)
                {
                    const __m128d x = _mm_cvtps_pd(EffectLoadFrame(history + 4 + i * 2));
                    const __m128d x1 = _mm_cvtps_pd(EffectLoadFrame(history + 2 + i * 2));
                    const __m128d x2 = _mm_cvtps_pd(EffectLoadFrame(history + i * 2));
                    const __m128d sum = _mm_add_pd(_mm_mul_pd(_mm256_castpd256_pd128(b0), x), _mm_mul_pd(_mm256_castpd256_pd128(b1), x1));
                    _mm_store_pd(&forward[f][i * 2], _mm_add_pd(sum, _mm_mul_pd(_mm256_castpd256_pd128(b2), x2)));
                }
                state.x1[0] = history[samples + 2];
                state.x1[1] = history[samples + 3];
                state.x2[0] = history[samples];
                state.x2[1] = history[samples + 1];
            }
            for (unsigned i = 0; i < stretch; ++i)
            {
#pragma GCC unroll 4
                for (int p = 0; p < pairs; ++p)
                {
                    __m256d y = _mm256_sub_pd(LoadTwoFrames(&forward[p * 2][i * 2], &forward[p * 2 + 1][i * 2]), _mm256_mul_pd(a1[p], y1[p]));
                    y = _mm256_sub_pd(y, _mm256_mul_pd(a2[p], y2[p]));
                    y2[p] = y1[p];
                    y1[p] = y;
                    const __m128 out = _mm256_cvtpd_ps(y);
                    // x - x is NaN for infinity and NaN; or-ing keeps the NaN bits.
                    nonFinite[p] = _mm_or_ps(nonFinite[p], _mm_sub_ps(out, out));
                    const size_t at = (size_t(start) + i) * 2;
                    EffectStoreFrame(blocks[p * 2] + at, out);
                    EffectStoreFrame(blocks[p * 2 + 1] + at, _mm_movehl_ps(out, out));
                }
            }
        }
        for (int p = 0; p < pairs; ++p)
        {
            _mm_storeu_pd(filters[p * 2]->m_State.y1, _mm256_castpd256_pd128(y1[p]));
            _mm_storeu_pd(filters[p * 2 + 1]->m_State.y1, _mm256_extractf128_pd(y1[p], 1));
            _mm_storeu_pd(filters[p * 2]->m_State.y2, _mm256_castpd256_pd128(y2[p]));
            _mm_storeu_pd(filters[p * 2 + 1]->m_State.y2, _mm256_extractf128_pd(y2[p], 1));
            const int bad = _mm_movemask_ps(_mm_cmpunord_ps(nonFinite[p], nonFinite[p]));
            finite[p * 2] = (bad & 3) == 0;
            finite[p * 2 + 1] = (bad & 12) == 0;
        }
    }
    // The memories feed back into every later output: one that is not finite stays so.
    bool StateFinite() const
    {
        return std::isfinite(m_State.y1[0] + m_State.y2[0] + m_State.y1[1] + m_State.y2[1]);
    }

private:
    // The last two inputs and outputs, left and right.
    struct State
    {
        double x1[2] = {}, x2[2] = {}, y1[2] = {}, y2[2] = {};
    };
    bool m_HighPass;
    double m_B0 = 1, m_B1 = 0, m_B2 = 0, m_A1 = 0, m_A2 = 0;
    State m_State;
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
            // The delay is below the line's length: one wrap at most, without a division.
            size_t readAt = m_Write + length - m_DelayFrames;
            readAt -= readAt >= length ? length : 0;
            for (int c = 0; c < 2; ++c)
            {
                const float input = stereo[i * 2 + c];
                const float delayed = m_Line[readAt * 2 + c];
                const float kept = input + delayed * decay;
                finite &= std::isfinite(kept);
                m_Line[m_Write * 2 + c] = kept;
                stereo[i * 2 + c] = input * dry + delayed * wet;
            }
            m_Write = m_Write + 1 == length ? 0 : m_Write + 1;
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
            // The taps' read positions, the same for both sides.
            size_t from[3], to[3];
            float fractions[3];
            for (int tap = 0; tap < 3; ++tap)
            {
                const double d = delay + depth * std::sin(m_Phase + tap * kPi / 2.0);
                const double readPos = double(m_Write) - std::max(1.0, d) + double(length);
                from[tap] = size_t(readPos) % length;
                to[tap] = (from[tap] + 1) % length;
                fractions[tap] = float(readPos - std::floor(readPos));
            }
            for (int c = 0; c < 2; ++c)
            {
                const float input = stereo[i * 2 + c];
                float wetSum = 0.0f, first = 0.0f;
                for (int tap = 0; tap < 3; ++tap)
                {
                    const float frac = fractions[tap];
                    const float v = m_Line[from[tap] * 2 + c] * (1.0f - frac) + m_Line[to[tap] * 2 + c] * frac;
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
            // The delays are below the pre-delay's length: one wrap at most, without a division.
            size_t reflAt = m_PreWrite + preLength - m_ReflectionFrames;
            reflAt -= reflAt >= preLength ? preLength : 0;
            size_t lateAt = m_PreWrite + preLength - m_LateFrames;
            lateAt -= lateAt >= preLength ? preLength : 0;
            m_PreWrite = m_PreWrite + 1 == preLength ? 0 : m_PreWrite + 1;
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
                m_Positions[l] = m_Positions[l] + 1 == m_LineFrames[l] ? 0 : m_Positions[l] + 1;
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

void ProcessEffects(DSPEffect* const* effects, float* const* blocks, size_t count, unsigned frames)
{
    // Filters go in groups (four, or eight on processors with 256-bit arithmetic: the fewest that
    // keep the arithmetic units busy); the rest, and every other kind, one by one.
    static const bool wide = __builtin_cpu_supports("avx");
    constexpr int kMostSideBySide = 8;
    const int sideBySide = wide ? 8 : 4;
    BiquadFilter* filters[kMostSideBySide];
    float* filterBlocks[kMostSideBySide];
    bool finite[kMostSideBySide];
    const size_t samples = size_t(frames) * 2;
    int pending = 0;
    auto flush = [&] {
        int narrowFrom = 0;
        if (wide)
        {
            switch (pending / 2)
            {
            case 1: BiquadFilter::RenderPairsWide<1>(filters, filterBlocks, frames, finite); break;
            case 2: BiquadFilter::RenderPairsWide<2>(filters, filterBlocks, frames, finite); break;
            case 3: BiquadFilter::RenderPairsWide<3>(filters, filterBlocks, frames, finite); break;
            case 4: BiquadFilter::RenderPairsWide<4>(filters, filterBlocks, frames, finite); break;
            default: break;
            }
            narrowFrom = pending / 2 * 2;
        }
        for (int f = narrowFrom; f < pending; ++f)
            SilenceNonFinite(filterBlocks[f], samples);
        switch (pending - narrowFrom)
        {
        case 1: BiquadFilter::RenderSideBySide<1>(filters + narrowFrom, filterBlocks + narrowFrom, frames); break;
        case 2: BiquadFilter::RenderSideBySide<2>(filters + narrowFrom, filterBlocks + narrowFrom, frames); break;
        case 3: BiquadFilter::RenderSideBySide<3>(filters + narrowFrom, filterBlocks + narrowFrom, frames); break;
        case 4: BiquadFilter::RenderSideBySide<4>(filters + narrowFrom, filterBlocks + narrowFrom, frames); break;
        default: break;
        }
        for (int f = narrowFrom; f < pending; ++f)
            finite[f] = AllFinite(filterBlocks[f], samples);
        for (int f = 0; f < pending; ++f)
            if (!finite[f] || !filters[f]->StateFinite())
            {
                SilenceNonFinite(filterBlocks[f], samples);
                static_cast<DSPEffect*>(filters[f])->ClearState();
            }
        pending = 0;
    };
    for (size_t e = 0; e < count; ++e)
    {
        BiquadFilter* filter = dynamic_cast<BiquadFilter*>(effects[e]);
        if (!filter)
        {
            effects[e]->Process(blocks[e], frames);
            continue;
        }
        filters[pending] = filter;
        filterBlocks[pending] = blocks[e];
        if (++pending == sideBySide)
            flush();
    }
    flush();
}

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
