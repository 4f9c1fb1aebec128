#pragma once
// The mixer's inner records: the system, voices, channel groups, sounds and effects. Only the
// audio engine layer's own sources include this.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Platform/AudioEngine/AudioEngine.h"
#include "Platform/AudioEngine/SoundStreams.h"

namespace FMOD
{

class AudioOutput;
class DSPEffect;

// Frames rendered per mixer block; a request for more is split.
constexpr unsigned kMixBlockFrames = 1024;
// Frames of history that wave and spectrum taps read from.
constexpr unsigned kTapFrames = 16384;
constexpr int kOutputChannels = 2;

// The last frames a group or voice produced, for wave and spectrum read-outs.
struct OutputTap
{
    std::vector<float> frames; // kTapFrames stereo frames, a ring
    unsigned writeIndex = 0;
    void Push(const float* stereo, unsigned count);
    // The newest count samples of one channel, oldest first.
    void Read(float* out, int count, int channel) const;
};

struct SoundData
{
    SystemState* system = nullptr;
    Sound* handle = nullptr;
    FMOD_SOUND_TYPE type = FMOD_SOUND_TYPE_UNKNOWN;
    FMOD_SOUND_FORMAT format = FMOD_SOUND_FORMAT_NONE;
    FMOD_MODE mode = 0;
    int channels = 0;
    int bits = 0;
    float frequency = 0;
    std::vector<float> pcm; // interleaved; empty for a stream
    unsigned frames = 0;    // kUnknownStreamLength for a stream of unknown length
    // Read and written without the system's lock: a stream's read callback asks for it on the
    // streaming thread while holding the stream's lock, which the mixer takes under the system's.
    std::atomic<void*> userData = nullptr;
    // A streamed sound's decoder and ring (shared with the streaming thread while it fills it);
    // started once a voice has taken frames from it, so that the next play starts it over.
    std::shared_ptr<SoundStream> stream;
    bool streamStarted = false;
};

struct DSPState
{
    SystemState* system = nullptr;
    DSP* handle = nullptr;
    FMOD_DSP_TYPE type = FMOD_DSP_TYPE_UNKNOWN;
    bool bypass = false;
    GroupState* group = nullptr; // the group whose mix it processes
    std::unique_ptr<DSPEffect> effect;
};

struct GroupState
{
    SystemState* system = nullptr;
    ChannelGroup* handle = nullptr;
    std::string name;
    float volume = 1.0f;
    bool paused = false;
    bool mute = false;
    GroupState* parent = nullptr;
    std::vector<GroupState*> children;
    std::vector<DSPState*> dsps;
    std::vector<float> mix; // kMixBlockFrames stereo frames
    std::unique_ptr<OutputTap> tap;
};

struct Voice
{
    bool active = false;
    uint32_t generation = 1;
    uint32_t index = 0;
    SoundData* sound = nullptr;
    GroupState* group = nullptr;
    void* userData = nullptr;
    double position = 0; // in source frames
    float frequency = 0;
    float volume = 1.0f;
    float pan = 0;
    bool mute = false;
    bool paused = false;
    int priority = 128;
    FMOD_MODE mode = 0;
    bool hasStartClock = false;
    uint64_t startClock = 0;
    FMOD_VECTOR position3D = {0, 0, 0};
    FMOD_VECTOR velocity3D = {0, 0, 0};
    FMOD_VECTOR coneOrientation = {0, 0, 1};
    float minDistance = 1.0f;
    float maxDistance = 10000.0f;
    float coneInside = 360.0f;
    float coneOutside = 360.0f;
    float coneOutsideVolume = 1.0f;
    float panLevel = 1.0f;
    float spread = 0;
    float dopplerLevel = 1.0f;
    float applied3DGain = 1.0f;
    StreamCursor cursor; // a stream voice's frames and position
};

struct SystemState
{
    System* handle = nullptr;
    int registrySlot = -1;
    std::recursive_mutex lock;
    bool initialized = false;
    FMOD_OUTPUTTYPE outputType = FMOD_OUTPUTTYPE_AUTODETECT;
    FMOD_SPEAKERMODE speakerMode = FMOD_SPEAKERMODE_STEREO;
    int sampleRate = 48000;
    int driver = 0;
    std::unique_ptr<AudioOutput> output;
    std::atomic<uint64_t> clock{0};
    std::vector<Voice> voices;
    GroupState* master = nullptr;
    std::vector<GroupState*> groups;
    std::vector<SoundData*> sounds;
    std::vector<DSPState*> dsps;
    std::vector<Reverb*> reverbs;
    FMOD_SYSTEM_CALLBACK callback = nullptr;
    FMOD_3D_ROLLOFFCALLBACK rolloffCallback = nullptr;
    float dopplerScale = 1.0f, distanceFactor = 1.0f, rolloffScale = 1.0f;
    FMOD_VECTOR listenerPosition = {0, 0, 0};
    FMOD_VECTOR listenerVelocity = {0, 0, 0};
    FMOD_VECTOR listenerForward = {0, 0, 1};
    FMOD_VECTOR listenerUp = {0, 1, 0};
    unsigned streamBufferSize = 16384;
    // The environment reverb that the active reverb objects drive, fed from the master mix.
    std::unique_ptr<DSPEffect> environmentReverb;
    std::vector<float> reverbSend; // kMixBlockFrames stereo frames
    std::vector<float> outputBlock; // kMixBlockFrames stereo frames

    // The streaming thread: keeps the rings of the streamed sounds filled between mixer blocks.
    std::thread streamingThread;
    std::mutex streamingLock;
    std::condition_variable streamingWake;
    bool streamingRunning = false;
    void StartStreaming();
    void StopStreaming();
    // Moves a stream voice's sound (and cursor) to a frame; false when the stream cannot seek.
    bool RestartStream(Voice& voice, uint64_t frame);

    GroupState* CreateGroup(const char* name);
    void DestroyGroup(GroupState* group);
    void AttachGroup(GroupState* parent, GroupState* child);
    void DetachGroup(GroupState* child);
    SoundData* CreateSoundData();
    void DestroySound(SoundData* sound);
    DSPState* CreateDSPState(FMOD_DSP_TYPE type);
    void DestroyDSP(DSPState* dsp);
    void DetachDSP(DSPState* dsp);
    Reverb* CreateReverbObject();
    void DestroyReverb(Reverb* reverb);
    void StopVoice(Voice& voice);
    void StopAllVoices();
    Channel* HandleOf(const Voice& voice) const;

    // Renders frames (at most kMixBlockFrames) of the master mix into out and advances the clock.
    void MixBlock(float* out, unsigned frames);
    // Renders any number of frames, block by block, each under the lock.
    void Mix(float* out, unsigned frames);

private:
    // Adds the environment reverb of the reverb objects around the listener to the master mix.
    void ApplyEnvironmentReverb(float* mix, unsigned frames);
    void RenderVoice(Voice& voice, uint64_t blockClock, unsigned frames);
    // Mixes frames [begin, frames) of a stream voice; false when the voice has ended.
    bool RenderStreamFrames(Voice& voice, unsigned begin, unsigned frames, double step, float left, float right,
                            float* out);
    void StreamingLoop();
    // Mixes each group's sub-groups into it and runs its effects, then feeds its tap.
    void ProcessGroups(GroupState* const* siblings, size_t count, unsigned frames);
    // The effects and blocks of one step of the sibling effect chains; kept to reuse their memory.
    std::vector<DSPEffect*> effectScratch;
    std::vector<float*> blockScratch;
};

// Looks a channel handle up: the system it belongs to (locked) and its live voice.
struct ChannelAccess
{
    std::unique_lock<std::recursive_mutex> lock;
    SystemState* system = nullptr;
    Voice* voice = nullptr;
    FMOD_RESULT Resolve(const Channel* channel);
};

// The system registry that channel handles name their system through.
int RegisterSystem(SystemState* system);
void UnregisterSystem(int slot);

void FFTMagnitudes(const float* samples, int count, FMOD_DSP_FFT_WINDOW window, float* magnitudes, int numvalues);

} // namespace FMOD
