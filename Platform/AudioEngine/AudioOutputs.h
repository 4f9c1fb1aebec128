#pragma once
// Where the mixed frames go: the sound device (SDL2), nowhere at the pace of the wall clock (no
// sound), or a test that pulls them (buffer).

#include <memory>

#include "Platform/AudioEngine/AudioEngine.h"

namespace FMOD
{
struct SystemState;

class AudioOutput
{
public:
    virtual ~AudioOutput() = default;
    virtual FMOD_RESULT Start() = 0;
    // Joins the output's threads; the mixer is not entered afterwards.
    virtual void Stop() = 0;
    virtual bool IsPulledByCaller() const { return false; }
};

// Sound devices SDL2 offers for playback; 0 when its audio cannot start.
int CountSDLAudioDevices();

std::unique_ptr<AudioOutput> MakeSDLOutput(SystemState& system);
std::unique_ptr<AudioOutput> MakeNoSoundOutput(SystemState& system);
std::unique_ptr<AudioOutput> MakeBufferOutput(SystemState& system);
} // namespace FMOD
