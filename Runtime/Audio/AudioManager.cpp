/*
 * Owns the engine system and drives sources, listeners and reverb zones through it. The installed
 * service forwards the frame, fixed-step and pause calls to the current manager, which walks its
 * intrusive lists. AfterLoad starts the engine and applies the project settings; a changed speaker
 * mode goes through Reinitialize, which closes the system and builds it up again. A started source
 * waits in the scheduled list until the next Update gives it a start time and moves it to the
 * active list. Engine failures are kept as the last error text and code.
 */
#include "Runtime/Audio/AudioManager.h"

#include <algorithm>

#include "Runtime/Audio/AudioClip.h"
#include "Runtime/Audio/AudioFilters.h"
#include "Runtime/Audio/AudioListener.h"
#include "Runtime/Audio/AudioReverbZone.h"
#include "Runtime/Audio/AudioSource.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Misc/EngineServices.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/Word.h"

IMPLEMENT_CLASS(AudioManager)
IMPLEMENT_OBJECT_SERIALIZE(AudioManager)

namespace
{
constexpr int kMaxChannels = 100;
constexpr unsigned kStreamBufferBytes = 64000;
constexpr int kSpeakerModeNeverLowered = 7;

// Looks the manager up on every call instead of holding a pointer, so calls made while no manager
// exists do nothing.
class AudioManagerService : public AudioService
{
public:
    void FixedUpdate() override
    {
        if (AudioManager* manager = GetAudioManagerPtr())
            manager->FixedUpdate();
    }
    void Update() override
    {
        if (AudioManager* manager = GetAudioManagerPtr())
            manager->Update();
    }
    void SetPause(bool pause) override
    {
        if (AudioManager* manager = GetAudioManagerPtr())
            manager->SetPause(pause);
    }
};

AudioManagerService gAudioService;
AudioService* gReplacedAudioService = nullptr;
}

// The type check guards the static_cast: an empty slot or one holding another kind of manager
// gives null.
AudioManager* GetAudioManagerPtr()
{
    GameManager* manager = GetManagerBySlot(kAudioManagerSlot);
    return manager != nullptr && manager->IsDerivedFrom(ClassID::AudioManager) ? static_cast<AudioManager*>(manager)
                                                                               : nullptr;
}

// Dereferences without a check, so callers must know that the manager exists.
AudioManager& GetAudioManager() { return *GetAudioManagerPtr(); }

// The early return matters: a second install would otherwise save this service as the replaced
// one, and RemoveAudioService would then put it back instead of the original.
void InstallAudioService()
{
    if (GetEngineServices().audio == &gAudioService)
        return;
    gReplacedAudioService = GetEngineServices().audio;
    EngineServices services = {};
    services.audio = &gAudioService;
    SetEngineServices(services);
}

// Acts only while this service is still the installed one, so a service installed later is left
// alone. The replaced service is put back if there was one; otherwise this one is removed by
// passing it to RemoveEngineServices.
void RemoveAudioService()
{
    if (GetEngineServices().audio != &gAudioService)
        return;
    EngineServices services = {};
    services.audio = gReplacedAudioService;
    if (services.audio != nullptr)
        SetEngineServices(services);
    else
    {
        services.audio = &gAudioService;
        RemoveEngineServices(services);
    }
    gReplacedAudioService = nullptr;
}

AudioManager::AudioManager(MemoryLabel& label, CreationMode mode) : GlobalGameManager(label, mode) {}

// CloseFMOD only closes the system, so that Reinitialize can reuse it; the system object itself is
// released here, after everything made from it.
AudioManager::~AudioManager()
{
    CloseFMOD();
    m_Sources.Clear();
    m_PausedSources.Clear();
    m_ScheduledSources.Clear();
    m_Listeners.Clear();
    m_ReverbZones.Clear();
    if (m_System != nullptr)
        m_System->release();
    m_System = nullptr;
    m_LastErrorString.clear();
}

// Returns false in every case, so that callers can record, log and leave with a single return
// statement.
bool AudioManager::Fail(const char* text, FMOD_RESULT result, int line, uint32_t mode)
{
    m_LastErrorString = FMOD_ErrorString(result);
    m_LastFMODErrorResult = result;
    DebugStringToFile(std::string(text) + FMOD_ErrorString(result), 0, __FILE__, line, mode);
    return false;
}

// Reuses an existing system, which is how Reinitialize restarts a closed one. The callbacks and
// channel groups are set up again on each start, because CloseFMOD has released the groups.
bool AudioManager::CreateFMODSystem()
{
    FMOD::Debug_SetLevel(FMOD_DEBUG_LEVEL_NONE);
    FMOD_RESULT result;
    if (m_System == nullptr)
    {
        result = FMOD::System_Create(&m_System);
        if (result != FMOD_OK)
        {
            m_System = nullptr;
            return Fail("FMOD failed to initialize ... ", result, __LINE__, kLogModeError);
        }
    }
    if (!InitFMOD())
        return false;
    result = m_System->setStreamBufferSize(kStreamBufferBytes, FMOD_TIMEUNIT_RAWBYTES);
    if (result != FMOD_OK)
        return Fail("FMOD failed to initialize ... ", result, __LINE__, kLogModeError);
    result = m_System->setCallback(&AudioManager::DeviceListChangedCallback);
    if (result != FMOD_OK)
        return Fail("FMOD failed to setup system callbacks ... ", result, __LINE__, kLogModeError);
    result = m_System->set3DRolloffCallback(&AudioManager::RolloffCallback);
    if (result != FMOD_OK)
        return Fail("FMOD failed to setup channel callbacks ... ", result, __LINE__, kLogModeError);
    result = m_System->getMasterChannelGroup(&m_ChannelGroup_FMODMaster);
    if (result != FMOD_OK)
        return Fail("FMOD failed to setup channel groups ... ", result, __LINE__, kLogModeError);
    result = m_System->createChannelGroup(nullptr, &m_ChannelGroup_FX_IgnoreVolume);
    if (result != FMOD_OK)
        return Fail("FMOD failed to setup channel groups ... ", result, __LINE__, kLogModeError);
    m_ChannelGroup_FX_IgnoreVolume->setVolume(1.0f);
    // Stores the requested mode, even if InitFMOD lowered it for the driver. AfterLoad and
    // SetSpeakerMode compare against this value, so a lowered mode does not cause a restart each
    // time.
    m_ActiveSpeakerMode = m_DefaultSpeakerMode;
    return true;
}

bool AudioManager::InitFMOD()
{
    int drivers = 0;
    FMOD_RESULT result = m_System->getNumDrivers(&drivers);
    // With no sound device the engine runs on the silent output, so the rest of the start can go
    // on. The output has to be chosen before init.
    if (result == FMOD_OK && drivers == 0)
    {
        result = m_System->setOutput(FMOD_OUTPUTTYPE_NOSOUND);
        if (result != FMOD_OK)
            return Fail("FMOD failed to initialize nosound device... ", result, __LINE__, kLogModeError);
    }
    int driver = 0;
    m_System->getDriver(&driver);
    FMOD_SPEAKERMODE driverMode = FMOD_SPEAKERMODE_RAW;
    result = m_System->getDriverCaps(driver, &m_DriverCaps, nullptr, nullptr, &driverMode);
    if (result != FMOD_OK)
        return Fail("FMOD failed to get driver capabilities ... ", result, __LINE__, kLogModeError);
    m_DriverSpeakerMode = driverMode;
    m_ActiveSpeakerMode = m_DefaultSpeakerMode;
    // The lower of the driver's and the requested mode wins: requested 5 on a driver reporting 2
    // gives 2, while requested 2 on a driver reporting 5 stays 2. A requested mode of 7 is passed
    // on as it is.
    if (m_DriverSpeakerMode < m_DefaultSpeakerMode && m_DefaultSpeakerMode != kSpeakerModeNeverLowered)
        m_ActiveSpeakerMode = m_DriverSpeakerMode;
    result = m_System->setSpeakerMode(FMOD_SPEAKERMODE(m_ActiveSpeakerMode));
    // The result of Fail is ignored on purpose of control flow: a refused speaker mode is logged
    // as a warning and init still runs.
    if (result != FMOD_OK)
        Fail("FMOD failed to set speaker mode ... ", result, __LINE__, kLogModeWarning);
    result = m_System->init(kMaxChannels, 0, nullptr);
    if (result != FMOD_OK)
        return Fail("FMOD failed to initialize ... ", result, __LINE__, kLogModeError);
    return true;
}

FMOD_RESULT AudioManager::DeviceListChangedCallback(FMOD::System* system, FMOD_SYSTEM_CALLBACKTYPE type,
                                                    void* commandData1, void* commandData2)
{
    if (type != FMOD_SYSTEM_CALLBACKTYPE_DEVICELISTCHANGED)
        return FMOD_OK;
    int drivers = 0;
    FMOD_RESULT result = system->getNumDrivers(&drivers);
    // With no device left there is nothing to switch to, so the current driver stays; otherwise
    // output moves to driver 0.
    if (result != FMOD_OK || drivers == 0)
        return result;
    result = system->setDriver(0);
    if (result != FMOD_OK)
        ErrorStringMsg("FMOD failed to initialize default device...(%s)", FMOD_ErrorString(result));
    return result;
}

void AudioManager::AfterLoad(int loadMode)
{
    Super::AfterLoad(loadMode);
    // The master group is tested as well as the system, because after CloseFMOD the system pointer
    // is still set while the group is null.
    if (m_System == nullptr || m_ChannelGroup_FMODMaster == nullptr)
    {
        CreateFMODSystem();
        m_IsPaused = false;
    }
    if (m_System == nullptr || m_ChannelGroup_FMODMaster == nullptr)
        return;
    if (m_ActiveSpeakerMode != m_DefaultSpeakerMode)
    {
        Reinitialize();
        if (m_System == nullptr || m_ChannelGroup_FMODMaster == nullptr)
            return;
    }
    // Loading resets the listener volume to the serialized one, dropping a value set through
    // SetListenerVolume.
    m_ListenerVolume = m_Volume;
    m_ChannelGroup_FMODMaster->setVolume(m_ListenerVolume);
    m_System->set3DSettings(m_DopplerFactor, 1.0f, m_RolloffScale);
}

// Releases what was made from the system before closing it: the sources' audio objects first, then
// effects, reverbs, channel groups and the clips' sounds. The searches cover all objects of a
// class, not just the manager's lists, so disabled components are reached too. m_System stays set
// for a restart.
void AudioManager::CloseFMOD()
{
    if (m_System == nullptr)
        return;
    std::vector<Object*> sources;
    Object::FindAllDerivedObjectPointers(ClassID::AudioSource, &sources);
    for (Object* source : sources)
        static_cast<AudioSource*>(source)->ReleaseAudioObjects();
    // Every filter's effect goes, also of filters that no source or listener carries: the
    // engine's objects do not outlive the system.
    std::vector<Object*> filters;
    Object::FindAllDerivedObjectPointers(ClassID::AudioFilter, &filters);
    for (Object* filter : filters)
        static_cast<AudioFilter*>(filter)->ReleaseDSP();
    std::vector<Object*> zones;
    Object::FindAllDerivedObjectPointers(ClassID::AudioReverbZone, &zones);
    for (Object* zone : zones)
        static_cast<AudioReverbZone*>(zone)->ReleaseReverb();
    if (m_ChannelGroup_FX_IgnoreVolume != nullptr)
        m_ChannelGroup_FX_IgnoreVolume->release();
    m_ChannelGroup_FX_IgnoreVolume = nullptr;
    if (m_ChannelGroup_FMODMaster != nullptr)
        m_ChannelGroup_FMODMaster->release();
    m_ChannelGroup_FMODMaster = nullptr;
    std::vector<Object*> clips;
    Object::FindAllDerivedObjectPointers(ClassID::AudioClip, &clips);
    for (Object* clip : clips)
        static_cast<AudioClip*>(clip)->ReleaseSounds();
    m_System->close();
}

// Clips, listener effects and zone reverbs need the new system, so they are rebuilt after
// CreateFMODSystem. Only listeners and zones in the manager's lists are handled.
void AudioManager::Reinitialize()
{
    CloseFMOD();
    CreateFMODSystem();
    std::vector<Object*> clips;
    Object::FindAllDerivedObjectPointers(ClassID::AudioClip, &clips);
    for (Object* clip : clips)
        static_cast<AudioClip*>(clip)->Reload();
    for (AudioListener* listener : m_Listeners)
        listener->ApplyFilters();
    for (AudioReverbZone* zone : m_ReverbZones)
        zone->CreateReverb();
}

// Calls f on every member of a list; the next node is taken before f runs, so f may unlink it.
template<class T, class F>
static void ForEachInList(IntrusiveList<T>& list, F f)
{
    for (auto it = list.begin(); it != list.end();)
    {
        T* member = *it;
        ++it;
        f(*member);
    }
}

void AudioManager::Update()
{
    if (m_System == nullptr)
        return;
    // Every start of this frame is set from one clock reading under the mixer's lock, so equal
    // delays start on the same sample.
    m_System->lockDSP();
    unsigned clockHigh = 0, clockLow = 0;
    m_System->getDSPClock(&clockHigh, &clockLow);
    // Joins the two 32-bit halves: high 1 and low 5 give 4294967301. The start time below is split
    // the same way for setDelay.
    const uint64_t clock = (uint64_t(clockHigh) << 32) | clockLow;
    ForEachInList(m_ScheduledSources, [&](AudioSource& source) {
        if (FMOD::Channel* channel = source.GetChannel())
        {
            // A delay counts in mixer samples from the shared clock reading. With zero delay no
            // start time is set, and the channel begins once it is unpaused.
            if (source.m_StartDelay != 0)
            {
                const uint64_t start = clock + source.m_StartDelay;
                channel->setDelay(FMOD_DELAYTYPE_DSPCLOCK_START, unsigned(start >> 32), unsigned(start));
            }
            // PlaySound hands out paused channels, so this is where a scheduled one starts to
            // sound, unless the source itself is paused.
            channel->setPaused(source.m_IsPausedBySource);
        }
        // Sources without a channel move to the active list too. This links m_Node, while the loop
        // walks the m_ScheduledNode links, which are cleared together afterwards.
        m_Sources.PushBack(source.m_Node);
    });
    m_System->unlockDSP();
    m_ScheduledSources.Clear();

    // Listeners go first, so sources work with this frame's listener position. The engine's own
    // update comes last and takes in everything set before it.
    ForEachInList(m_Listeners, [](AudioListener& listener) { listener.Update(); });
    ForEachInList(m_Sources, [](AudioSource& source) { source.Update(); });
    ForEachInList(m_ReverbZones, [](AudioReverbZone& zone) { zone.Update(); });
    m_System->update();
}

void AudioManager::FixedUpdate()
{
    if (m_System == nullptr)
        return;
    ForEachInList(m_Listeners, [](AudioListener& listener) { listener.FixedUpdate(); });
    ForEachInList(m_Sources, [](AudioSource& source) { source.FixedUpdate(); });
}

// Pausing parks the sources that are playing in m_PausedSources, and resuming plays exactly those;
// a source that was not playing stays where it was and is not started. Both lists use m_Node, so a
// source is in one or the other.
void AudioManager::SetPause(bool pause)
{
    m_IsPaused = pause;
    if (pause)
    {
        ForEachInList(m_Sources, [&](AudioSource& source) {
            if (source.IsPlaying())
            {
                source.Pause();
                m_PausedSources.PushBack(source.m_Node);
            }
        });
    }
    else
        ForEachInList(m_PausedSources, [](AudioSource& source) { source.Play(0); });
}

void AudioManager::AddSource(AudioSource& source) { m_Sources.PushBack(source.m_Node); }

// Both nodes are unlinked, since the source may be active, parked by a pause or still waiting for
// its start.
void AudioManager::RemoveSource(AudioSource& source)
{
    source.m_Node.RemoveFromList();
    source.m_ScheduledNode.RemoveFromList();
}

// Leaves the active list first, so the source gets no Update until its start has been set. The
// delay is relative; the clock is added in Update.
void AudioManager::ScheduleSource(AudioSource& source, uint64_t delay)
{
    source.m_Node.RemoveFromList();
    source.m_StartDelay = delay;
    m_ScheduledSources.PushBack(source.m_ScheduledNode);
}

void AudioManager::AddReverbZone(AudioReverbZone& zone) { m_ReverbZones.PushBack(zone.m_Node); }

void AudioManager::AddListener(AudioListener& listener) { m_Listeners.PushBack(listener.m_Node); }

void AudioManager::RemoveListener(AudioListener& listener) { listener.m_Node.RemoveFromList(); }

// New listeners are appended, so the last one is the latest added: after A and then B it is B, and
// once B is removed it is A again. An empty list gives null.
AudioListener* AudioManager::GetCurrentListener()
{
    AudioListener* last = nullptr;
    for (AudioListener* listener : m_Listeners)
        last = listener;
    return last;
}

// Searches the object and all its ancestors for a Rigidbody, since a child of a physics body moves
// in fixed steps as well. A null object gives the dynamic mode.
int AudioManager::GetAutomaticUpdateMode(GameObject* gameObject)
{
    for (Transform* transform = gameObject != nullptr ? gameObject->GetComponent<Transform>() : nullptr;
         transform != nullptr; transform = transform->GetParent())
    {
        GameObject* owner = transform->GetGameObjectPtr();
        if (owner != nullptr && owner->GetComponentOfClass(ClassID::Rigidbody) != nullptr)
            return AudioSource::kVelocityUpdateFixed;
    }
    return AudioSource::kVelocityUpdateDynamic;
}

// The engine calls this for sounds with custom rolloff and uses the result as the gain, so a
// channel without a source is silent.
float AudioManager::RolloffCallback(FMOD::Channel* channel, float distance)
{
    AudioSource* source = GetAudioSourceFromChannel(channel);
    AudioManager* manager = GetAudioManagerPtr();
    if (source == nullptr || manager == nullptr)
        return 0.0f;
    return source->GetRolloffGain(distance, manager->GetRolloffScale());
}

void AudioManager::SetListenerVolume(float volume)
{
    if (m_System == nullptr)
        return;
    m_ListenerVolume = volume;
    if (m_ChannelGroup_FMODMaster != nullptr)
        m_ChannelGroup_FMODMaster->setVolume(volume);
}

// The request is stored before the comparison because Reinitialize reads it from
// m_DefaultSpeakerMode.
void AudioManager::SetSpeakerMode(int mode)
{
    m_DefaultSpeakerMode = mode;
    if (m_DefaultSpeakerMode != m_ActiveSpeakerMode)
        Reinitialize();
}

int AudioManager::GetOutputSampleRate() const
{
    int rate = 0;
    if (m_System != nullptr)
        m_System->getSoftwareFormat(&rate, nullptr, nullptr, nullptr, nullptr, nullptr);
    return rate;
}

void AudioManager::UpdateListenerAttributes(const Vector3f& position, const Vector3f& velocity, const Vector3f& up,
                                            const Vector3f& forward)
{
    if (m_System == nullptr)
        return;
    const FMOD_VECTOR p = {position.x, position.y, position.z};
    const FMOD_VECTOR v = {velocity.x, velocity.y, velocity.z};
    const FMOD_VECTOR f = {forward.x, forward.y, forward.z};
    const FMOD_VECTOR u = {up.x, up.y, up.z};
    // The engine takes forward before up, the reverse of this method's parameter order.
    m_System->set3DListenerAttributes(0, &p, &v, &f, &u);
}

FMOD::Sound* AudioManager::CreateFMODSound(const char* nameOrData, FMOD_MODE mode, FMOD_CREATESOUNDEXINFO* info)
{
    if (m_System == nullptr)
        return nullptr;
    FMOD::Sound* sound = nullptr;
    const FMOD_RESULT result = m_System->createSound(nameOrData, mode, info, &sound);
    // A failure is recorded but not logged; callers see null and can read the last error.
    if (result != FMOD_OK)
    {
        m_LastErrorString = FMOD_ErrorString(result);
        m_LastFMODErrorResult = result;
        return nullptr;
    }
    // Looping is decided per channel.
    sound->setMode(FMOD_LOOP_OFF);
    return sound;
}

// The download pointer travels in place of a file name and also as user data, and the four
// callbacks supply the bytes. For raw data FMOD_OPENRAW makes the engine rely on the channels,
// frequency and format given here, as there is no header to read.
FMOD::Sound* AudioManager::CreateFMODSoundFromWWW(WWW* download, bool is3D, FMOD_SOUND_TYPE type,
                                                  FMOD_SOUND_FORMAT format, int frequency, int channels)
{
    FMOD_CREATESOUNDEXINFO info = {};
    info.cbsize = 124;
    info.numchannels = channels;
    info.defaultfrequency = frequency;
    info.format = format;
    info.decodebuffersize = 0x4000;
    info.suggestedsoundtype = type;
    info.userdata = download;
    info.useropen = AudioClip::DownloadOpen;
    info.userclose = AudioClip::DownloadClose;
    info.userread = AudioClip::DownloadRead;
    info.userseek = AudioClip::DownloadSeek;
    FMOD_MODE mode = FMOD_LOOP_NORMAL | FMOD_SOFTWARE | FMOD_CREATESTREAM | FMOD_3D_CUSTOMROLLOFF;
    mode |= is3D ? FMOD_3D : FMOD_2D;
    mode |= type == FMOD_SOUND_TYPE_MPEG ? FMOD_MPEGSEARCH : FMOD_IGNORETAGS;
    if (type == FMOD_SOUND_TYPE_RAW)
        mode |= FMOD_OPENRAW;
    return CreateFMODSound(reinterpret_cast<const char*>(download), mode, &info);
}

FMOD::Sound* AudioManager::CreateFMODSoundFromMovie(AudioClip* clip, bool is3D)
{
    MovieSoundTrack* movie = clip->GetMovie();
    FMOD_CREATESOUNDEXINFO info = {};
    info.cbsize = 124;
    const float duration = movie != nullptr ? movie->GetMovieDuration() : -1.0f;
    // A missing movie or a negative duration gives the largest length, since the real one is
    // unknown.
    if (duration < 0.0f)
        info.length = 0xFFFFFFFFu;
    else
    {
        // The product in double precision, truncated to 64 bits of which the low 32 are kept.
        const double bytes = 2.0 * double(clip->GetFrequency()) * double(duration) * double(clip->GetChannelCount()) *
                             double(clip->GetBitsPerSample() / 8);
        // The bound keeps the conversion within 64 bits, outside of which it is undefined. For
        // 44100 Hz, 10 seconds, 2 channels and 16 bits the length is 3528000.
        info.length = bytes < 1.8e19 ? unsigned(uint64_t(bytes)) : 0xFFFFFFFFu;
    }
    info.decodebuffersize = 4096;
    info.format = FMOD_SOUND_FORMAT_PCM16;
    info.defaultfrequency = clip->GetFrequency();
    info.numchannels = clip->GetChannelCount();
    info.pcmreadcallback = AudioClip::MoviePCMRead;
    info.userdata = clip;
    FMOD_MODE mode =
        FMOD_LOOP_NORMAL | FMOD_SOFTWARE | FMOD_CREATESTREAM | FMOD_OPENUSER | FMOD_IGNORETAGS | FMOD_3D_CUSTOMROLLOFF;
    mode |= is3D ? FMOD_3D : FMOD_2D;
    return CreateFMODSound(nullptr, mode, &info);
}

FMOD::Channel* AudioManager::PlaySound(FMOD::Sound* sound)
{
    if (m_System == nullptr || sound == nullptr)
        return nullptr;
    FMOD::Channel* channel = nullptr;
    // The third argument starts the channel paused, so volume, position and delay can be set
    // before anything is heard.
    const FMOD_RESULT result = m_System->playSound(FMOD_CHANNEL_FREE, sound, true, &channel);
    if (result != FMOD_OK)
    {
        m_LastErrorString = FMOD_ErrorString(result);
        m_LastFMODErrorResult = result;
        return nullptr;
    }
    return channel;
}

// Without a master group the buffer is left untouched, so callers should not expect it to be
// zeroed.
void AudioManager::GetOutputData(float* samples, int count, int channel)
{
    if (m_ChannelGroup_FMODMaster != nullptr && samples != nullptr)
        m_ChannelGroup_FMODMaster->getWaveData(samples, count, channel);
}

void AudioManager::GetSpectrumData(float* samples, int count, int channel, FMOD_DSP_FFT_WINDOW window)
{
    if (m_ChannelGroup_FMODMaster != nullptr && samples != nullptr)
        m_ChannelGroup_FMODMaster->getSpectrum(samples, count, channel, window);
}
