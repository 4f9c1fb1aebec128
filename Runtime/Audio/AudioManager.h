#pragma once
// AudioManager: the global manager of audio. It owns the audio engine's system with its output
// set-up (falling back to the no-sound output when the machine has no device), the master group
// and the group of sources that ignore the listener volume, the global volume and pause, the 3D
// settings, and the creation of sounds and channels for clips. It is loaded from the main data
// with the project's audio settings.

#include <cstdint>
#include <string>

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Utilities/IntrusiveList.h"

#include "Platform/AudioEngine/AudioEngine.h"

class AudioListener;
class AudioClip;
class WWW;
class AudioReverbZone;
class AudioSource;
class GameObject;

class AudioManager : public GlobalGameManager
{
    REGISTER_DERIVED_CLASS(AudioManager, GlobalGameManager)
    DECLARE_OBJECT_SERIALIZE()
public:
    AudioManager(MemoryLabel& label, CreationMode mode);
    ~AudioManager() override;

    void AfterLoad(int loadMode) override;

    // Creates (or re-initialises) the system, its callbacks and groups; false (logged) on failure.
    bool CreateFMODSystem();
    // Output, driver and speaker set-up and the engine's initialisation; false (logged) on failure.
    bool InitFMOD();
    // Tears everything down; the system handle is kept for the next CreateFMODSystem.
    void CloseFMOD();
    void Reinitialize();

    // Once a frame after the late update, and once per fixed step.
    void Update();
    void FixedUpdate();

    void SetPause(bool pause);
    bool GetPause() const { return m_IsPaused; }
    void SetListenerVolume(float volume);
    float GetListenerVolume() const { return m_ListenerVolume; }
    void SetSpeakerMode(int mode);
    int GetSpeakerMode() const { return m_DefaultSpeakerMode; }
    int GetActiveSpeakerMode() const { return m_ActiveSpeakerMode; }
    int GetDriverSpeakerMode() const { return m_DriverSpeakerMode; }
    unsigned GetDriverCaps() const { return m_DriverCaps; }
    // The software mixer's rate; 0 without a system.
    int GetOutputSampleRate() const;
    void UpdateListenerAttributes(const Vector3f& position, const Vector3f& velocity, const Vector3f& up,
                                  const Vector3f& forward);

    // Sounds and channels; null on failure with the engine's error kept below.
    FMOD::Sound* CreateFMODSound(const char* nameOrData, FMOD_MODE mode, FMOD_CREATESOUNDEXINFO* info);
    // A stream of a download read through the clip's download callbacks.
    FMOD::Sound* CreateFMODSoundFromWWW(WWW* download, bool is3D, FMOD_SOUND_TYPE type, FMOD_SOUND_FORMAT format,
                                        int frequency, int channels);
    // A stream that pulls a movie's decoded sound from the clip's stream buffer.
    FMOD::Sound* CreateFMODSoundFromMovie(AudioClip* clip, bool is3D);
    FMOD::Channel* PlaySound(FMOD::Sound* sound);

    // The master group's output and spectrum for scripts ("AudioListener" GetOutputData and
    // GetSpectrumData); the array is left as it is without a system.
    void GetOutputData(float* samples, int count, int channel);
    void GetSpectrumData(float* samples, int count, int channel, FMOD_DSP_FFT_WINDOW window);

    // The lists of playing (and own-paused) sources, sources paused by the global pause, sources
    // waiting for their start clock, and enabled listeners.
    void AddSource(AudioSource& source);
    void RemoveSource(AudioSource& source);
    void ScheduleSource(AudioSource& source, uint64_t delay);
    void AddReverbZone(AudioReverbZone& zone);
    void AddListener(AudioListener& listener);
    void RemoveListener(AudioListener& listener);
    // The most recently added listener, or null.
    AudioListener* GetCurrentListener();
    // 1 when the game object or an ancestor has a Rigidbody, else 2.
    static int GetAutomaticUpdateMode(GameObject* gameObject);
    // The engine's distance attenuation of a channel: its source's roll-off; 0 without a source.
    static float RolloffCallback(FMOD::Channel* channel, float distance);

    FMOD::System* GetFMODSystem() const { return m_System; }
    FMOD::ChannelGroup* GetChannelGroup_FX_IgnoreVolume() const { return m_ChannelGroup_FX_IgnoreVolume; }
    FMOD::ChannelGroup* GetMasterGroup() const { return m_ChannelGroup_FMODMaster; }
    float GetRolloffScale() const { return m_RolloffScale; }
    float GetDopplerFactor() const { return m_DopplerFactor; }
    float GetSpeedOfSound() const { return m_SpeedOfSound; }
    const std::string& GetLastErrorString() const { return m_LastErrorString; }
    FMOD_RESULT GetLastFMODErrorResult() const { return m_LastFMODErrorResult; }

    // Called by the engine from inside System::update.
    static FMOD_RESULT DeviceListChangedCallback(FMOD::System* system, FMOD_SYSTEM_CALLBACKTYPE type,
                                                 void* commandData1, void* commandData2);

private:
    // Logs "<text><engine's error text>" as an error and keeps the result; false.
    bool Fail(const char* text, FMOD_RESULT result, int line, uint32_t mode);

    float m_Volume = 1.0f;
    float m_ListenerVolume = 1.0f;
    float m_SpeedOfSound = 347.0f;
    float m_DopplerFactor = 1.0f;
    bool m_IsPaused = false;
    FMOD::System* m_System = nullptr;
    FMOD::ChannelGroup* m_ChannelGroup_FMODMaster = nullptr;
    FMOD::ChannelGroup* m_ChannelGroup_FX_IgnoreVolume = nullptr;
    int32_t m_DefaultSpeakerMode = 2;
    int32_t m_ActiveSpeakerMode = 2;
    uint32_t m_DriverCaps = 0;
    int32_t m_DriverSpeakerMode = 0;
    float m_RolloffScale = 1.0f;
    int32_t m_DSPBufferSize = 0;
    std::string m_LastErrorString;
    FMOD_RESULT m_LastFMODErrorResult = FMOD_OK;
    IntrusiveList<AudioSource> m_Sources;
    IntrusiveList<AudioSource> m_PausedSources;
    IntrusiveList<AudioSource> m_ScheduledSources;
    IntrusiveList<AudioListener> m_Listeners;
    IntrusiveList<AudioReverbZone> m_ReverbZones;
};

// The manager in its slot, or null.
AudioManager* GetAudioManagerPtr();
AudioManager& GetAudioManager();

// Makes the player loop's audio calls reach the manager in its slot (when there is one).
void InstallAudioService();
void RemoveAudioService();

template<class TransferFunction>
void AudioManager::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_Volume, "m_Volume", TransferMetaFlags(0x800));
    transfer.Transfer(m_SpeedOfSound, "m_SpeedOfSound");
    transfer.Transfer(m_DopplerFactor, "Doppler Factor");
    transfer.Transfer(m_DefaultSpeakerMode, "Default Speaker Mode");
    transfer.Transfer(m_RolloffScale, "Rolloff Scale");
    transfer.TransferWithTypeString(m_DSPBufferSize, "m_DSPBufferSize", "int");
}
