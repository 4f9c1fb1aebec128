#pragma once
// Turning sound data into float frames: raw PCM, WAV and AIFF (libsndfile, also MPEG), Ogg Vorbis
// (libvorbisfile) and tracker modules (libopenmpt). Data comes from memory, a file (with an
// offset and length) or the caller's file callbacks.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Platform/AudioEngine/AudioEngine.h"

namespace FMOD
{
struct DecodedSound
{
    FMOD_SOUND_TYPE type = FMOD_SOUND_TYPE_UNKNOWN;
    FMOD_SOUND_FORMAT format = FMOD_SOUND_FORMAT_NONE;
    int bits = 0;
    int channels = 0;
    int frequency = 0;
    unsigned frames = 0;
    std::vector<float> pcm; // interleaved
};

// Decoded samples lie within +-kMaxDecodedSample and non-finite ones become silence: float data may
// go past full scale, but no sum of voices and gains the mixer makes from them, nor the difference
// of two neighbouring samples it interpolates between, can then overflow a float.
constexpr float kMaxDecodedSample = 64.0f;
void BoundDecodedSamples(float* samples, size_t count);

FMOD_RESULT DecodeSound(const char* name_or_data, FMOD_MODE mode, const FMOD_CREATESOUNDEXINFO* exinfo,
                        DecodedSound& out);

// Decodes encoded bytes held in memory; the suggested type decides only for data without a header
// of its own.
FMOD_RESULT DecodeEncodedBytes(const uint8_t* data, size_t size, FMOD_SOUND_TYPE suggested, DecodedSound& out);

// Header checks, each reading nothing beyond size bytes.
bool LooksLikeWAV(const uint8_t* data, size_t size);
bool LooksLikeAIFF(const uint8_t* data, size_t size);
bool LooksLikeOgg(const uint8_t* data, size_t size);
} // namespace FMOD
