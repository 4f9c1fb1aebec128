// Fuzz target of the audio engine's sound decoders. The first byte chooses the path: encoded data
// with a suggested type (WAV, AIFF and Ogg are recognised by their headers; MPEG and the tracker
// formats by the suggestion), decoded whole or opened as a stream and decoded through its ring, or
// raw PCM with a channel count and sample format from the next bytes. The rest is the data, in a
// heap buffer of exactly its size. Checked: a refusal leaves nothing decoded, a success holds whole
// frames of finite samples.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include <libopenmpt/libopenmpt.h>

#include "Platform/AudioEngine/SoundDecoders.h"
#include "Platform/AudioEngine/SoundStreams.h"

namespace
{
void Check(bool condition)
{
    if (!condition)
        std::abort();
}

// Sample checks are the target's own bookkeeping: left out of the coverage instrumentation, whose
// comparison hooks on every sample would otherwise take most of the run.
__attribute__((no_sanitize("coverage"), noinline)) bool AllFinite(const float* samples, size_t count)
{
    for (size_t i = 0; i < count; i++)
        if (!std::isfinite(samples[i]))
            return false;
    return true;
}

void CheckDecoded(FMOD_RESULT result, const FMOD::DecodedSound& decoded)
{
    if (result != FMOD_OK)
    {
        Check(decoded.pcm.empty());
        return;
    }
    Check(decoded.channels > 0);
    Check(decoded.pcm.size() == size_t(decoded.frames) * size_t(decoded.channels));
    Check(AllFinite(decoded.pcm.data(), decoded.pcm.size()));
}
// Tracker modules are decoded whole, up to ten minutes of song, and a few bytes of pattern data can
// ask for all of it: songs longer than this are the same rendering loop run longer (seconds per
// input) and are left out.
constexpr double kMaxModuleSeconds = 2.0;

bool IsLongModule(const std::vector<uint8_t>& body, FMOD_SOUND_TYPE type)
{
    if (type != FMOD_SOUND_TYPE_IT && type != FMOD_SOUND_TYPE_MOD && type != FMOD_SOUND_TYPE_S3M &&
        type != FMOD_SOUND_TYPE_XM)
        return false;
    openmpt_module* module = openmpt_module_create_from_memory2(body.data(), body.size(), openmpt_log_func_silent,
                                                                nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    if (module == nullptr)
        return false;
    const double seconds = openmpt_module_get_duration_seconds(module);
    openmpt_module_destroy(module);
    return !(seconds <= kMaxModuleSeconds);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 3)
        return 0;
    static const FMOD_SOUND_TYPE kTypes[] = {FMOD_SOUND_TYPE_UNKNOWN, FMOD_SOUND_TYPE_WAV, FMOD_SOUND_TYPE_OGGVORBIS,
                                             FMOD_SOUND_TYPE_MPEG,    FMOD_SOUND_TYPE_IT,  FMOD_SOUND_TYPE_MOD,
                                             FMOD_SOUND_TYPE_S3M,     FMOD_SOUND_TYPE_XM,  FMOD_SOUND_TYPE_AIFF};
    const uint8_t selector = data[0];
    std::vector<uint8_t> body(data + 3, data + size);
    if (selector < 0x80 && IsLongModule(body, kTypes[selector % (sizeof(kTypes) / sizeof(kTypes[0]))]))
        return 0;
    FMOD::DecodedSound decoded;
    if (selector < 0x40)
    {
        const FMOD_SOUND_TYPE type = kTypes[selector % (sizeof(kTypes) / sizeof(kTypes[0]))];
        CheckDecoded(FMOD::DecodeEncodedBytes(body.data(), body.size(), type, decoded), decoded);
        return 0;
    }
    if (selector < 0x80)
    {
        // The streamed path: opened as a stream from memory and decoded through its ring.
        FMOD_CREATESOUNDEXINFO info = {};
        info.cbsize = 124;
        info.length = unsigned(body.size());
        info.suggestedsoundtype = kTypes[selector % (sizeof(kTypes) / sizeof(kTypes[0]))];
        std::unique_ptr<FMOD::StreamDecoder> decoder;
        if (FMOD::OpenStreamDecoder(reinterpret_cast<const char*>(body.data()), FMOD_OPENMEMORY | FMOD_CREATESTREAM,
                                    &info, decoder) != FMOD_OK)
        {
            Check(!decoder);
            return 0;
        }
        Check(decoder && decoder->channels > 0);
        const int channels = decoder->channels;
        FMOD::SoundStream stream(std::move(decoder));
        std::vector<float> frames(4096 * size_t(channels));
        for (int round = 0; round < 64 && !stream.Ended(); ++round)
        {
            stream.Fill(stream.Capacity(), (selector & 1) != 0);
            const size_t got = stream.Take(frames.data(), 4096);
            Check(AllFinite(frames.data(), got * size_t(channels)));
        }
        stream.Close();
        return 0;
    }
    FMOD_CREATESOUNDEXINFO info = {};
    info.cbsize = 124;
    info.length = unsigned(body.size());
    info.numchannels = int(data[1] % 40) - 2;
    info.defaultfrequency = 8000 + data[2] * 100;
    info.format = FMOD_SOUND_FORMAT(selector % 7);
    CheckDecoded(FMOD::DecodeSound(reinterpret_cast<const char*>(body.data()), FMOD_OPENMEMORY | FMOD_OPENRAW, &info,
                                   decoded),
                 decoded);
    return 0;
}
