// The software mixer: voices resampled into their groups' buffers, groups summed up the tree
// through their effects into the master mix.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <complex>
#include <cstring>

#include <emmintrin.h>

#include "Platform/AudioEngine/AudioOutputs.h"
#include "Platform/AudioEngine/DSPEffects.h"
#include "Platform/AudioEngine/MixerState.h"

namespace FMOD
{
namespace
{
constexpr float kSpeedOfSound = 340.0f;

float Dot(const FMOD_VECTOR& a, const FMOD_VECTOR& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
FMOD_VECTOR Sub(const FMOD_VECTOR& a, const FMOD_VECTOR& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
FMOD_VECTOR Cross(const FMOD_VECTOR& a, const FMOD_VECTOR& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
float Length(const FMOD_VECTOR& v) { return std::sqrt(Dot(v, v)); }

// Balance law: the centre keeps both sides at full level; moving to one side lowers the other.
void PanGains(float pan, float& left, float& right)
{
    pan = std::clamp(pan, -1.0f, 1.0f);
    left = std::min(1.0f, 1.0f - pan);
    right = std::min(1.0f, 1.0f + pan);
}

// Adds the frame between a and b (b is silence when there is no next frame) at frac, mono to both
// sides, weighted by the side gains, to the stereo output frame.
inline void MixInterpolatedFrame(const float* a, const float* b, bool hasNext, float frac, bool mono, float left,
                                 float right, float* out)
{
    float sl, sr;
    if (mono)
    {
        const float bv = hasNext ? b[0] : 0.0f;
        sl = sr = a[0] + (bv - a[0]) * frac;
    }
    else
    {
        const float bl = hasNext ? b[0] : 0.0f, br = hasNext ? b[1] : 0.0f;
        sl = a[0] + (bl - a[0]) * frac;
        sr = a[1] + (br - a[1]) * frac;
    }
    out[0] += sl * left;
    out[1] += sr * right;
}

// out[i] += in[i] * gain, four samples at a time.
void MixerAddScaled(float* out, const float* in, float gain, size_t count)
{
    const __m128 g = _mm_set1_ps(gain);
    size_t i = 0;
    for (; i + 4 <= count; i += 4)
        _mm_storeu_ps(out + i, _mm_add_ps(_mm_loadu_ps(out + i), _mm_mul_ps(_mm_loadu_ps(in + i), g)));
    for (; i < count; ++i)
        out[i] += in[i] * gain;
}

// Two floats (a stereo frame, or a mono frame and the next) from and to memory of any alignment.
inline __m128 MixerLoadTwo(const float* at) { return _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(at))); }
inline void MixerStoreTwo(float* at, __m128 values) { _mm_storel_epi64(reinterpret_cast<__m128i*>(at), _mm_castps_si128(values)); }

// Two frames' positions (the second a step after the first) split into source frame indices and
// the fractions between them and the next frames; the positions are below 2^31.
struct FramePair
{
    unsigned first, second;
    __m128 fractions; // the first frame's, then the second's
};
inline FramePair SplitPositions(double first, double second)
{
    const __m128d positions = _mm_setr_pd(first, second);
    const __m128i indices = _mm_cvttpd_epi32(positions);
    FramePair pair;
    pair.first = unsigned(_mm_cvtsi128_si32(indices));
    pair.second = unsigned(_mm_cvtsi128_si32(_mm_shuffle_epi32(indices, 1)));
    pair.fractions = _mm_cvtpd_ps(_mm_sub_pd(positions, _mm_cvtepi32_pd(indices)));
    return pair;
}
constexpr double kPairedPositionLimit = 2147483647.0;

// The two frames of a pair interpolated, as left right left right before the gains.
template<int Channels>
inline __m128 InterpolatePair(const float* pcm, const FramePair& pair)
{
    if constexpr (Channels == 2)
    {
        const __m128 first = _mm_loadu_ps(pcm + size_t(pair.first) * 2);
        const __m128 second = _mm_loadu_ps(pcm + size_t(pair.second) * 2);
        // a: both frames' own samples; b: the samples of the frames after them.
        const __m128 a = _mm_movelh_ps(first, second);
        const __m128 b = _mm_movehl_ps(second, first);
        const __m128 frac = _mm_unpacklo_ps(pair.fractions, pair.fractions);
        return _mm_add_ps(a, _mm_mul_ps(_mm_sub_ps(b, a), frac));
    }
    else
    {
        // Each frame with the one after it, interleaved: a0 a1 b0 b1.
        const __m128 a = _mm_unpacklo_ps(MixerLoadTwo(pcm + pair.first), MixerLoadTwo(pcm + pair.second));
        const __m128 b = _mm_movehl_ps(a, a);
        const __m128 mixed = _mm_add_ps(a, _mm_mul_ps(_mm_sub_ps(b, a), pair.fractions));
        return _mm_unpacklo_ps(mixed, mixed);
    }
}

// The frame at a position interpolated, as left right in the low lanes before the gains.
template<int Channels>
inline __m128 InterpolateFrame(const float* pcm, double at)
{
    const unsigned index = unsigned(at);
    if constexpr (Channels == 2)
    {
        const __m128 frac = _mm_set1_ps(float(at - double(index)));
        // Both frames in one load: a's sides in the low lanes, b's in the high ones.
        const __m128 ab = _mm_loadu_ps(pcm + size_t(index) * 2);
        const __m128 b = _mm_movehl_ps(ab, ab);
        return _mm_add_ps(ab, _mm_mul_ps(_mm_sub_ps(b, ab), frac));
    }
    else
    {
        const float frac = float(at - double(index));
        const float a = pcm[index];
        return _mm_set1_ps(a + (pcm[index + 1] - a) * frac);
    }
}

// Mixes frames from i on while the position stays below lastInside (so that the frame after each
// position is inside the sound), as MixInterpolatedFrame does for a stereo or mono source; returns
// the frame it stopped at, with position advanced past the last frame mixed. Two frames go at a
// time while both positions are inside; the positions advance one step at a time all the same.
template<int Channels>
unsigned MixRun(const float* pcm, double& position, double step, double lastInside, float left, float right, float* out,
                unsigned i, unsigned frames)
{
    const __m128 gains = _mm_setr_ps(left, right, 0.0f, 0.0f);
    double at = position;
    if (lastInside < kPairedPositionLimit)
    {
        const __m128 pairGains = _mm_setr_ps(left, right, left, right);
        for (; i + 1 < frames; i += 2)
        {
            const double next = at + step;
            if (!(next < lastInside))
                break;
            const __m128 mixed = InterpolatePair<Channels>(pcm, SplitPositions(at, next));
            float* frame = out + size_t(i) * 2;
            _mm_storeu_ps(frame, _mm_add_ps(_mm_loadu_ps(frame), _mm_mul_ps(mixed, pairGains)));
            at = next + step;
        }
    }
    for (; i < frames && at < lastInside; ++i)
    {
        float* frame = out + size_t(i) * 2;
        const __m128 sum = _mm_add_ps(MixerLoadTwo(frame), _mm_mul_ps(InterpolateFrame<Channels>(pcm, at), gains));
        MixerStoreTwo(frame, sum);
        at += step;
    }
    position = at;
    return i;
}

// Flushes results below the smallest normal float to zero, and reads such inputs as zero, while it
// lives. A fading feedback (a reverb tail, a filter's memory) would otherwise settle on subnormal
// values that never reach silence and cost many times the ordinary arithmetic on every sample.
class FlushSubnormals
{
public:
    FlushSubnormals() : m_Saved(_mm_getcsr()) { _mm_setcsr(m_Saved | kFlushToZero | kSubnormalsAreZero); }
    ~FlushSubnormals() { _mm_setcsr(m_Saved); }
    FlushSubnormals(const FlushSubnormals&) = delete;
    FlushSubnormals& operator=(const FlushSubnormals&) = delete;

private:
    static constexpr unsigned kFlushToZero = 0x8000, kSubnormalsAreZero = 0x0040;
    unsigned m_Saved;
};

bool GroupChainPaused(const GroupState* group)
{
    for (; group; group = group->parent)
        if (group->paused)
            return true;
    return false;
}
} // namespace

void OutputTap::Push(const float* stereo, unsigned count)
{
    if (frames.empty())
        frames.assign(kTapFrames * kOutputChannels, 0.0f);
    for (unsigned i = 0; i < count; ++i)
    {
        frames[writeIndex * 2] = stereo[i * 2];
        frames[writeIndex * 2 + 1] = stereo[i * 2 + 1];
        writeIndex = (writeIndex + 1) % kTapFrames;
    }
}

void OutputTap::Read(float* out, int count, int channel) const
{
    for (int i = 0; i < count; ++i)
    {
        if (frames.empty())
        {
            out[i] = 0.0f;
            continue;
        }
        const unsigned at = (writeIndex + kTapFrames - unsigned(count) + unsigned(i)) % kTapFrames;
        out[i] = frames[at * 2 + channel];
    }
}

void FFTMagnitudes(const float* samples, int count, FMOD_DSP_FFT_WINDOW window, float* magnitudes, int numvalues)
{
    const double pi = 3.14159265358979323846;
    std::vector<std::complex<double>> data(count);
    for (int i = 0; i < count; ++i)
    {
        const double t = double(i) / double(count - 1);
        double w = 1.0;
        switch (window)
        {
        case FMOD_DSP_FFT_WINDOW_TRIANGLE: w = 1.0 - std::fabs(2.0 * t - 1.0); break;
        case FMOD_DSP_FFT_WINDOW_HAMMING: w = 0.54 - 0.46 * std::cos(2 * pi * t); break;
        case FMOD_DSP_FFT_WINDOW_HANNING: w = 0.5 - 0.5 * std::cos(2 * pi * t); break;
        case FMOD_DSP_FFT_WINDOW_BLACKMAN: w = 0.42 - 0.5 * std::cos(2 * pi * t) + 0.08 * std::cos(4 * pi * t); break;
        case FMOD_DSP_FFT_WINDOW_BLACKMANHARRIS:
            w = 0.35875 - 0.48829 * std::cos(2 * pi * t) + 0.14128 * std::cos(4 * pi * t) - 0.01168 * std::cos(6 * pi * t);
            break;
        default: break;
        }
        data[i] = samples[i] * w;
    }
    // Iterative radix-2 transform; count is a power of two.
    for (int i = 1, j = 0; i < count; ++i)
    {
        int bit = count >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap(data[i], data[j]);
    }
    for (int len = 2; len <= count; len <<= 1)
    {
        const std::complex<double> step = std::polar(1.0, -2 * pi / len);
        for (int i = 0; i < count; i += len)
        {
            std::complex<double> w(1.0);
            for (int k = 0; k < len / 2; ++k)
            {
                const std::complex<double> u = data[i + k], v = data[i + k + len / 2] * w;
                data[i + k] = u + v;
                data[i + k + len / 2] = u - v;
                w *= step;
            }
        }
    }
    for (int i = 0; i < numvalues; ++i)
        magnitudes[i] = float(std::abs(data[i]) * 2.0 / count);
}

Channel* SystemState::HandleOf(const Voice& voice) const
{
    const uintptr_t value = (uintptr_t(voice.generation) << 24) | (uintptr_t(registrySlot) << 16) |
                            (uintptr_t(voice.index) << 4) | 0x8;
    return reinterpret_cast<Channel*>(value);
}

void SystemState::StopVoice(Voice& voice)
{
    if (!voice.active)
        return;
    voice.active = false;
    ++voice.generation;
    voice.sound = nullptr;
    voice.cursor = StreamCursor{};
    voice.group = nullptr;
    voice.userData = nullptr;
}

void SystemState::StopAllVoices()
{
    for (Voice& voice : voices)
        StopVoice(voice);
}

GroupState* SystemState::CreateGroup(const char* name)
{
    GroupState* group = new GroupState;
    group->system = this;
    group->name = name ? name : "";
    group->mix.assign(kMixBlockFrames * kOutputChannels, 0.0f);
    group->handle = new ChannelGroup(group);
    groups.push_back(group);
    // The mixer's per-step lists hold at most one entry per group: sized here, not while mixing.
    effectScratch.reserve(groups.size());
    blockScratch.reserve(groups.size());
    return group;
}

void SystemState::DetachGroup(GroupState* child)
{
    if (!child->parent)
        return;
    auto& siblings = child->parent->children;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), child), siblings.end());
    child->parent = nullptr;
}

void SystemState::AttachGroup(GroupState* parent, GroupState* child)
{
    DetachGroup(child);
    child->parent = parent;
    parent->children.push_back(child);
}

void SystemState::DestroyGroup(GroupState* group)
{
    // Its channels and sub-groups move to the master group, as a released group's do.
    for (Voice& voice : voices)
        if (voice.active && voice.group == group)
            voice.group = (group == master) ? nullptr : master;
    for (GroupState* child : std::vector<GroupState*>(group->children))
    {
        if (group != master && master)
            AttachGroup(master, child);
        else
            DetachGroup(child);
    }
    for (DSPState* dsp : group->dsps)
        dsp->group = nullptr;
    DetachGroup(group);
    groups.erase(std::remove(groups.begin(), groups.end(), group), groups.end());
    if (group == master)
        master = nullptr;
    delete group->handle;
    delete group;
}

SoundData* SystemState::CreateSoundData()
{
    SoundData* sound = new SoundData;
    sound->system = this;
    sound->handle = new Sound(sound);
    sounds.push_back(sound);
    return sound;
}

void SystemState::DestroySound(SoundData* sound)
{
    for (Voice& voice : voices)
        if (voice.active && voice.sound == sound)
            StopVoice(voice);
    // The source closes now (the caller's file callbacks may not be called after the release),
    // waiting for a fill the streaming thread has under way.
    if (sound->stream)
    {
        std::lock_guard<std::mutex> guard(sound->stream->lock);
        sound->stream->Close();
    }
    sounds.erase(std::remove(sounds.begin(), sounds.end(), sound), sounds.end());
    delete sound->handle;
    delete sound;
}

DSPState* SystemState::CreateDSPState(FMOD_DSP_TYPE type)
{
    std::unique_ptr<DSPEffect> effect = MakeDSPEffect(type, sampleRate);
    if (!effect)
        return nullptr;
    DSPState* dsp = new DSPState;
    dsp->system = this;
    dsp->type = type;
    dsp->effect = std::move(effect);
    dsp->handle = new DSP(dsp);
    dsps.push_back(dsp);
    return dsp;
}

void SystemState::DetachDSP(DSPState* dsp)
{
    if (!dsp->group)
        return;
    auto& chain = dsp->group->dsps;
    chain.erase(std::remove(chain.begin(), chain.end(), dsp), chain.end());
    dsp->group = nullptr;
}

void SystemState::DestroyDSP(DSPState* dsp)
{
    DetachDSP(dsp);
    dsps.erase(std::remove(dsps.begin(), dsps.end(), dsp), dsps.end());
    delete dsp->handle;
    delete dsp;
}

Reverb* SystemState::CreateReverbObject()
{
    Reverb* reverb = new Reverb(this);
    reverbs.push_back(reverb);
    return reverb;
}

void SystemState::DestroyReverb(Reverb* reverb)
{
    reverbs.erase(std::remove(reverbs.begin(), reverbs.end(), reverb), reverbs.end());
    delete reverb;
}

void SystemState::RenderVoice(Voice& voice, uint64_t blockClock, unsigned frames)
{
    SoundData& sound = *voice.sound;
    GroupState* group = voice.group ? voice.group : master;
    if (!group || (sound.frames == 0 && !sound.stream))
    {
        StopVoice(voice);
        return;
    }
    unsigned begin = 0;
    if (voice.hasStartClock)
    {
        if (voice.startClock >= blockClock + frames)
            return;
        if (voice.startClock > blockClock)
            begin = unsigned(voice.startClock - blockClock);
        voice.hasStartClock = false;
    }

    float left, right;
    PanGains(voice.pan, left, right);
    float pitch = 1.0f;
    if (voice.mode & FMOD_3D)
    {
        const FMOD_VECTOR offset = Sub(voice.position3D, listenerPosition);
        const float distance = Length(offset);
        float gain;
        if (rolloffCallback)
            gain = rolloffCallback(HandleOf(voice), distance);
        else
            gain = voice.minDistance / std::max(distance, std::max(voice.minDistance, 1e-6f));
        // The engine never amplifies through attenuation, whatever the callback answers.
        if (!(gain >= 0.0f))
            gain = 0.0f;
        gain = std::min(gain, 1.0f);
        voice.applied3DGain = gain;

        float left3D = 1.0f, right3D = 1.0f;
        if (distance > 1e-6f)
        {
            const FMOD_VECTOR dir = {offset.x / distance, offset.y / distance, offset.z / distance};
            FMOD_VECTOR rightAxis = Cross(listenerUp, listenerForward);
            const float rightLength = Length(rightAxis);
            if (rightLength > 1e-6f)
            {
                rightAxis = {rightAxis.x / rightLength, rightAxis.y / rightLength, rightAxis.z / rightLength};
                // A wider spread pulls the image towards the centre.
                const float spreadFactor = std::max(0.0f, 1.0f - std::clamp(voice.spread, 0.0f, 360.0f) / 180.0f);
                PanGains(Dot(dir, rightAxis) * spreadFactor, left3D, right3D);
            }
            const float scale = dopplerScale * voice.dopplerLevel;
            if (scale > 0.0f)
            {
                const float listenerToward = Dot(listenerVelocity, dir) * scale;
                const float sourceAway = Dot(voice.velocity3D, dir) * scale;
                const float denominator = std::max(kSpeedOfSound + sourceAway, kSpeedOfSound * 0.1f);
                pitch = std::clamp((kSpeedOfSound + listenerToward) / denominator, 0.1f, 10.0f);
            }
        }
        const float level = std::clamp(voice.panLevel, 0.0f, 1.0f);
        left = (left * (1.0f - level) + left3D * level) * gain;
        right = (right * (1.0f - level) + right3D * level) * gain;
    }
    const float volume = voice.mute ? 0.0f : voice.volume;
    left *= volume;
    right *= volume;

    const double step = double(voice.frequency) * pitch / double(sampleRate);
    if (sound.stream)
    {
        if (!RenderStreamFrames(voice, begin, frames, step, left, right, group->mix.data()))
            StopVoice(voice);
        return;
    }
    const bool loop = (voice.mode & FMOD_LOOP_NORMAL) || (voice.mode & FMOD_LOOP_BIDI);
    const unsigned length = sound.frames;
    const int channels = sound.channels;
    const float* pcm = sound.pcm.data();
    float* out = group->mix.data();
    double position = voice.position;
    // Below this position a frame and the next one both lie inside the sound.
    const double lastInside = double(length) - 1.0;
    for (unsigned i = begin; i < frames;)
    {
        if (position < lastInside)
        {
            if (channels == 2)
                i = MixRun<2>(pcm, position, step, lastInside, left, right, out, i, frames);
            else if (channels == 1)
                i = MixRun<1>(pcm, position, step, lastInside, left, right, out, i, frames);
            else
                for (; i < frames && position < lastInside; ++i)
                {
                    const unsigned index = unsigned(position);
                    const float* a = pcm + size_t(index) * channels;
                    MixInterpolatedFrame(a, a + channels, true, float(position - double(index)), false, left, right,
                                         out + size_t(i) * 2);
                    position += step;
                }
        }
        else
        {
            const unsigned index = unsigned(position);
            const float frac = float(position - double(index));
            unsigned next = index + 1;
            bool hasNext = true;
            if (next >= length)
            {
                next = 0;
                hasNext = loop;
            }
            const float* a = pcm + size_t(index) * channels;
            const float* b = pcm + size_t(next) * channels;
            MixInterpolatedFrame(a, b, hasNext, frac, channels == 1, left, right, out + size_t(i) * 2);
            position += step;
            ++i;
        }
        if (position >= double(length))
        {
            if (!loop)
            {
                StopVoice(voice);
                return;
            }
            position = std::fmod(position, double(length));
        }
    }
    voice.position = position;
}

bool SystemState::RenderStreamFrames(Voice& voice, unsigned begin, unsigned frames, double step, float left,
                                     float right, float* out)
{
    SoundData& sound = *voice.sound;
    SoundStream& stream = *sound.stream;
    StreamCursor& cursor = voice.cursor;
    const size_t channels = size_t(sound.channels);
    const bool loop = (voice.mode & FMOD_LOOP_NORMAL) || (voice.mode & FMOD_LOOP_BIDI);

    // Frames behind the position are done with.
    const uint64_t first = uint64_t(cursor.position);
    if (first > cursor.windowStart)
    {
        const size_t drop = size_t(std::min<uint64_t>(first - cursor.windowStart, cursor.window.size() / channels));
        cursor.window.erase(cursor.window.begin(), cursor.window.begin() + ptrdiff_t(drop * channels));
        cursor.windowStart += drop;
    }
    // The frames this block reads, up to the one after its last position, from the stream's ring;
    // a ring that ran short is filled here (the streaming thread fell behind).
    const uint64_t needEnd = uint64_t(cursor.position + double(frames - begin) * step) + 2;
    uint64_t windowEnd = cursor.windowStart + cursor.window.size() / channels;
    bool ended;
    {
        std::lock_guard<std::mutex> guard(stream.lock);
        if (windowEnd < needEnd)
        {
            const size_t want = size_t(needEnd - windowEnd);
            if (stream.Buffered() < want)
                stream.Fill(std::max(want, stream.Capacity() / 2), loop);
            const size_t had = cursor.window.size();
            cursor.window.resize(had + want * channels);
            const size_t got = stream.Take(cursor.window.data() + had, want);
            cursor.window.resize(had + got * channels);
            sound.streamStarted = true;
        }
        ended = stream.Ended() && stream.Buffered() == 0;
    }
    windowEnd = cursor.windowStart + cursor.window.size() / channels;

    const float* pcm = cursor.window.data();
    double position = cursor.position;
    bool playing = true;
    for (unsigned i = begin; i < frames; ++i)
    {
        const uint64_t index = uint64_t(position);
        const bool hasNext = index + 1 < windowEnd;
        const float frac = float(position - double(index));
        // Past the last frame of an ended stream the voice ends; a starved one waits where it is
        // until the frames it needs (the next one too, unless it falls exactly on a frame) arrive.
        if (index >= windowEnd || (!hasNext && !ended && frac != 0.0f))
        {
            playing = !(ended && index >= windowEnd);
            break;
        }
        const float* a = pcm + size_t(index - cursor.windowStart) * channels;
        const float* b = a + channels;
        MixInterpolatedFrame(a, b, hasNext, frac, channels == 1, left, right, out + size_t(i) * 2);
        position += step;
    }
    cursor.position = position;
    // The channel's position is within the sound: a looping stream of known length wraps.
    voice.position = sound.frames != kUnknownStreamLength && sound.frames != 0 ? std::fmod(position, double(sound.frames))
                                                                                : position;
    return playing;
}

bool SystemState::RestartStream(Voice& voice, uint64_t frame)
{
    SoundData& sound = *voice.sound;
    {
        std::lock_guard<std::mutex> guard(sound.stream->lock);
        if (!sound.stream->Restart(frame))
            return false;
        sound.streamStarted = frame != 0;
    }
    voice.cursor = StreamCursor{};
    voice.cursor.windowStart = frame;
    voice.cursor.position = double(frame);
    voice.position = double(frame);
    return true;
}

void SystemState::StartStreaming()
{
    {
        std::lock_guard<std::mutex> guard(streamingLock);
        if (streamingRunning)
            return;
        streamingRunning = true;
    }
    streamingThread = std::thread([this] { StreamingLoop(); });
}

void SystemState::StopStreaming()
{
    {
        std::lock_guard<std::mutex> guard(streamingLock);
        streamingRunning = false;
    }
    streamingWake.notify_all();
    if (streamingThread.joinable())
        streamingThread.join();
}

void SystemState::StreamingLoop()
{
    std::vector<std::pair<std::shared_ptr<SoundStream>, bool>> work;
    for (;;)
    {
        {
            std::unique_lock<std::mutex> guard(streamingLock);
            streamingWake.wait_for(guard, std::chrono::milliseconds(10));
            if (!streamingRunning)
                return;
        }
        // The streams that voices play; decoded without the mixer's lock.
        work.clear();
        {
            std::lock_guard<std::recursive_mutex> guard(lock);
            for (const Voice& voice : voices)
                if (voice.active && voice.sound && voice.sound->stream)
                    work.emplace_back(voice.sound->stream, (voice.mode & (FMOD_LOOP_NORMAL | FMOD_LOOP_BIDI)) != 0);
        }
        for (auto& [stream, loop] : work)
        {
            std::lock_guard<std::mutex> guard(stream->lock);
            if (!stream->Closed() && stream->Buffered() < stream->Capacity() / 2)
                stream->Fill(stream->Capacity(), loop);
        }
    }
}

void SystemState::ProcessGroups(GroupState* const* siblings, size_t count, unsigned frames)
{
    // Each group's sub-groups are summed into its mix before its effects run. Sibling trees are
    // independent, so the siblings' effect chains run side by side, step by step.
    size_t longestChain = 0;
    for (size_t s = 0; s < count; ++s)
    {
        GroupState& group = *siblings[s];
        if (!group.children.empty())
        {
            ProcessGroups(group.children.data(), group.children.size(), frames);
            for (const GroupState* child : group.children)
                MixerAddScaled(group.mix.data(), child->mix.data(), child->mute ? 0.0f : child->volume, size_t(frames) * 2);
        }
        longestChain = std::max(longestChain, group.dsps.size());
    }
    for (size_t step = 0; step < longestChain; ++step)
    {
        effectScratch.clear();
        blockScratch.clear();
        for (size_t s = 0; s < count; ++s)
        {
            GroupState& group = *siblings[s];
            if (step < group.dsps.size() && !group.dsps[step]->bypass)
            {
                effectScratch.push_back(group.dsps[step]->effect.get());
                blockScratch.push_back(group.mix.data());
            }
        }
        ProcessEffects(effectScratch.data(), blockScratch.data(), effectScratch.size(), frames);
    }
    for (size_t s = 0; s < count; ++s)
        if (siblings[s]->tap)
            siblings[s]->tap->Push(siblings[s]->mix.data(), frames);
}

void SystemState::ApplyEnvironmentReverb(float* mix, unsigned frames)
{
    if (!environmentReverb || reverbs.empty())
        return;
    // Each active reverb weighs 1 inside its minimum distance, fading to 0 at its maximum.
    double total = 0;
    double blended[15] = {};
    for (const Reverb* reverb : reverbs)
    {
        if (!reverb->m_Active)
            continue;
        const float distance = Length(Sub(listenerPosition, reverb->m_Position));
        float weight = 0.0f;
        if (distance <= reverb->m_MinDistance)
            weight = 1.0f;
        else if (distance < reverb->m_MaxDistance)
            weight = (reverb->m_MaxDistance - distance) / (reverb->m_MaxDistance - reverb->m_MinDistance);
        if (!(weight > 0.0f))
            continue;
        const FMOD_REVERB_PROPERTIES& p = reverb->m_Properties;
        const double values[15] = {-10000.0, double(p.Room), double(p.RoomHF), p.RoomRolloffFactor, p.DecayTime,
                                   p.DecayHFRatio, double(p.Reflections), p.ReflectionsDelay, double(p.Reverb),
                                   p.ReverbDelay, p.Diffusion, p.Density, p.HFReference, double(p.RoomLF),
                                   p.LFReference};
        for (int i = 0; i < 15; ++i)
            blended[i] += values[i] * weight;
        total += weight;
    }
    if (total <= 0.0)
        return;
    for (int i = 0; i < 15; ++i)
        environmentReverb->SetParameter(i, float(blended[i] / total));
    std::copy(mix, mix + frames * 2, reverbSend.begin());
    environmentReverb->Process(reverbSend.data(), frames);
    const float wet = float(std::min(1.0, total));
    for (unsigned i = 0; i < frames * 2; ++i)
        mix[i] += reverbSend[i] * wet;
}

void SystemState::MixBlock(float* out, unsigned frames)
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    const FlushSubnormals flush;
    frames = std::min(frames, kMixBlockFrames);
    for (GroupState* group : groups)
        std::fill(group->mix.begin(), group->mix.begin() + frames * 2, 0.0f);
    const uint64_t blockClock = clock.load(std::memory_order_relaxed);
    if (master)
    {
        for (Voice& voice : voices)
            if (voice.active && !voice.paused && !GroupChainPaused(voice.group ? voice.group : master))
                RenderVoice(voice, blockClock, frames);
        GroupState* top = master;
        ProcessGroups(&top, 1, frames);
        ApplyEnvironmentReverb(master->mix.data(), frames);
        const float gain = master->mute ? 0.0f : master->volume;
        for (unsigned i = 0; i < frames * 2; ++i)
            out[i] = master->mix[i] * gain;
    }
    else
        std::fill(out, out + frames * 2, 0.0f);
    clock.store(blockClock + frames, std::memory_order_relaxed);
}

void SystemState::Mix(float* out, unsigned frames)
{
    while (frames > 0)
    {
        const unsigned count = std::min(frames, kMixBlockFrames);
        MixBlock(out, count);
        out += count * 2;
        frames -= count;
    }
}
} // namespace FMOD
