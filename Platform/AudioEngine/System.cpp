/*
 * Implements the engine's top-level object: its life from creation to release, its settings, and
 * the making and playing of sounds. Each System owns a SystemState and registers it in a global
 * table, through which ChannelAccess turns a channel handle back into a voice. Settings that shape
 * the mixer are accepted only before init, which builds the voices, the master group and the
 * output and then starts the threads; close undoes this in reverse and release also destroys the
 * remaining objects. Most calls hold the state's recursive lock, but decoding and the starting and
 * stopping of threads happen outside it.
 */
#include <algorithm>
#include <array>
#include <cstring>

#include "Platform/AudioEngine/AudioOutputs.h"
#include "Platform/AudioEngine/DSPEffects.h"
#include "Platform/AudioEngine/MixerState.h"
#include "Platform/AudioEngine/SoundDecoders.h"

namespace FMOD
{
namespace
{
// A channel handle has 8 bits for the slot, so this must not grow beyond 256.
constexpr int kMaxSystems = 256;
// Guards gRegistry only; each system's own state has its own lock.
std::mutex gRegistryLock;
std::array<SystemState*, kMaxSystems> gRegistry = {};
FMOD_OUTPUTTYPE gDefaultOutput = FMOD_OUTPUTTYPE_AUTODETECT;
// A channel handle has 12 bits for the voice index, which holds 0 to 4095.
constexpr int kMaxSystemChannels = 4095;
} // namespace

// Takes the first free slot, so slots are used again after UnregisterSystem. Gives -1 when the
// table is full.
int RegisterSystem(SystemState* system)
{
    std::lock_guard<std::mutex> guard(gRegistryLock);
    for (int i = 0; i < kMaxSystems; ++i)
        if (!gRegistry[i])
        {
            gRegistry[i] = system;
            return i;
        }
    return -1;
}

void UnregisterSystem(int slot)
{
    std::lock_guard<std::mutex> guard(gRegistryLock);
    // The range check also lets a system that never got a slot, and so holds -1, be destroyed
    // normally.
    if (slot >= 0 && slot < kMaxSystems)
        gRegistry[slot] = nullptr;
}

// Unpacks a handle, which is a packed number and not an address: the low 4 bits are the tag 8,
// then come 12 bits of voice index, 8 bits of registry slot and the generation above them.
// 0x05020038 is voice 3 of slot 2 in generation 5. On success the system's lock stays held in this
// object, so that the voice cannot change while the caller uses it.
FMOD_RESULT ChannelAccess::Resolve(const Channel* channel)
{
    const uintptr_t value = reinterpret_cast<uintptr_t>(channel);
    if (value == 0 || (value & 0xF) != 0x8)
        return FMOD_ERR_INVALID_HANDLE;
    // Masked to 0 to 255, so it always lies inside gRegistry.
    const int slot = int((value >> 16) & 0xFF);
    const uint32_t index = uint32_t((value >> 4) & 0xFFF);
    const uint32_t generation = uint32_t(value >> 24);
    {
        std::lock_guard<std::mutex> guard(gRegistryLock);
        system = gRegistry[slot];
    }
    if (!system)
        return FMOD_ERR_INVALID_HANDLE;
    lock = std::unique_lock<std::recursive_mutex>(system->lock);
    // The voice list is empty before init and after close, so handles are refused then.
    if (index >= system->voices.size())
        return FMOD_ERR_INVALID_HANDLE;
    Voice& candidate = system->voices[index];
    // The generation tells this use of the voice from earlier ones: a handle kept from a sound
    // that has since been replaced no longer matches.
    if (!candidate.active || candidate.generation != generation)
        return FMOD_ERR_INVALID_HANDLE;
    voice = &candidate;
    return FMOD_OK;
}

FMOD_RESULT Debug_SetLevel(FMOD_DEBUGLEVEL) { return FMOD_OK; }

// Read by the System constructor, so it affects only systems created afterwards.
void System_SetDefaultOutput(FMOD_OUTPUTTYPE output) { gDefaultOutput = output; }

FMOD_RESULT System_Create(System** system)
{
    if (!system)
        return FMOD_ERR_INVALID_PARAM;
    *system = nullptr;
    System* created = new System;
    // The constructor cannot return an error, so a full registry shows up here as a negative slot.
    if (created->state()->registrySlot < 0)
    {
        delete created;
        return FMOD_ERR_MEMORY;
    }
    *system = created;
    return FMOD_OK;
}

System::System() : m_State(new SystemState)
{
    m_State->handle = this;
    m_State->outputType = gDefaultOutput;
    m_State->registrySlot = RegisterSystem(m_State);
}

System::~System()
{
    UnregisterSystem(m_State->registrySlot);
    delete m_State;
}

// Closes first, so that no output or streaming thread is running while the objects are destroyed.
// The system deletes itself, so its pointer is invalid after this call.
FMOD_RESULT System::release()
{
    close();
    {
        std::lock_guard<std::recursive_mutex> guard(m_State->lock);
        // Walks a copy of each list, so that the loop stays valid when destroying an object
        // changes the list itself.
        for (DSPState* dsp : std::vector<DSPState*>(m_State->dsps))
            m_State->DestroyDSP(dsp);
        for (SoundData* sound : std::vector<SoundData*>(m_State->sounds))
            m_State->DestroySound(sound);
        for (Reverb* reverb : std::vector<Reverb*>(m_State->reverbs))
            m_State->DestroyReverb(reverb);
    }
    // The guard's scope has ended by now; the mutex lives in the state that this deletes, so it
    // must not be held here.
    delete this;
    return FMOD_OK;
}

FMOD_RESULT System::setOutput(FMOD_OUTPUTTYPE output)
{
    std::lock_guard<std::recursive_mutex> guard(m_State->lock);
    // The output is built in init from this value, so a later change would have no effect on it.
    if (m_State->initialized)
        return FMOD_ERR_INITIALIZED;
    if (output < FMOD_OUTPUTTYPE_AUTODETECT || output > FMOD_OUTPUTTYPE_BUFFER || output == FMOD_OUTPUTTYPE_UNKNOWN)
        return FMOD_ERR_INVALID_PARAM;
    m_State->outputType = output;
    return FMOD_OK;
}

FMOD_RESULT System::getOutput(FMOD_OUTPUTTYPE* output)
{
    if (!output)
        return FMOD_ERR_INVALID_PARAM;
    std::lock_guard<std::recursive_mutex> guard(m_State->lock);
    *output = m_State->outputType;
    return FMOD_OK;
}

FMOD_RESULT System::getNumDrivers(int* numdrivers)
{
    if (!numdrivers)
        return FMOD_ERR_INVALID_PARAM;
    std::lock_guard<std::recursive_mutex> guard(m_State->lock);
    switch (m_State->outputType)
    {
    // These two outputs use no audio device and report a single driver; the others ask SDL.
    case FMOD_OUTPUTTYPE_NOSOUND:
    case FMOD_OUTPUTTYPE_BUFFER: *numdrivers = 1; break;
    default: *numdrivers = CountSDLAudioDevices(); break;
    }
    return FMOD_OK;
}

FMOD_RESULT System::getDriver(int* driver)
{
    if (!driver)
        return FMOD_ERR_INVALID_PARAM;
    std::lock_guard<std::recursive_mutex> guard(m_State->lock);
    *driver = m_State->driver;
    return FMOD_OK;
}

FMOD_RESULT System::setDriver(int driver)
{
    std::lock_guard<std::recursive_mutex> guard(m_State->lock);
    if (driver < -1)
        return FMOD_ERR_INVALID_PARAM;
    // -1 stands for the default driver and is stored as 0.
    m_State->driver = driver < 0 ? 0 : driver;
    return FMOD_OK;
}

FMOD_RESULT System::getDriverCaps(int id, unsigned int* caps, int* minfrequency, int* maxfrequency,
                                  FMOD_SPEAKERMODE* controlpanelspeakermode)
{
    // Apart from this check the id plays no part: the answers are the same for each driver.
    if (id < 0)
        return FMOD_ERR_INVALID_PARAM;
    // Every output here mixes in software to a stereo pair.
    if (caps)
        *caps = 0;
    // The lowest and highest rates are the ones that setSoftwareFormat accepts.
    if (minfrequency)
        *minfrequency = 8000;
    if (maxfrequency)
        *maxfrequency = 192000;
    if (controlpanelspeakermode)
        *controlpanelspeakermode = FMOD_SPEAKERMODE_STEREO;
    return FMOD_OK;
}

FMOD_RESULT System::setSpeakerMode(FMOD_SPEAKERMODE mode)
{
    std::lock_guard<std::recursive_mutex> guard(m_State->lock);
    if (m_State->initialized)
        return FMOD_ERR_INITIALIZED;
    if (mode < FMOD_SPEAKERMODE_RAW || mode > FMOD_SPEAKERMODE_PROLOGIC)
        return FMOD_ERR_INVALID_PARAM;
    m_State->speakerMode = mode;
    return FMOD_OK;
}

FMOD_RESULT System::getSpeakerMode(FMOD_SPEAKERMODE* mode)
{
    if (!mode)
        return FMOD_ERR_INVALID_PARAM;
    std::lock_guard<std::recursive_mutex> guard(m_State->lock);
    *mode = m_State->speakerMode;
    return FMOD_OK;
}

FMOD_RESULT System::setSoftwareFormat(int samplerate)
{
    std::lock_guard<std::recursive_mutex> guard(m_State->lock);
    // init builds the environment reverb for this rate, so it cannot change while the system runs.
    if (m_State->initialized)
        return FMOD_ERR_INITIALIZED;
    if (samplerate < 8000 || samplerate > 192000)
        return FMOD_ERR_INVALID_PARAM;
    m_State->sampleRate = samplerate;
    return FMOD_OK;
}

// Only the sample rate is a setting; the other answers are fixed by the mixer. Callers may pass
// null for what they do not need.
FMOD_RESULT System::getSoftwareFormat(int* samplerate, FMOD_SOUND_FORMAT* format, int* numoutputchannels,
                                      int* maxinputchannels, int* resamplemethod, int* bits)
{
    std::lock_guard<std::recursive_mutex> guard(m_State->lock);
    if (samplerate)
        *samplerate = m_State->sampleRate;
    if (format)
        *format = FMOD_SOUND_FORMAT_PCMFLOAT;
    if (numoutputchannels)
        *numoutputchannels = kOutputChannels;
    if (maxinputchannels)
        *maxinputchannels = 8;
    if (resamplemethod)
        *resamplemethod = 2; // linear
    if (bits)
        *bits = 32;
    return FMOD_OK;
}

// Builds the mixer under the lock, then releases it before the threads start. A failing output
// start is undone through close, so init can be tried again.
FMOD_RESULT System::init(int maxchannels, unsigned int flags, void* extradriverdata)
{
    std::unique_lock<std::recursive_mutex> guard(m_State->lock);
    if (m_State->initialized)
        return FMOD_ERR_INITIALIZED;
    // Zero channels are allowed; playSound then finds no voice to use.
    if (maxchannels < 0 || maxchannels > kMaxSystemChannels)
        return FMOD_ERR_INVALID_PARAM;
    m_State->voices.assign(size_t(maxchannels), Voice{});
    // Each voice keeps its own position in the list, which playSound carries over whenever it
    // resets a voice.
    for (size_t i = 0; i < m_State->voices.size(); ++i)
        m_State->voices[i].index = uint32_t(i);
    m_State->clock.store(0);
    m_State->master = m_State->CreateGroup("ChannelGroup master");
    m_State->master->tap = std::make_unique<OutputTap>();
    m_State->environmentReverb = MakeDSPEffect(FMOD_DSP_TYPE_SFXREVERB, m_State->sampleRate);
    m_State->reverbSend.assign(kMixBlockFrames * kOutputChannels, 0.0f);
    switch (m_State->outputType)
    {
    case FMOD_OUTPUTTYPE_NOSOUND: m_State->output = MakeNoSoundOutput(*m_State); break;
    case FMOD_OUTPUTTYPE_BUFFER: m_State->output = MakeBufferOutput(*m_State); break;
    default:
        // Writes back the real choice, so after init getOutput names SDL where autodetection was
        // asked for.
        m_State->outputType = FMOD_OUTPUTTYPE_SDL;
        m_State->output = MakeSDLOutput(*m_State);
        break;
    }
    // Must be set before anything below can fail, because close returns at once for a system that
    // is not initialised.
    m_State->initialized = true;
    // The streaming and output threads enter this lock, so it is not held while they are started.
    guard.unlock();
    m_State->StartStreaming();
    const FMOD_RESULT started = m_State->output->Start();
    if (started != FMOD_OK)
    {
        close();
        return started;
    }
    return FMOD_OK;
}

FMOD_RESULT System::close()
{
    // Declared before the last guard, so the output is destroyed after the lock has been released.
    std::unique_ptr<AudioOutput> output;
    {
        std::lock_guard<std::recursive_mutex> guard(m_State->lock);
        // Closing twice, or without init, does nothing and succeeds, which lets release call close
        // in any state.
        if (!m_State->initialized)
            return FMOD_OK;
        // Taken out under the lock, so from here on readBufferOutput finds no output and refuses.
        output = std::move(m_State->output);
    }
    // The output's and the streaming thread enter the mixer's lock: stop them without holding it.
    if (output)
        output->Stop();
    m_State->StopStreaming();
    std::lock_guard<std::recursive_mutex> guard(m_State->lock);
    // Voices are stopped while their groups still exist, and the groups go afterwards. Sounds,
    // DSPs and reverbs are left for release.
    m_State->StopAllVoices();
    m_State->voices.clear();
    for (GroupState* group : std::vector<GroupState*>(m_State->groups))
        m_State->DestroyGroup(group);
    // getMasterChannelGroup and createChannelGroup take a null master as the sign of an
    // uninitialised system.
    m_State->master = nullptr;
    m_State->initialized = false;
    return FMOD_OK;
}

FMOD_RESULT System::update()
{
    // Advances nothing: the call only reports whether the system is initialised.
    std::lock_guard<std::recursive_mutex> guard(m_State->lock);
    if (!m_State->initialized)
        return FMOD_ERR_UNINITIALIZED;
    return FMOD_OK;
}

FMOD_RESULT System::setStreamBufferSize(unsigned int filebuffersize, FMOD_TIMEUNIT filebuffersizetype)
{
    if (filebuffersize == 0)
        return FMOD_ERR_INVALID_PARAM;
    std::lock_guard<std::recursive_mutex> guard(m_State->lock);
    m_State->streamBufferSize = filebuffersize;
    return FMOD_OK;
}

FMOD_RESULT System::setCallback(FMOD_SYSTEM_CALLBACK callback)
{
    std::lock_guard<std::recursive_mutex> guard(m_State->lock);
    m_State->callback = callback;
    return FMOD_OK;
}

FMOD_RESULT System::set3DRolloffCallback(FMOD_3D_ROLLOFFCALLBACK callback)
{
    std::lock_guard<std::recursive_mutex> guard(m_State->lock);
    m_State->rolloffCallback = callback;
    return FMOD_OK;
}

FMOD_RESULT System::set3DSettings(float dopplerscale, float distancefactor, float rolloffscale)
{
    // Written as negated comparisons so that NaN is refused too, as any comparison with it is
    // false. All three are checked before any is stored, so a refused call changes nothing.
    if (!(dopplerscale >= 0.0f) || !(distancefactor > 0.0f) || !(rolloffscale >= 0.0f))
        return FMOD_ERR_INVALID_PARAM;
    std::lock_guard<std::recursive_mutex> guard(m_State->lock);
    m_State->dopplerScale = dopplerscale;
    m_State->distanceFactor = distancefactor;
    m_State->rolloffScale = rolloffscale;
    return FMOD_OK;
}

FMOD_RESULT System::get3DSettings(float* dopplerscale, float* distancefactor, float* rolloffscale)
{
    std::lock_guard<std::recursive_mutex> guard(m_State->lock);
    if (dopplerscale)
        *dopplerscale = m_State->dopplerScale;
    if (distancefactor)
        *distancefactor = m_State->distanceFactor;
    if (rolloffscale)
        *rolloffscale = m_State->rolloffScale;
    return FMOD_OK;
}

FMOD_RESULT System::set3DListenerAttributes(int listener, const FMOD_VECTOR* pos, const FMOD_VECTOR* vel,
                                            const FMOD_VECTOR* forward, const FMOD_VECTOR* up)
{
    // There is a single listener, number 0.
    if (listener != 0)
        return FMOD_ERR_INVALID_PARAM;
    std::lock_guard<std::recursive_mutex> guard(m_State->lock);
    // A null pointer leaves that attribute as it is, so a caller can update the position alone.
    if (pos)
        m_State->listenerPosition = *pos;
    if (vel)
        m_State->listenerVelocity = *vel;
    if (forward)
        m_State->listenerForward = *forward;
    if (up)
        m_State->listenerUp = *up;
    return FMOD_OK;
}

FMOD_RESULT System::get3DListenerAttributes(int listener, FMOD_VECTOR* pos, FMOD_VECTOR* vel, FMOD_VECTOR* forward,
                                            FMOD_VECTOR* up)
{
    if (listener != 0)
        return FMOD_ERR_INVALID_PARAM;
    std::lock_guard<std::recursive_mutex> guard(m_State->lock);
    if (pos)
        *pos = m_State->listenerPosition;
    if (vel)
        *vel = m_State->listenerVelocity;
    if (forward)
        *forward = m_State->listenerForward;
    if (up)
        *up = m_State->listenerUp;
    return FMOD_OK;
}

FMOD_RESULT System::getMasterChannelGroup(ChannelGroup** group)
{
    if (!group)
        return FMOD_ERR_INVALID_PARAM;
    std::lock_guard<std::recursive_mutex> guard(m_State->lock);
    *group = nullptr;
    if (!m_State->master)
        return FMOD_ERR_UNINITIALIZED;
    *group = m_State->master->handle;
    return FMOD_OK;
}

FMOD_RESULT System::createChannelGroup(const char* name, ChannelGroup** group)
{
    if (!group)
        return FMOD_ERR_INVALID_PARAM;
    std::lock_guard<std::recursive_mutex> guard(m_State->lock);
    *group = nullptr;
    if (!m_State->master)
        return FMOD_ERR_UNINITIALIZED;
    GroupState* created = m_State->CreateGroup(name);
    // New groups start directly under the master group, so they need one to exist.
    m_State->AttachGroup(m_State->master, created);
    *group = created->handle;
    return FMOD_OK;
}

// Makes either a stream or a fully decoded sound. Both ways decode or open first, then take the
// lock and check that the system is initialised, so an error on the way leaves no sound behind and
// a null result.
FMOD_RESULT System::createSound(const char* name_or_data, FMOD_MODE mode, FMOD_CREATESOUNDEXINFO* exinfo,
                                Sound** sound)
{
    if (!sound)
        return FMOD_ERR_INVALID_PARAM;
    *sound = nullptr;
    // Decoding runs outside the mixer's lock: it may take long and call back into the caller.
    if (mode & FMOD_CREATESTREAM)
    {
        std::unique_ptr<StreamDecoder> decoder;
        const FMOD_RESULT result = OpenStreamDecoder(name_or_data, mode, exinfo, decoder);
        if (result != FMOD_OK)
            return result;
        // The reference stays good across the move below, which hands over the pointer and not the
        // decoder object itself.
        const StreamDecoder& format = *decoder; // owned by the stream below, alive while it is
        auto stream = std::make_shared<SoundStream>(std::move(decoder));
        std::unique_lock<std::recursive_mutex> guard(m_State->lock);
        // Returning here destroys the stream, and with it the decoder and its source.
        if (!m_State->initialized)
            return FMOD_ERR_UNINITIALIZED;
        SoundData* data = m_State->CreateSoundData();
        data->type = format.type;
        data->format = format.format;
        data->bits = format.bits;
        data->channels = format.channels;
        data->frequency = float(format.frequency);
        data->frames = format.frames;
        data->mode = mode;
        data->userData = exinfo ? exinfo->userdata : nullptr;
        data->stream = stream;
        // Has to come before Fill, because a user PCM decoder hands this sound to the caller's
        // read callback.
        stream->SetSound(data->handle);
        // Fill may run that callback and may decode for a while, so the system's lock is released
        // first.
        guard.unlock();
        // The first frames are decoded at once, as the stream opens, so that it starts on time
        // (without looping: whether a voice loops is known when it plays). No voice plays the
        // sound yet, so neither the mixer nor the streaming thread touches the stream meanwhile.
        {
            std::lock_guard<std::mutex> streamGuard(stream->lock);
            // For a full ring of 16384 frames this decodes at least 4096 ahead, about 93 ms at
            // 44100 Hz.
            stream->Fill(stream->Capacity() / 4, false);
        }
        *sound = data->handle;
        return FMOD_OK;
    }
    DecodedSound decoded;
    const FMOD_RESULT result = DecodeSound(name_or_data, mode, exinfo, decoded);
    if (result != FMOD_OK)
        return result;
    std::lock_guard<std::recursive_mutex> guard(m_State->lock);
    if (!m_State->initialized)
        return FMOD_ERR_UNINITIALIZED;
    SoundData* data = m_State->CreateSoundData();
    data->type = decoded.type;
    data->format = decoded.format;
    data->bits = decoded.bits;
    data->channels = decoded.channels;
    data->frequency = float(decoded.frequency);
    // Moved and not copied, as the decoded samples can be large.
    data->pcm = std::move(decoded.pcm);
    data->frames = decoded.frames;
    data->mode = mode;
    data->userData = exinfo ? exinfo->userdata : nullptr;
    *sound = data->handle;
    return FMOD_OK;
}

FMOD_RESULT System::createStream(const char* name_or_data, FMOD_MODE mode, FMOD_CREATESOUNDEXINFO* exinfo,
                                 Sound** sound)
{
    return createSound(name_or_data, mode | FMOD_CREATESTREAM, exinfo, sound);
}

// Picks a voice, stops what it was playing and sets it up afresh for the sound. A channelid of 0
// or more names the voice; a negative one lets the system choose.
FMOD_RESULT System::playSound(int channelid, Sound* sound, bool paused, Channel** channel)
{
    if (channel)
        *channel = nullptr;
    if (!sound)
        return FMOD_ERR_INVALID_PARAM;
    std::lock_guard<std::recursive_mutex> guard(m_State->lock);
    if (!m_State->initialized)
        return FMOD_ERR_UNINITIALIZED;
    SoundData* data = sound->data();
    // A sound belongs to the system that created it and cannot be played by another.
    if (data->system != m_State)
        return FMOD_ERR_INVALID_PARAM;
    // A stream plays on one channel at a time: playing it again takes it from the old one.
    if (data->mode & FMOD_CREATESTREAM)
        for (Voice& voice : m_State->voices)
            if (voice.active && voice.sound == data)
                m_State->StopVoice(voice);
    Voice* slot = nullptr;
    if (channelid >= 0)
    {
        if (size_t(channelid) >= m_State->voices.size())
            return FMOD_ERR_INVALID_PARAM;
        slot = &m_State->voices[size_t(channelid)];
    }
    else
    {
        // The first free voice wins, whatever its priority.
        for (Voice& voice : m_State->voices)
            if (!voice.active)
            {
                slot = &voice;
                break;
            }
        // All busy: take the least important voice (highest priority number) not above ours.
        if (!slot)
            for (Voice& voice : m_State->voices)
                if (voice.priority >= 128 && (!slot || voice.priority > slot->priority))
                    slot = &voice;
        // Reached when each voice is busy with a priority below 128, or when there are no voices.
        // With busy voices at 100, 200 and 150 the one at 200 would have been taken; among equals
        // the first is kept.
        if (!slot)
            return FMOD_ERR_CHANNEL_ALLOC;
    }
    m_State->StopVoice(*slot);
    // Read after StopVoice and put back after the reset below, since Resolve compares it with the
    // handle. Without this the reset would return the voice to its default generation.
    const uint32_t generation = slot->generation;
    const uint32_t index = slot->index;
    *slot = Voice{};
    slot->generation = generation;
    slot->index = index;
    slot->active = true;
    slot->sound = data;
    // Every sound starts in the master group.
    slot->group = m_State->master;
    slot->frequency = data->frequency;
    slot->mode = data->mode;
    slot->paused = paused;
    // A stream that played before starts over (when it can seek back).
    if (data->stream && data->streamStarted)
        m_State->RestartStream(*slot, 0);
    // The caller may pass null when it does not need to control the channel.
    if (channel)
        *channel = m_State->HandleOf(*slot);
    return FMOD_OK;
}

FMOD_RESULT System::createDSPByType(FMOD_DSP_TYPE type, DSP** dsp)
{
    if (!dsp)
        return FMOD_ERR_INVALID_PARAM;
    *dsp = nullptr;
    std::lock_guard<std::recursive_mutex> guard(m_State->lock);
    if (!m_State->initialized)
        return FMOD_ERR_UNINITIALIZED;
    DSPState* created = m_State->CreateDSPState(type);
    // No DSP state was made for this type, so the result stays null.
    if (!created)
        return FMOD_ERR_UNSUPPORTED;
    *dsp = created->handle;
    return FMOD_OK;
}

FMOD_RESULT System::createReverb(Reverb** reverb)
{
    if (!reverb)
        return FMOD_ERR_INVALID_PARAM;
    // Unlike createDSPByType this does not ask for an initialised system.
    std::lock_guard<std::recursive_mutex> guard(m_State->lock);
    *reverb = m_State->CreateReverbObject();
    return FMOD_OK;
}

FMOD_RESULT System::lockDSP()
{
    // The lock stays held when this returns, keeping the mixer out until unlockDSP. It must be
    // released by the same thread, once for each lockDSP; being recursive, it still lets that
    // thread make other calls in between.
    m_State->lock.lock();
    return FMOD_OK;
}

FMOD_RESULT System::unlockDSP()
{
    m_State->lock.unlock();
    return FMOD_OK;
}

FMOD_RESULT System::getDSPClock(unsigned int* hi, unsigned int* lo)
{
    // Read once without the lock, so both halves come from the same moment. A clock of 4294967301
    // gives hi 1 and lo 5.
    const uint64_t clock = m_State->clock.load();
    if (hi)
        *hi = unsigned(clock >> 32);
    if (lo)
        *lo = unsigned(clock & 0xFFFFFFFFu);
    return FMOD_OK;
}

FMOD_RESULT System::getChannelsPlaying(int* channels)
{
    if (!channels)
        return FMOD_ERR_INVALID_PARAM;
    std::lock_guard<std::recursive_mutex> guard(m_State->lock);
    *channels = int(std::count_if(m_State->voices.begin(), m_State->voices.end(), [](const Voice& v) { return v.active; }));
    return FMOD_OK;
}

// Lets the caller pull mixed frames itself, for outputs that no device drives.
FMOD_RESULT System::readBufferOutput(float* out, unsigned int frames)
{
    {
        std::lock_guard<std::recursive_mutex> guard(m_State->lock);
        if (!m_State->initialized)
            return FMOD_ERR_UNINITIALIZED;
        if (!m_State->output || !m_State->output->IsPulledByCaller())
            return FMOD_ERR_UNSUPPORTED;
    }
    // A null buffer is accepted only when no frames are asked for.
    if (!out && frames > 0)
        return FMOD_ERR_INVALID_PARAM;
    // Called after the check has released the lock.
    m_State->Mix(out, frames);
    return FMOD_OK;
}
} // namespace FMOD
