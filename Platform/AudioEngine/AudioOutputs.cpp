/*
 * Carries mixed blocks from SystemState::MixBlock to one of three destinations, each built by a
 * Make function at the end. The SDL output runs a mixer thread that fills a ring, which the device
 * callback drains. The no-sound output runs a thread that mixes on schedule and discards the
 * result, while the buffer output has no thread and leaves the pulling to its caller. Both
 * threaded outputs keep a reference to the SystemState, which must outlive them, and loop on an
 * atomic flag that Stop clears before joining.
 */
#include "Platform/AudioEngine/AudioOutputs.h"

#include <SDL.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "Platform/AudioEngine/MixerState.h"

namespace FMOD
{
namespace
{
class BufferOutput : public AudioOutput
{
public:
    FMOD_RESULT Start() override { return FMOD_OK; }
    void Stop() override {}
    bool IsPulledByCaller() const override { return true; }
};

// Mixes as fast as the wall clock runs and drops the frames, so channels play, end and keep their
// timing as they would on a device.
class NoSoundOutput : public AudioOutput
{
public:
    explicit NoSoundOutput(SystemState& system) : m_System(system) {}
    // Joins before the members go, because destroying a joinable std::thread terminates the
    // program.
    ~NoSoundOutput() override { Stop(); }

    FMOD_RESULT Start() override
    {
        // Set before the thread exists, or Run could see false and leave at once.
        m_Running = true;
        m_Thread = std::thread([this] { Run(); });
        return FMOD_OK;
    }
    void Stop() override
    {
        m_Running = false;
        if (m_Thread.joinable())
            m_Thread.join();
    }

private:
    void Run()
    {
        std::vector<float> block(kMixBlockFrames * kOutputChannels);
        const auto start = std::chrono::steady_clock::now();
        uint64_t mixed = 0;
        while (m_Running)
        {
            const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            // Derived from the total elapsed time, so late wake-ups don't add up to drift: at
            // 48000 Hz, 0.5 s makes 24000 frames due.
            const uint64_t due = uint64_t(elapsed * m_System.sampleRate);
            // Catches up on several blocks after a long sleep, yet rechecks the flag so Stop
            // needn't wait for the backlog.
            while (mixed + kMixBlockFrames <= due && m_Running)
            {
                m_System.MixBlock(block.data(), kMixBlockFrames);
                mixed += kMixBlockFrames;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    SystemState& m_System;
    std::atomic<bool> m_Running{false};
    std::thread m_Thread;
};

// A mixer thread fills a single-producer, single-consumer ring; the device callback only copies
// from it (silence when it runs dry), so the callback never waits on the mixer's lock.
class SDLOutput : public AudioOutput
{
public:
    explicit SDLOutput(SystemState& system) : m_System(system) {}
    ~SDLOutput() override { Stop(); }

    FMOD_RESULT Start() override
    {
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
            return FMOD_ERR_OUTPUT_INIT;
        m_SubsystemStarted = true;
        SDL_AudioSpec want = {};
        want.freq = m_System.sampleRate;
        want.format = AUDIO_F32SYS;
        want.channels = kOutputChannels;
        want.samples = 1024;
        want.callback = &SDLOutput::Callback;
        want.userdata = this;
        SDL_AudioSpec have = {};
        const char* name = nullptr;
        // Driver 0 or an index out of range keeps the null name, which SDL takes as the default
        // device.
        if (m_System.driver > 0 && m_System.driver < SDL_GetNumAudioDevices(0))
            name = SDL_GetAudioDeviceName(m_System.driver, 0);
        // Allowing no changes makes SDL convert as needed, so the callback can rely on float
        // frames in the requested layout. The device opens paused, which leaves time to size the
        // ring.
        m_Device = SDL_OpenAudioDevice(name, 0, &want, &have, 0);
        if (m_Device == 0)
        {
            Stop();
            return FMOD_ERR_OUTPUT_INIT;
        }
        m_Ring.assign(kRingFrames * kOutputChannels, 0.0f);
        m_Running = true;
        m_Thread = std::thread([this] { Run(); });
        SDL_PauseAudioDevice(m_Device, 0);
        return FMOD_OK;
    }

    // Closes the device first so that no callback reads the ring any more, then joins the mixer
    // thread, then releases SDL. Each step has its own guard, so a half-finished Start or a second
    // Stop is fine.
    void Stop() override
    {
        if (m_Device != 0)
        {
            SDL_CloseAudioDevice(m_Device);
            m_Device = 0;
        }
        m_Running = false;
        if (m_Thread.joinable())
            m_Thread.join();
        if (m_SubsystemStarted)
        {
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
            m_SubsystemStarted = false;
        }
    }

private:
    static constexpr uint64_t kRingFrames = 4096;

    void Run()
    {
        std::vector<float> block(kMixBlockFrames * kOutputChannels);
        while (m_Running)
        {
            const uint64_t filled = m_Written.load(std::memory_order_acquire) - m_Read.load(std::memory_order_acquire);
            // Mixes only when a whole block fits, so unread frames are not overwritten.
            if (kRingFrames - filled < kMixBlockFrames)
            {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                continue;
            }
            m_System.MixBlock(block.data(), kMixBlockFrames);
            uint64_t w = m_Written.load(std::memory_order_relaxed);
            for (unsigned i = 0; i < kMixBlockFrames; ++i, ++w)
            {
                const uint64_t at = (w % kRingFrames) * kOutputChannels;
                m_Ring[at] = block[i * 2];
                m_Ring[at + 1] = block[i * 2 + 1];
            }
            // Published after the samples are in place; the release pairs with the callback's
            // acquire.
            m_Written.store(w, std::memory_order_release);
        }
    }

    static void Callback(void* userdata, Uint8* stream, int len)
    {
        SDLOutput& self = *static_cast<SDLOutput*>(userdata);
        float* out = reinterpret_cast<float*>(stream);
        const uint64_t frames = uint64_t(len) / (sizeof(float) * kOutputChannels);
        uint64_t r = self.m_Read.load(std::memory_order_relaxed);
        const uint64_t available = self.m_Written.load(std::memory_order_acquire) - r;
        const uint64_t take = available < frames ? available : frames;
        for (uint64_t i = 0; i < take; ++i, ++r)
        {
            const uint64_t at = (r % kRingFrames) * kOutputChannels;
            out[i * 2] = self.m_Ring[at];
            out[i * 2 + 1] = self.m_Ring[at + 1];
        }
        // If 1024 frames are asked for and 600 are ready, samples 1200 to 2047 become silence.
        for (uint64_t i = take * 2; i < frames * 2; ++i)
            out[i] = 0.0f;
        self.m_Read.store(r, std::memory_order_release);
    }

    SystemState& m_System;
    SDL_AudioDeviceID m_Device = 0;
    bool m_SubsystemStarted = false;
    std::vector<float> m_Ring;
    // Running frame totals, not ring indices: their difference is the fill level, and the modulo
    // finds the slot, so frame 4097 sits in slot 1. Only the mixer thread stores m_Written and
    // only the callback stores m_Read.
    std::atomic<uint64_t> m_Written{0};
    std::atomic<uint64_t> m_Read{0};
    std::atomic<bool> m_Running{false};
    std::thread m_Thread;
};
} // namespace

int CountSDLAudioDevices()
{
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
        return 0;
    int count = SDL_GetNumAudioDevices(0);
    // -1: the back-end cannot list its devices but plays on its default one.
    if (count < 0)
        count = 1;
    // SDL counts subsystem starts, so this leaves a playing output's audio running.
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return count;
}

std::unique_ptr<AudioOutput> MakeSDLOutput(SystemState& system) { return std::make_unique<SDLOutput>(system); }
std::unique_ptr<AudioOutput> MakeNoSoundOutput(SystemState& system) { return std::make_unique<NoSoundOutput>(system); }
std::unique_ptr<AudioOutput> MakeBufferOutput(SystemState& system) { return std::make_unique<BufferOutput>(); }
} // namespace FMOD
