// Channel groups, sounds, effects and reverbs: objects owned by whoever created them.

#include <cmath>
#include <cstring>

#include "Platform/AudioEngine/DSPEffects.h"
#include "Platform/AudioEngine/MixerState.h"

namespace FMOD
{
namespace
{
// The returned lock moves out to the caller, which holds the system's mutex until its own guard
// leaves scope. The mutex is recursive, so a thread that already holds it can call these methods
// again without deadlocking itself.
std::unique_lock<std::recursive_mutex> Lock(SystemState* system)
{
    return std::unique_lock<std::recursive_mutex>(system->lock);
}
} // namespace

// Destroys the group through its system, except for the master group, where the call succeeds and
// changes nothing.
FMOD_RESULT ChannelGroup::release()
{
    // The system pointer is copied out first, so nothing after DestroyGroup has to read m_State,
    // and the guard unlocks a mutex that belongs to the system rather than to the group.
    SystemState* system = m_State->system;
    auto guard = Lock(system);
    // The master group lives as long as the system's mixer.
    if (m_State == system->master)
        return FMOD_OK;
    system->DestroyGroup(m_State);
    return FMOD_OK;
}

FMOD_RESULT ChannelGroup::setVolume(float volume)
{
    auto guard = Lock(m_State->system);
    // Negative volumes become 0, and so do NaN and both infinities. There is no upper limit: -0.5
    // is stored as 0, while 1.5 stays 1.5 and amplifies.
    m_State->volume = std::isfinite(volume) ? std::max(0.0f, volume) : 0.0f;
    return FMOD_OK;
}

FMOD_RESULT ChannelGroup::getVolume(float* volume)
{
    if (!volume)
        return FMOD_ERR_INVALID_PARAM;
    auto guard = Lock(m_State->system);
    *volume = m_State->volume;
    return FMOD_OK;
}

FMOD_RESULT ChannelGroup::setPaused(bool paused)
{
    auto guard = Lock(m_State->system);
    m_State->paused = paused;
    return FMOD_OK;
}

FMOD_RESULT ChannelGroup::getPaused(bool* paused)
{
    if (!paused)
        return FMOD_ERR_INVALID_PARAM;
    auto guard = Lock(m_State->system);
    *paused = m_State->paused;
    return FMOD_OK;
}

FMOD_RESULT ChannelGroup::setMute(bool mute)
{
    auto guard = Lock(m_State->system);
    m_State->mute = mute;
    return FMOD_OK;
}

FMOD_RESULT ChannelGroup::getMute(bool* mute)
{
    if (!mute)
        return FMOD_ERR_INVALID_PARAM;
    auto guard = Lock(m_State->system);
    *mute = m_State->mute;
    return FMOD_OK;
}

FMOD_RESULT ChannelGroup::addGroup(ChannelGroup* group)
{
    // Both groups must belong to the same system, because the single lock taken below then covers
    // both of them.
    if (!group || group == this || group->m_State->system != m_State->system)
        return FMOD_ERR_INVALID_PARAM;
    auto guard = Lock(m_State->system);
    // The tree stays a tree: a group never goes under itself or one of its descendants.
    for (GroupState* g = m_State; g; g = g->parent)
        if (g == group->m_State)
            return FMOD_ERR_INVALID_PARAM;
    m_State->system->AttachGroup(m_State, group->m_State);
    return FMOD_OK;
}

// Hands back the parent's public handle rather than its internal state, or null with FMOD_OK when
// the group has no parent.
FMOD_RESULT ChannelGroup::getParentGroup(ChannelGroup** group)
{
    if (!group)
        return FMOD_ERR_INVALID_PARAM;
    auto guard = Lock(m_State->system);
    *group = m_State->parent ? m_State->parent->handle : nullptr;
    return FMOD_OK;
}

FMOD_RESULT ChannelGroup::addDSP(DSP* dsp, DSPConnection** connection)
{
    // The connection is cleared before the checks, so the caller gets null on failure as well as
    // on success; no connection object is handed out here.
    if (connection)
        *connection = nullptr;
    if (!dsp || dsp->state()->system != m_State->system)
        return FMOD_ERR_INVALID_PARAM;
    auto guard = Lock(m_State->system);
    DSPState* state = dsp->state();
    // Detaching comes before the insert so that an effect moved from another group, or added again
    // to this one, is not listed twice.
    m_State->system->DetachDSP(state);
    // The newest effect processes first, right after the group's own mix.
    m_State->dsps.insert(m_State->dsps.begin(), state);
    // The back pointer has to agree with the list just changed; set both together.
    state->group = m_State;
    return FMOD_OK;
}

// Counts the active voices assigned directly to this group by scanning all of the system's voices.
// Voices in child groups are not included.
FMOD_RESULT ChannelGroup::getNumChannels(int* numchannels)
{
    if (!numchannels)
        return FMOD_ERR_INVALID_PARAM;
    auto guard = Lock(m_State->system);
    int count = 0;
    for (const Voice& voice : m_State->system->voices)
        if (voice.active && voice.group == m_State)
            ++count;
    *numchannels = count;
    return FMOD_OK;
}

FMOD_RESULT ChannelGroup::getName(char* name, int namelen)
{
    if (!name || namelen <= 0)
        return FMOD_ERR_INVALID_PARAM;
    auto guard = Lock(m_State->system);
    // At most namelen - 1 characters are copied, and strncpy adds no terminator when the name
    // fills that space, so the last byte is set by hand. With namelen 4, the name "music" comes
    // back as "mus".
    std::strncpy(name, m_State->name.c_str(), size_t(namelen) - 1);
    name[namelen - 1] = '\0';
    return FMOD_OK;
}

FMOD_RESULT ChannelGroup::getWaveData(float* wavearray, int numvalues, int channeloffset)
{
    // The request may not exceed the kTapFrames frames a tap can supply, and channeloffset must
    // name one of the output channels, counted from 0.
    if (!wavearray || numvalues <= 0 || numvalues > int(kTapFrames) || channeloffset < 0 ||
        channeloffset >= kOutputChannels)
        return FMOD_ERR_INVALID_PARAM;
    auto guard = Lock(m_State->system);
    // A group starts recording its output when it is first asked for it.
    if (!m_State->tap)
        m_State->tap = std::make_unique<OutputTap>();
    // The first call has only just created the tap, so it cannot return output mixed before that
    // call.
    m_State->tap->Read(wavearray, numvalues, channeloffset);
    return FMOD_OK;
}

FMOD_RESULT ChannelGroup::getSpectrum(float* spectrumarray, int numvalues, int channeloffset,
                                      FMOD_DSP_FFT_WINDOW windowtype)
{
    // The bin count must be a power of two from 64 to 8192. The mask test clears the lowest set
    // bit: 1024 & 1023 is 0 and passes, while 96 & 95 is 64 and is refused.
    if (!spectrumarray || numvalues < 64 || numvalues > 8192 || (numvalues & (numvalues - 1)) != 0)
        return FMOD_ERR_INVALID_PARAM;
    // The transform takes twice as many samples as it yields bins, so 1024 bins need 2048 samples.
    std::vector<float> samples(size_t(numvalues) * 2);
    // getWaveData takes the lock itself and also checks channeloffset and the sample count against
    // kTapFrames. The transform then works on a private copy with the lock released, so it does
    // not hold up other users of the system.
    if (FMOD_RESULT r = getWaveData(samples.data(), numvalues * 2, channeloffset); r != FMOD_OK)
        return r;
    FFTMagnitudes(samples.data(), numvalues * 2, windowtype, spectrumarray, numvalues);
    return FMOD_OK;
}

FMOD_RESULT Sound::release()
{
    // As in ChannelGroup::release, the system is fetched before the sound's data is destroyed.
    SystemState* system = m_Data->system;
    auto guard = Lock(system);
    system->DestroySound(m_Data);
    return FMOD_OK;
}

// Each output is optional; a null pointer just skips that value.
FMOD_RESULT Sound::getFormat(FMOD_SOUND_TYPE* type, FMOD_SOUND_FORMAT* format, int* channels, int* bits)
{
    auto guard = Lock(m_Data->system);
    if (type)
        *type = m_Data->type;
    if (format)
        *format = m_Data->format;
    if (channels)
        *channels = m_Data->channels;
    if (bits)
        *bits = m_Data->bits;
    return FMOD_OK;
}

// Only the frequency comes from the sound. Volume 1, centred pan and priority 128 are fixed
// values.
FMOD_RESULT Sound::getDefaults(float* frequency, float* volume, float* pan, int* priority)
{
    auto guard = Lock(m_Data->system);
    if (frequency)
        *frequency = m_Data->frequency;
    if (volume)
        *volume = 1.0f;
    if (pan)
        *pan = 0.0f;
    if (priority)
        *priority = 128;
    return FMOD_OK;
}

// Converts the length in frames to the requested unit; units other than milliseconds, PCM frames
// and PCM bytes are refused.
FMOD_RESULT Sound::getLength(unsigned int* length, FMOD_TIMEUNIT lengthtype)
{
    if (!length)
        return FMOD_ERR_INVALID_PARAM;
    auto guard = Lock(m_Data->system);
    if (m_Data->frames == kUnknownStreamLength)
    {
        // A stream that cannot seek does not know where it ends.
        if (lengthtype != FMOD_TIMEUNIT_MS && lengthtype != FMOD_TIMEUNIT_PCM && lengthtype != FMOD_TIMEUNIT_PCMBYTES)
            return FMOD_ERR_INVALID_PARAM;
        *length = kUnknownStreamLength;
        return FMOD_OK;
    }
    // Milliseconds are computed in double, so the product cannot overflow, and are then truncated:
    // 22050 frames at 44100 Hz give 500. Bytes follow the reported format, not the decoded floats:
    // 1000 frames of 16-bit stereo take 4 bytes each, 4000 in all.
    switch (lengthtype)
    {
    case FMOD_TIMEUNIT_MS:
        *length = m_Data->frequency > 0 ? unsigned(double(m_Data->frames) * 1000.0 / m_Data->frequency) : 0;
        break;
    case FMOD_TIMEUNIT_PCM: *length = m_Data->frames; break;
    case FMOD_TIMEUNIT_PCMBYTES: *length = m_Data->frames * unsigned(m_Data->channels * m_Data->bits / 8); break;
    default: return FMOD_ERR_INVALID_PARAM;
    }
    return FMOD_OK;
}

// Changes only the loop bits and the 2D/3D bits, each as a group. A group absent from mode keeps
// its old setting, so passing FMOD_LOOP_NORMAL alone replaces the loop mode and leaves 2D or 3D as
// it was. Other bits are ignored without an error.
FMOD_RESULT Sound::setMode(FMOD_MODE mode)
{
    auto guard = Lock(m_Data->system);
    const FMOD_MODE loopBits = FMOD_LOOP_OFF | FMOD_LOOP_NORMAL | FMOD_LOOP_BIDI;
    if (mode & loopBits)
        m_Data->mode = (m_Data->mode & ~loopBits) | (mode & loopBits);
    if (mode & (FMOD_2D | FMOD_3D))
        m_Data->mode = (m_Data->mode & ~FMOD_MODE(FMOD_2D | FMOD_3D)) | (mode & (FMOD_2D | FMOD_3D));
    return FMOD_OK;
}

FMOD_RESULT Sound::getMode(FMOD_MODE* mode)
{
    if (!mode)
        return FMOD_ERR_INVALID_PARAM;
    auto guard = Lock(m_Data->system);
    *mode = m_Data->mode;
    return FMOD_OK;
}

// Takes no system lock, unlike the getters above: the load here and the store in setUserData pass
// the pointer between threads on their own.
FMOD_RESULT Sound::getUserData(void** userdata)
{
    if (!userdata)
        return FMOD_ERR_INVALID_PARAM;
    *userdata = m_Data->userData.load();
    return FMOD_OK;
}

FMOD_RESULT Sound::setUserData(void* userdata)
{
    m_Data->userData.store(userdata);
    return FMOD_OK;
}

FMOD_RESULT DSP::release()
{
    SystemState* system = m_State->system;
    auto guard = Lock(system);
    system->DestroyDSP(m_State);
    return FMOD_OK;
}

// Takes the effect out of its group without destroying it, so it can be passed to addDSP again;
// release is what ends its life.
FMOD_RESULT DSP::remove()
{
    auto guard = Lock(m_State->system);
    m_State->system->DetachDSP(m_State);
    return FMOD_OK;
}

FMOD_RESULT DSP::setParameter(int index, float value)
{
    auto guard = Lock(m_State->system);
    // The effect itself decides which indices and values it accepts; its refusal is reported as an
    // invalid parameter.
    return m_State->effect->SetParameter(index, value) ? FMOD_OK : FMOD_ERR_INVALID_PARAM;
}

FMOD_RESULT DSP::getParameter(int index, float* value)
{
    auto guard = Lock(m_State->system);
    return m_State->effect->GetParameter(index, value) ? FMOD_OK : FMOD_ERR_INVALID_PARAM;
}

FMOD_RESULT DSP::setBypass(bool bypass)
{
    auto guard = Lock(m_State->system);
    m_State->bypass = bypass;
    return FMOD_OK;
}

FMOD_RESULT DSP::getBypass(bool* bypass)
{
    if (!bypass)
        return FMOD_ERR_INVALID_PARAM;
    auto guard = Lock(m_State->system);
    *bypass = m_State->bypass;
    return FMOD_OK;
}

// Reads the type without the lock, which relies on it staying fixed while the effect exists.
FMOD_RESULT DSP::getType(FMOD_DSP_TYPE* type)
{
    if (!type)
        return FMOD_ERR_INVALID_PARAM;
    *type = m_State->type;
    return FMOD_OK;
}

FMOD_RESULT Reverb::release()
{
    // The system is copied to a local because DestroyReverb is given this object, and no member
    // should be read after that.
    SystemState* system = m_System;
    auto guard = Lock(system);
    system->DestroyReverb(this);
    return FMOD_OK;
}

// A null position keeps the previous one, but both distances are replaced on each call.
FMOD_RESULT Reverb::set3DAttributes(const FMOD_VECTOR* position, float mindistance, float maxdistance)
{
    auto guard = Lock(m_System);
    if (position)
        m_Position = *position;
    m_MinDistance = mindistance;
    m_MaxDistance = maxdistance;
    return FMOD_OK;
}

FMOD_RESULT Reverb::get3DAttributes(FMOD_VECTOR* position, float* mindistance, float* maxdistance)
{
    auto guard = Lock(m_System);
    if (position)
        *position = m_Position;
    if (mindistance)
        *mindistance = m_MinDistance;
    if (maxdistance)
        *maxdistance = m_MaxDistance;
    return FMOD_OK;
}

FMOD_RESULT Reverb::setProperties(const FMOD_REVERB_PROPERTIES* properties)
{
    if (!properties)
        return FMOD_ERR_INVALID_PARAM;
    auto guard = Lock(m_System);
    // The whole structure is copied, so the caller's may go away after the call.
    m_Properties = *properties;
    return FMOD_OK;
}

FMOD_RESULT Reverb::getProperties(FMOD_REVERB_PROPERTIES* properties)
{
    if (!properties)
        return FMOD_ERR_INVALID_PARAM;
    auto guard = Lock(m_System);
    *properties = m_Properties;
    return FMOD_OK;
}

FMOD_RESULT Reverb::setActive(bool active)
{
    auto guard = Lock(m_System);
    m_Active = active;
    return FMOD_OK;
}

FMOD_RESULT Reverb::getActive(bool* active)
{
    if (!active)
        return FMOD_ERR_INVALID_PARAM;
    auto guard = Lock(m_System);
    *active = m_Active;
    return FMOD_OK;
}
} // namespace FMOD
