#pragma once
// AudioClip: the audio asset. It holds encoded or raw audio data with its format, creates the
// audio engine's sound from it through the AudioManager and hands out paused channels to the
// sources that play it. Data the engine streams can play on one channel per sound, so a streamed
// clip keeps a pool of (sound, channel) pairs and makes a further sound for each further
// simultaneous channel. A movie's sound track reaches the clip through its stream buffer.

#include <cstdint>
#include <mutex>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "Platform/AudioEngine/AudioEngine.h"
#include "Runtime/BaseClasses/NamedObject.h"
#include "Runtime/Serialize/TransferFunctions/StreamedBinaryRead.h"

class WWW;
class AudioClip;

// A movie whose sound track a clip plays. The movie decoder implements it; the audio library knows
// movies only through it.
class MovieSoundTrack
{
public:
    virtual ~MovieSoundTrack() = default;
    // Sample rate and channel count of the movie's sound; 0 without sound.
    virtual int GetAudioRate() const = 0;
    virtual int GetAudioChannelCount() const = 0;
    // Seconds, negative when the movie does not say.
    virtual float GetMovieDuration() const = 0;
    // The source started the clip on this channel (its user data is the source).
    virtual void SetAudioChannel(FMOD::Channel* channel) = 0;
    // The clip is going away: the movie no longer feeds it.
    virtual void ForgetAudioClip(AudioClip* clip) = 0;
};

class AudioClip : public NamedObject
{
    REGISTER_DERIVED_CLASS(AudioClip, NamedObject)
    DECLARE_OBJECT_SERIALIZE()
public:
    enum LoadType
    {
        kDecompressOnLoad = 0,
        kCompressedInMemory = 1,
        kStreamFromDisc = 2,
    };
    enum State
    {
        kStateReady = 0,
        kStateNotReady = 3,
    };
    static constexpr int kSerializedVersion = 3;
    // The stream buffer holds at most this many bytes.
    static constexpr size_t kMaxStreamBufferBytes = 0xFFFF;

    AudioClip(MemoryLabel& label, CreationMode mode);
    ~AudioClip() override;

    void AfterLoad(int loadMode) override;
    void AfterReadOnLoadingThread() override;
    int GetMemorySize() const override;

    // (Re)creates the sound; false when no sound could be made.
    bool CreateFMODSound();
    // A paused channel for a source, or null.
    FMOD::Channel* CreateChannel();
    bool ReadyToPlay();
    bool InitFromData(const uint8_t* data, size_t size, bool is3D, bool useHardware, int loadType, bool streamed,
                      FMOD_SOUND_TYPE type, FMOD_SOUND_FORMAT format);
    // Plays a download: its type from the URL's extension (false, logged, when unknown). A true
    // stream plays while the download arrives; otherwise the clip waits for the whole download.
    bool InitStream(WWW* download, bool trueStream) { return InitStream(download, nullptr, trueStream); }
    // With a movie the clip plays the movie's sound track as it is decoded.
    bool InitStream(WWW* download, MovieSoundTrack* movie, bool trueStream);
    // Makes the clip carry the movie's sound track (raw 16-bit PCM at the movie's rate and channel
    // count, pushed with AppendStreamData); null detaches the movie.
    void InitFromMovie(MovieSoundTrack* movie);
    MovieSoundTrack* GetMovie() const { return m_Movie; }
    WWW* GetDownload() const { return m_Download; }
    bool IsTrueStream() const { return m_TrueStream; }
    bool IsStreamed() const { return m_Streamed; }

    // The engine's file callbacks over a download (the name it opens is the download itself).
    static FMOD_RESULT DownloadOpen(const char* name, int unicode, unsigned* fileSize, void** handle, void** userData);
    static FMOD_RESULT DownloadClose(void* handle, void* userData);
    static FMOD_RESULT DownloadRead(void* handle, void* buffer, unsigned count, unsigned* read, void* userData);
    static FMOD_RESULT DownloadSeek(void* handle, unsigned position, void* userData);
    // The size a download will have, estimated from the bytes so far and the progress.
    static unsigned EstimateDownloadSize(size_t bytesSoFar, float progress);
    void ReleaseSounds();
    // After the audio system was re-initialised: reads the data again when it was freed.
    void Reload();

    // The movie's PCM: appended by its decoder, read by the engine's streaming.
    bool AppendStreamData(const uint8_t* data, size_t count);
    bool ReadStreamData(uint8_t* destination, size_t count);
    void ClearStreamData();
    // The engine's PCM read callback of a movie's sound (the clip is the sound's user data): the
    // whole count from the stream buffer, or "not ready" and nothing taken.
    static FMOD_RESULT MoviePCMRead(FMOD::Sound* sound, void* data, unsigned int length);

    float GetLength() const;
    unsigned GetSampleCount() const;
    int GetChannelCount() const { return m_Channels; }
    int GetFrequency() const { return m_Frequency; }
    int GetBitsPerSample() const { return m_BitsPerSample; }
    FMOD_SOUND_TYPE GetType() const { return FMOD_SOUND_TYPE(m_Type); }
    FMOD_SOUND_FORMAT GetFormat() const { return FMOD_SOUND_FORMAT(m_Format); }
    int GetLoadType() const { return m_Stream; }
    bool Is3D() const { return m_3D; }
    void Set3D(bool is3D) { m_3D = is3D; }
    bool GetUseHardware() const { return m_UseHardware; }
    int GetState() const { return m_State; }
    const std::vector<uint8_t>& GetAudioData() const { return m_AudioData; }
    FMOD::Sound* GetSound() const { return m_Sound; }
    size_t GetSoundPoolSize() const { return m_SoundPool.size(); }

    // The mode bits and creation record the clip's sound is made with.
    FMOD_MODE GetCreateMode() const;
    FMOD_CREATESOUNDEXINFO FillCreateInfo() const;

    // Streaming needs the clip's data source: a resource file's stretch (set by the loader).
    void SetStreamedResource(const std::string& path, uint32_t offset, uint32_t size);

private:
    FMOD::Sound* MakeSound();
    bool InitDownloadStream(WWW* download, bool trueStream);
    template<class TransferFunction>
    void TransferOldVersion(TransferFunction& transfer);
    // Turns data of versions 1 and 2 into the current form; false (logged) for a format index
    // outside the old table, which leaves the clip without data.
    bool ConvertOldData(int32_t oldFormatIndex, int32_t frequency, bool swapBytes, bool decompressOnLoad);

    int32_t m_Frequency = 0;
    int32_t m_Type = 0;
    int32_t m_Format = 0;
    int32_t m_Channels = 0;
    bool m_3D = true;
    bool m_UseHardware = false;
    int32_t m_BitsPerSample = 0;
    std::vector<uint8_t> m_AudioData;
    std::vector<uint8_t> m_StreamBuffer;
    mutable std::mutex m_StreamLock;
    int32_t m_Stream = kDecompressOnLoad;
    uint32_t m_ResourceOffset = 0;
    uint32_t m_ResourceSize = 0;
    std::string m_ResourcePath;
    bool m_Streamed = false;
    FMOD::Sound* m_Sound = nullptr;
    int32_t m_State = kStateNotReady;
    std::vector<std::pair<FMOD::Sound*, FMOD::Channel*>> m_SoundPool;
    bool m_TrueStream = false;
    WWW* m_Download = nullptr; // retained while held
    MovieSoundTrack* m_Movie = nullptr;
};

// The engine's sound type for a file extension (compared exactly, lower case): 0 when unknown.
FMOD_SOUND_TYPE GetFMODSoundTypeFromExtension(const std::string& extension);
// Reverses the byte order of count elements of elementSize (2 or 4) bytes in place; any other
// size, or a count of 0 or less, leaves the data as it is.
void SwapSampleBytes(void* data, int elementSize, int32_t count);
// A 44-byte RIFF header for 16-bit PCM followed by the data.
std::vector<uint8_t> WrapPCMInWAV(const uint8_t* pcm, size_t size, int channels, int frequency);
// Whether the data opens with the first page of an Ogg Vorbis stream; the channel count is read
// from its identification header.
bool IsOggVorbisHeader(const uint8_t* data, size_t size, int* channels);

class SafeBinaryRead;

template<class TransferFunction>
void AudioClip::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.SetVersion(kSerializedVersion);
    transfer.Transfer(m_Format, "m_Format", TransferMetaFlags(0x10));
    if constexpr (std::is_same_v<TransferFunction, SafeBinaryRead>)
    {
        if (!transfer.IsCurrentVersion())
        {
            TransferOldVersion(transfer);
            return;
        }
    }
    transfer.Transfer(m_Type, "m_Type", TransferMetaFlags(0x10));
    transfer.Transfer(m_3D, "m_3D", TransferMetaFlags(0x10));
    transfer.Transfer(m_UseHardware, "m_UseHardware", TransferMetaFlags(0x10));
    transfer.Align();
    transfer.TransferWithTypeString(m_Stream, "m_Stream", "int", TransferMetaFlags(0x10));
    if constexpr (std::is_same_v<TransferFunction, DirectBinaryRead>)
    {
        // Data streamed from disc stays in the file's streaming image: the stream holds where.
        if (m_Stream == kStreamFromDisc && transfer.HasResourceImage(kStreamingResourceImage))
        {
            transfer.SetActiveResourceImage(kStreamingResourceImage);
            StreamedResource resource;
            if (transfer.MakeStreamedResource(resource))
            {
                SetStreamedResource(resource.path, resource.offset, resource.size);
                transfer.Align();
                return;
            }
        }
    }
    transfer.Transfer(m_AudioData, "m_AudioData");
    transfer.Align();
}

template<class TransferFunction>
void AudioClip::TransferOldVersion(TransferFunction& transfer)
{
    const int32_t oldFormatIndex = m_Format;
    int32_t frequency = 0;
    if (transfer.IsVersion(2))
        transfer.TransferWithTypeString(frequency, "m_Frequency", "int", TransferMetaFlags(0x10));
    else
        transfer.TransferWithTypeString(frequency, "m_Freq", "int", TransferMetaFlags(0x10));
    uint32_t size = 0;
    transfer.TransferWithTypeString(size, "m_Size", "unsigned int");
    transfer.TransferTypelessData(m_AudioData, "audio data");
    bool decompressOnLoad = false;
    transfer.Transfer(decompressOnLoad, "m_DecompressOnLoad");
    ConvertOldData(oldFormatIndex, frequency, transfer.ConvertEndianess(), decompressOnLoad);
}
