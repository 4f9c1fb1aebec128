/*
 * Implements the Channel calls by resolving the handle to a Voice and reading or writing that
 * voice's fields. Setters clamp or refuse out-of-range input before storing it, and most getters
 * check their output pointer before resolving. Positions are kept in frames of the source sound
 * and converted to and from other units at this boundary. Streamed sounds take their own path in
 * setPosition and getWaveData, since their samples live in the voice's cursor window and not in
 * the sound's pcm array. getSpectrum builds on getWaveData.
 */
#include <algorithm>
#include <cmath>
#include <vector>

#include "Platform/AudioEngine/MixerState.h"

namespace FMOD
{
// Each call resolves the handle (locking the system) and acts on the live voice; a handle whose
// voice ended or was reused answers FMOD_ERR_INVALID_HANDLE.
#define KORVU_CHANNEL_ACCESS(access)                                                                                   \
    ChannelAccess access;                                                                                              \
    if (FMOD_RESULT resolved = access.Resolve(this); resolved != FMOD_OK)                                              \
        return resolved;                                                                                               \
    Voice& voice = *access.voice;

FMOD_RESULT Channel::stop()
{
    // Declares both access and voice in this scope and may return from the method, so code after
    // it can assume a resolved voice.
    KORVU_CHANNEL_ACCESS(access);
    access.system->StopVoice(voice);
    return FMOD_OK;
}

FMOD_RESULT Channel::setPaused(bool paused)
{
    KORVU_CHANNEL_ACCESS(access);
    voice.paused = paused;
    return FMOD_OK;
}

FMOD_RESULT Channel::getPaused(bool* paused)
{
    // Checked before resolving, so a null pointer is reported as such even on a stale handle. When
    // resolving fails, the caller's variable stays unwritten.
    if (!paused)
        return FMOD_ERR_INVALID_PARAM;
    KORVU_CHANNEL_ACCESS(access);
    *paused = voice.paused;
    return FMOD_OK;
}

// Writes false before resolving, so a caller that ignores the error of an ended voice still reads
// "not playing".
FMOD_RESULT Channel::isPlaying(bool* isplaying)
{
    if (!isplaying)
        return FMOD_ERR_INVALID_PARAM;
    *isplaying = false;
    KORVU_CHANNEL_ACCESS(access);
    *isplaying = voice.active;
    return FMOD_OK;
}

FMOD_RESULT Channel::setVolume(float volume)
{
    KORVU_CHANNEL_ACCESS(access);
    // NaN and infinity become silence here instead of an error. The test must come before the
    // clamp, since std::clamp passes NaN through. A volume of 1.5 is stored as 1.
    voice.volume = std::isfinite(volume) ? std::clamp(volume, 0.0f, 1.0f) : 0.0f;
    return FMOD_OK;
}

FMOD_RESULT Channel::getVolume(float* volume)
{
    if (!volume)
        return FMOD_ERR_INVALID_PARAM;
    KORVU_CHANNEL_ACCESS(access);
    *volume = voice.volume;
    return FMOD_OK;
}

FMOD_RESULT Channel::setFrequency(float frequency)
{
    KORVU_CHANNEL_ACCESS(access);
    // Unlike setVolume, refuses a non-finite value and leaves the old rate in place.
    if (!std::isfinite(frequency))
        return FMOD_ERR_INVALID_PARAM;
    // Negative rates would play backwards; the mixer plays forwards only, so they stop the voice's motion.
    voice.frequency = std::clamp(frequency, 0.0f, 1000000.0f);
    return FMOD_OK;
}

FMOD_RESULT Channel::getFrequency(float* frequency)
{
    if (!frequency)
        return FMOD_ERR_INVALID_PARAM;
    KORVU_CHANNEL_ACCESS(access);
    *frequency = voice.frequency;
    return FMOD_OK;
}

FMOD_RESULT Channel::setPan(float pan)
{
    KORVU_CHANNEL_ACCESS(access);
    // A non-finite pan falls back to 0, the middle of the range; -3 is stored as -1.
    voice.pan = std::isfinite(pan) ? std::clamp(pan, -1.0f, 1.0f) : 0.0f;
    return FMOD_OK;
}

FMOD_RESULT Channel::getPan(float* pan)
{
    if (!pan)
        return FMOD_ERR_INVALID_PARAM;
    KORVU_CHANNEL_ACCESS(access);
    *pan = voice.pan;
    return FMOD_OK;
}

FMOD_RESULT Channel::setMute(bool mute)
{
    KORVU_CHANNEL_ACCESS(access);
    voice.mute = mute;
    return FMOD_OK;
}

FMOD_RESULT Channel::getMute(bool* mute)
{
    if (!mute)
        return FMOD_ERR_INVALID_PARAM;
    KORVU_CHANNEL_ACCESS(access);
    *mute = voice.mute;
    return FMOD_OK;
}

FMOD_RESULT Channel::setPriority(int priority)
{
    KORVU_CHANNEL_ACCESS(access);
    // Out-of-range priorities are pulled to the nearest end, so 300 is stored as 256.
    voice.priority = std::clamp(priority, 0, 256);
    return FMOD_OK;
}

FMOD_RESULT Channel::getPriority(int* priority)
{
    if (!priority)
        return FMOD_ERR_INVALID_PARAM;
    KORVU_CHANNEL_ACCESS(access);
    *priority = voice.priority;
    return FMOD_OK;
}

// Treats the loop bits and the 2D/3D bits as two separate groups. A group is replaced as a whole
// when mode names a bit from it and kept otherwise, so passing FMOD_LOOP_NORMAL alone leaves the
// 2D/3D choice as it was. Other bits are ignored without an error.
FMOD_RESULT Channel::setMode(FMOD_MODE mode)
{
    KORVU_CHANNEL_ACCESS(access);
    // Only the loop and 2D/3D choices change on a playing channel.
    if (mode & (FMOD_LOOP_OFF | FMOD_LOOP_NORMAL | FMOD_LOOP_BIDI))
        voice.mode = (voice.mode & ~FMOD_MODE(FMOD_LOOP_OFF | FMOD_LOOP_NORMAL | FMOD_LOOP_BIDI)) |
                     (mode & (FMOD_LOOP_OFF | FMOD_LOOP_NORMAL | FMOD_LOOP_BIDI));
    if (mode & (FMOD_2D | FMOD_3D))
        voice.mode = (voice.mode & ~FMOD_MODE(FMOD_2D | FMOD_3D)) | (mode & (FMOD_2D | FMOD_3D));
    return FMOD_OK;
}

FMOD_RESULT Channel::getMode(FMOD_MODE* mode)
{
    if (!mode)
        return FMOD_ERR_INVALID_PARAM;
    KORVU_CHANNEL_ACCESS(access);
    *mode = voice.mode;
    return FMOD_OK;
}

FMOD_RESULT Channel::setDelay(FMOD_DELAYTYPE delaytype, unsigned int delayhi, unsigned int delaylo)
{
    KORVU_CHANNEL_ACCESS(access);
    if (delaytype != FMOD_DELAYTYPE_DSPCLOCK_START)
        return FMOD_ERR_UNSUPPORTED;
    // Joins the two halves into one 64-bit clock: delayhi 1 and delaylo 5 give 4294967301. The
    // cast must precede the shift, as shifting a 32-bit value by 32 is undefined.
    voice.startClock = (uint64_t(delayhi) << 32) | delaylo;
    voice.hasStartClock = true;
    return FMOD_OK;
}

// Splits the clock back into the halves setDelay took, and reports 0 when no start clock is set.
// Either pointer may be null to skip that half.
FMOD_RESULT Channel::getDelay(FMOD_DELAYTYPE delaytype, unsigned int* delayhi, unsigned int* delaylo)
{
    KORVU_CHANNEL_ACCESS(access);
    if (delaytype != FMOD_DELAYTYPE_DSPCLOCK_START)
        return FMOD_ERR_UNSUPPORTED;
    const uint64_t clock = voice.hasStartClock ? voice.startClock : 0;
    if (delayhi)
        *delayhi = unsigned(clock >> 32);
    if (delaylo)
        *delaylo = unsigned(clock & 0xFFFFFFFFu);
    return FMOD_OK;
}

// Converts the position to source frames first, so the range check and the seek work in one unit.
// At 44100 Hz, 500 ms becomes frame 22050; with 16-bit stereo, 4000 bytes become frame 1000.
FMOD_RESULT Channel::setPosition(unsigned int position, FMOD_TIMEUNIT postype)
{
    KORVU_CHANNEL_ACCESS(access);
    const SoundData& sound = *voice.sound;
    double frame;
    switch (postype)
    {
    case FMOD_TIMEUNIT_MS: frame = double(position) * sound.frequency / 1000.0; break;
    case FMOD_TIMEUNIT_PCM: frame = double(position); break;
    // The lower bound of 1 keeps the division defined when the frame size works out as 0.
    case FMOD_TIMEUNIT_PCMBYTES: frame = double(position) / double(std::max(1, sound.channels * sound.bits / 8)); break;
    default: return FMOD_ERR_INVALID_PARAM;
    }
    // The end itself is refused too: a sound of 1000 frames accepts 0 to 999, and an empty one
    // accepts nothing.
    if (frame >= double(sound.frames))
        return FMOD_ERR_INVALID_PARAM;
    // A stream can't simply have its position changed; it has to be restarted at the new frame,
    // and that can fail.
    if (voice.sound->stream)
        return access.system->RestartStream(voice, uint64_t(frame)) ? FMOD_OK : FMOD_ERR_FILE_COULDNOTSEEK;
    // Drops the fraction a conversion leaves, so 1 ms at 44100 Hz (44.1 frames) lands on frame 44.
    voice.position = std::floor(frame);
    return FMOD_OK;
}

FMOD_RESULT Channel::getPosition(unsigned int* position, FMOD_TIMEUNIT postype)
{
    if (!position)
        return FMOD_ERR_INVALID_PARAM;
    KORVU_CHANNEL_ACCESS(access);
    const SoundData& sound = *voice.sound;
    switch (postype)
    {
    // The rate check avoids a division by zero. Frame 22050 at 44100 Hz reads as 500 ms.
    case FMOD_TIMEUNIT_MS:
        *position = sound.frequency > 0 ? unsigned(voice.position * 1000.0 / sound.frequency) : 0;
        break;
    case FMOD_TIMEUNIT_PCM: *position = unsigned(voice.position); break;
    // Truncates to a whole frame before multiplying, so the offset falls on a frame boundary:
    // position 10.7 with 4-byte frames gives 40, not 42.
    case FMOD_TIMEUNIT_PCMBYTES: *position = unsigned(voice.position) * unsigned(sound.channels * sound.bits / 8); break;
    default: return FMOD_ERR_INVALID_PARAM;
    }
    return FMOD_OK;
}

FMOD_RESULT Channel::setChannelGroup(ChannelGroup* group)
{
    KORVU_CHANNEL_ACCESS(access);
    // Refuses a group that belongs to another system.
    if (group && group->state()->system != access.system)
        return FMOD_ERR_INVALID_PARAM;
    // A null group sends the voice back to the master group.
    voice.group = group ? group->state() : access.system->master;
    return FMOD_OK;
}

FMOD_RESULT Channel::getChannelGroup(ChannelGroup** group)
{
    if (!group)
        return FMOD_ERR_INVALID_PARAM;
    KORVU_CHANNEL_ACCESS(access);
    *group = voice.group ? voice.group->handle : nullptr;
    return FMOD_OK;
}

FMOD_RESULT Channel::setUserData(void* userdata)
{
    KORVU_CHANNEL_ACCESS(access);
    voice.userData = userdata;
    return FMOD_OK;
}

// Like isPlaying, clears the output before resolving, so a failed call leaves null and not a stale
// pointer.
FMOD_RESULT Channel::getUserData(void** userdata)
{
    if (!userdata)
        return FMOD_ERR_INVALID_PARAM;
    *userdata = nullptr;
    KORVU_CHANNEL_ACCESS(access);
    *userdata = voice.userData;
    return FMOD_OK;
}

FMOD_RESULT Channel::getCurrentSound(Sound** sound)
{
    if (!sound)
        return FMOD_ERR_INVALID_PARAM;
    KORVU_CHANNEL_ACCESS(access);
    *sound = voice.sound->handle;
    return FMOD_OK;
}

static bool Finite(const FMOD_VECTOR& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

FMOD_RESULT Channel::set3DAttributes(const FMOD_VECTOR* pos, const FMOD_VECTOR* vel)
{
    KORVU_CHANNEL_ACCESS(access);
    // Checks both vectors before storing either, so a bad velocity can't leave a half-applied
    // update. A null pointer means that attribute stays unchanged.
    if ((pos && !Finite(*pos)) || (vel && !Finite(*vel)))
        return FMOD_ERR_INVALID_PARAM;
    if (pos)
        voice.position3D = *pos;
    if (vel)
        voice.velocity3D = *vel;
    return FMOD_OK;
}

FMOD_RESULT Channel::get3DAttributes(FMOD_VECTOR* pos, FMOD_VECTOR* vel)
{
    KORVU_CHANNEL_ACCESS(access);
    if (pos)
        *pos = voice.position3D;
    if (vel)
        *vel = voice.velocity3D;
    return FMOD_OK;
}

FMOD_RESULT Channel::set3DMinMaxDistance(float mindistance, float maxdistance)
{
    KORVU_CHANNEL_ACCESS(access);
    // The comparisons are negated so that NaN fails them as well. An infinite maximum is accepted,
    // an infinite minimum is not.
    if (!(mindistance >= 0.0f) || !(maxdistance >= 0.0f) || !std::isfinite(mindistance))
        return FMOD_ERR_INVALID_PARAM;
    voice.minDistance = mindistance;
    // Keeps the maximum at or above the minimum: 10 and 5 are stored as 10 and 10.
    voice.maxDistance = std::max(mindistance, maxdistance);
    return FMOD_OK;
}

FMOD_RESULT Channel::get3DMinMaxDistance(float* mindistance, float* maxdistance)
{
    KORVU_CHANNEL_ACCESS(access);
    if (mindistance)
        *mindistance = voice.minDistance;
    if (maxdistance)
        *maxdistance = voice.maxDistance;
    return FMOD_OK;
}

FMOD_RESULT Channel::set3DConeSettings(float insideconeangle, float outsideconeangle, float outsidevolume)
{
    KORVU_CHANNEL_ACCESS(access);
    if (!std::isfinite(insideconeangle) || !std::isfinite(outsideconeangle) || !std::isfinite(outsidevolume))
        return FMOD_ERR_INVALID_PARAM;
    voice.coneInside = std::clamp(insideconeangle, 0.0f, 360.0f);
    // Uses the inside angle just stored as its lower bound, so the order of these lines matters:
    // 90 and 45 end up as 90 and 90.
    voice.coneOutside = std::clamp(outsideconeangle, voice.coneInside, 360.0f);
    voice.coneOutsideVolume = std::clamp(outsidevolume, 0.0f, 1.0f);
    return FMOD_OK;
}

FMOD_RESULT Channel::get3DConeSettings(float* insideconeangle, float* outsideconeangle, float* outsidevolume)
{
    KORVU_CHANNEL_ACCESS(access);
    if (insideconeangle)
        *insideconeangle = voice.coneInside;
    if (outsideconeangle)
        *outsideconeangle = voice.coneOutside;
    if (outsidevolume)
        *outsidevolume = voice.coneOutsideVolume;
    return FMOD_OK;
}

FMOD_RESULT Channel::set3DConeOrientation(FMOD_VECTOR* orientation)
{
    KORVU_CHANNEL_ACCESS(access);
    // Null is an error here, unlike in set3DAttributes, as there is nothing else to set.
    if (!orientation || !Finite(*orientation))
        return FMOD_ERR_INVALID_PARAM;
    voice.coneOrientation = *orientation;
    return FMOD_OK;
}

FMOD_RESULT Channel::set3DPanLevel(float level)
{
    KORVU_CHANNEL_ACCESS(access);
    if (!std::isfinite(level))
        return FMOD_ERR_INVALID_PARAM;
    voice.panLevel = std::clamp(level, 0.0f, 1.0f);
    return FMOD_OK;
}

FMOD_RESULT Channel::get3DPanLevel(float* level)
{
    if (!level)
        return FMOD_ERR_INVALID_PARAM;
    KORVU_CHANNEL_ACCESS(access);
    *level = voice.panLevel;
    return FMOD_OK;
}

FMOD_RESULT Channel::set3DSpread(float angle)
{
    KORVU_CHANNEL_ACCESS(access);
    if (!std::isfinite(angle))
        return FMOD_ERR_INVALID_PARAM;
    voice.spread = std::clamp(angle, 0.0f, 360.0f);
    return FMOD_OK;
}

FMOD_RESULT Channel::get3DSpread(float* angle)
{
    if (!angle)
        return FMOD_ERR_INVALID_PARAM;
    KORVU_CHANNEL_ACCESS(access);
    *angle = voice.spread;
    return FMOD_OK;
}

FMOD_RESULT Channel::set3DDopplerLevel(float level)
{
    KORVU_CHANNEL_ACCESS(access);
    if (!std::isfinite(level))
        return FMOD_ERR_INVALID_PARAM;
    // Finite levels are limited to 0 through 5, so 7 is stored as 5.
    voice.dopplerLevel = std::clamp(level, 0.0f, 5.0f);
    return FMOD_OK;
}

FMOD_RESULT Channel::get3DDopplerLevel(float* level)
{
    if (!level)
        return FMOD_ERR_INVALID_PARAM;
    KORVU_CHANNEL_ACCESS(access);
    *level = voice.dopplerLevel;
    return FMOD_OK;
}

FMOD_RESULT Channel::get3DAppliedGain(float* gain)
{
    if (!gain)
        return FMOD_ERR_INVALID_PARAM;
    KORVU_CHANNEL_ACCESS(access);
    *gain = voice.applied3DGain;
    return FMOD_OK;
}

// Copies the numvalues frames that lead up to the play position, oldest first, scaled by the
// voice's volume but not by pan or mute. At position 1000, 256 values cover frames 744 to 999.
// Frames that aren't available read as 0.
FMOD_RESULT Channel::getWaveData(float* wavearray, int numvalues, int channeloffset)
{
    if (!wavearray || numvalues <= 0 || numvalues > int(kTapFrames) || channeloffset < 0 ||
        channeloffset >= kOutputChannels)
        return FMOD_ERR_INVALID_PARAM;
    KORVU_CHANNEL_ACCESS(access);
    // A channel's own signal is its source data around its play position.
    const SoundData& sound = *voice.sound;
    // Offsets past the source's last channel reuse that channel, so a mono sound answers for every
    // output channel.
    const int sourceChannel = std::min(channeloffset, sound.channels - 1);
    if (sound.stream)
    {
        // A stream keeps only the frames its voice holds around the position.
        const StreamCursor& cursor = voice.cursor;
        // windowStart is the sound frame held at index 0 of the window, so it is subtracted to
        // index into it. With a start of 5000 and position 5100, 256 values begin at frame 4844,
        // and the first 156 are silent.
        const int64_t first = int64_t(cursor.windowStart);
        const int64_t held = int64_t(cursor.window.size() / size_t(sound.channels));
        const int64_t end = int64_t(cursor.position);
        for (int i = 0; i < numvalues; ++i)
        {
            const int64_t frame = end - numvalues + i;
            wavearray[i] = (frame >= first && frame < first + held)
                               ? cursor.window[size_t(frame - first) * size_t(sound.channels) + size_t(sourceChannel)] *
                                     voice.volume
                               : 0.0f;
        }
        return FMOD_OK;
    }
    // Signed, because near the start the range reaches below 0: at position 100, 256 values begin
    // at frame -156.
    const int64_t end = int64_t(voice.position);
    for (int i = 0; i < numvalues; ++i)
    {
        const int64_t frame = end - numvalues + i;
        wavearray[i] = (frame >= 0 && frame < int64_t(sound.frames))
                           ? sound.pcm[size_t(frame) * size_t(sound.channels) + size_t(sourceChannel)] * voice.volume
                           : 0.0f;
    }
    return FMOD_OK;
}

// Needs two samples per spectrum value, so 1024 values read 2048 samples. That doubled count must
// also pass getWaveData's limit of kTapFrames, or its error is returned. The handle is resolved
// inside getWaveData, and the transform then works on the local copy.
FMOD_RESULT Channel::getSpectrum(float* spectrumarray, int numvalues, int channeloffset,
                                 FMOD_DSP_FFT_WINDOW windowtype)
{
    // The last test admits powers of two only: 128 & 127 is 0, while 96 & 95 is 64 and is refused.
    if (!spectrumarray || numvalues < 64 || numvalues > 8192 || (numvalues & (numvalues - 1)) != 0)
        return FMOD_ERR_INVALID_PARAM;
    std::vector<float> samples(size_t(numvalues) * 2);
    if (FMOD_RESULT r = getWaveData(samples.data(), numvalues * 2, channeloffset); r != FMOD_OK)
        return r;
    FFTMagnitudes(samples.data(), numvalues * 2, windowtype, spectrumarray, numvalues);
    return FMOD_OK;
}
} // namespace FMOD
