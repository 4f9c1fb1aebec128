/*
 * Turns an audio asset's data into engine sounds and hands out channels that play them. A sound is
 * made from one of four sources, tried in this order: a movie, a download, a stretch of a resource
 * file, or the bytes in m_AudioData. Type, format, mode flags and source pointers must be set
 * before a sound is created, because the mode and creation record are derived from them. Streamed
 * clips may keep a pool of sounds with their channels, while other clips share the single m_Sound.
 * Downloads are read by the engine through the static file callbacks, and movie PCM passes through
 * a mutex-guarded buffer. Data of older asset versions is first converted to the current form.
 */
#include "Runtime/Audio/AudioClip.h"

#include <algorithm>
#include <cstring>

#include "Runtime/Audio/AudioManager.h"
#include "Runtime/Misc/WWW.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/PathNameUtility.h"
#include "Runtime/Utilities/Word.h"

IMPLEMENT_CLASS(AudioClip)
IMPLEMENT_OBJECT_SERIALIZE(AudioClip)

namespace
{
// GetCreateMode starts from these flags and adds the 2D or 3D flag and the way the data is opened.
constexpr FMOD_MODE kBaseMode = FMOD_LOOP_NORMAL | FMOD_SOFTWARE | FMOD_MPEGSEARCH | FMOD_3D_CUSTOMROLLOFF;
constexpr int kOldFormatCount = 6;
// Parallel to kOldTypes: one old index picks the format here and the type there, so both tables
// must keep the same order and length. Index 4 gives format 2 and type 16; index 5, the Ogg entry,
// gives format 2 and type 14.
const int32_t kOldFormats[kOldFormatCount] = {0, 1, 2, 1, 2, 2};
const int32_t kOldTypes[kOldFormatCount] = {0, 16, 16, 16, 16, 14};
constexpr int kOldOggFormatIndex = 5;

// Types the engine keeps compressed in memory as a sample rather than streaming them.
bool KeepsCompressedSample(int32_t type)
{
    // The cases are FMOD_SOUND_TYPE values as stored in m_Type. A type that is not listed, such as
    // 14, makes GetCreateMode stream the clip out of memory instead.
    switch (type)
    {
    case 2: case 9: case 10: case 12: case 13: case 17: case 20: case 21: case 22: return true;
    default: return false;
    }
}

// Writes the low byte first whatever the host's byte order, as RIFF fields require: 44100 (0xAC44)
// becomes 44 AC 00 00.
void Put32(uint8_t* at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        at[i] = uint8_t(v >> (8 * i));
}
void Put16(uint8_t* at, uint16_t v)
{
    at[0] = uint8_t(v);
    at[1] = uint8_t(v >> 8);
}
}

// The comparison is exact, so callers must pass lower case without the dot; InitDownloadStream
// lowers the extension first. UNKNOWN makes it refuse the download.
FMOD_SOUND_TYPE GetFMODSoundTypeFromExtension(const std::string& extension)
{
    if (extension == "ogg")
        return FMOD_SOUND_TYPE_OGGVORBIS;
    if (extension == "wav")
        return FMOD_SOUND_TYPE_WAV;
    if (extension == "it")
        return FMOD_SOUND_TYPE_IT;
    if (extension == "xm")
        return FMOD_SOUND_TYPE_XM;
    if (extension == "s3m")
        return FMOD_SOUND_TYPE_S3M;
    if (extension == "mod")
        return FMOD_SOUND_TYPE_MOD;
    return FMOD_SOUND_TYPE_UNKNOWN;
}

void SwapSampleBytes(void* data, int elementSize, int32_t count)
{
    // Other element sizes are refused because the loop steps by elementSize and reverses that many
    // bytes. With size 2, the bytes 12 34 become 34 12.
    if (data == nullptr || count <= 0 || (elementSize != 2 && elementSize != 4))
        return;
    uint8_t* bytes = static_cast<uint8_t*>(data);
    for (int32_t i = 0; i < count; ++i, bytes += elementSize)
        std::reverse(bytes, bytes + elementSize);
}

std::vector<uint8_t> WrapPCMInWAV(const uint8_t* pcm, size_t size, int channels, int frequency)
{
    std::vector<uint8_t> wav(44 + size);
    std::memcpy(wav.data(), "RIFF", 4);
    // The RIFF size leaves out its own 8-byte chunk start: 44 + size - 8 = size + 36, so 1000
    // bytes of PCM give 1036.
    Put32(&wav[4], uint32_t(size + 36));
    std::memcpy(&wav[8], "WAVEfmt ", 8);
    Put32(&wav[16], 16);
    Put16(&wav[20], 1);
    Put16(&wav[22], uint16_t(channels));
    Put32(&wav[24], uint32_t(frequency));
    // Bytes per second, with 2 bytes per sample: 44100 Hz in stereo gives 176400, and the block
    // size below is 4.
    Put32(&wav[28], uint32_t(frequency * channels * 2));
    Put16(&wav[32], uint16_t(channels * 2));
    Put16(&wav[34], 16);
    std::memcpy(&wav[36], "data", 4);
    Put32(&wav[40], uint32_t(size));
    // With no PCM the vector ends at byte 44, so &wav[44] would be out of range and pcm may be
    // null.
    if (size != 0)
        std::memcpy(&wav[44], pcm, size);
    return wav;
}

bool IsOggVorbisHeader(const uint8_t* data, size_t size, int* channels)
{
    // The last byte read is data[39], hence the minimum of 40.
    if (data == nullptr || size < 40)
        return false;
    if (std::memcmp(data, "OggS", 4) != 0 || data[4] != 0)
        return false;
    const uint8_t headerType = data[5];
    // Beginning of stream, neither a continued packet nor the end of the stream.
    if ((headerType & 0x2) == 0 || (headerType & 0x1) != 0 || (headerType & 0x4) != 0)
        return false;
    // The fixed Ogg page header takes 27 bytes and a one-entry segment table one more, so the
    // identification packet starts at 28. Its channel count lies 11 bytes in, at 39.
    if (data[28] != 1 || std::memcmp(data + 29, "vorbis", 6) != 0)
        return false;
    if (channels)
        *channels = data[39];
    return true;
}

AudioClip::AudioClip(MemoryLabel& label, CreationMode mode) : NamedObject(label, mode) {}

AudioClip::~AudioClip()
{
    // Sounds go before the download is released, since the engine's read state holds a plain
    // pointer to the download and no reference of its own.
    ReleaseSounds();
    if (m_Download != nullptr)
    {
        // Clearing the back pointer lets DownloadSeek see null instead of a destroyed clip if the
        // download outlives this one.
        m_Download->SetAudioClip(nullptr);
        m_Download->Release();
    }
    if (m_Movie != nullptr)
        m_Movie->ForgetAudioClip(this);
}

int AudioClip::GetMemorySize() const
{
    // Counts the buffer's capacity, not its size, and reports 0 for the other load types even
    // while they hold data.
    return m_Stream == kCompressedInMemory ? int(m_AudioData.capacity()) : 0;
}

bool AudioClip::ConvertOldData(int32_t oldFormatIndex, int32_t frequency, bool swapBytes, bool decompressOnLoad)
{
    // An index from a file outside the old table names no format: the clip keeps no data rather
    // than reading past the table.
    if (oldFormatIndex < 0 || oldFormatIndex >= kOldFormatCount)
    {
        ErrorStringObject(Format("Audio clip '%s' has an unknown old sample format %d", GetName(), oldFormatIndex),
                          GetInstanceID());
        m_AudioData.clear();
        m_Format = FMOD_SOUND_FORMAT_NONE;
        m_Type = FMOD_SOUND_TYPE_UNKNOWN;
        return false;
    }
    m_Format = kOldFormats[oldFormatIndex];
    m_Type = kOldTypes[oldFormatIndex];
    m_Frequency = frequency;
    // Must run before the WAV wrap below, or the header's bytes would be swapped too. Ogg data is
    // a byte stream and is left alone; an odd last byte of PCM also stays as it is.
    if (swapBytes && m_Type != FMOD_SOUND_TYPE_OGGVORBIS && m_Format == FMOD_SOUND_FORMAT_PCM16)
        SwapSampleBytes(m_AudioData.data(), 2, int32_t(m_AudioData.size() / 2));
    m_Stream = decompressOnLoad ? kDecompressOnLoad : kCompressedInMemory;
    // Two channels is the default; old indices 1 and 2 are mono. An Ogg clip takes the count from
    // its own header and keeps 2 if that header is not recognised.
    m_Channels = 2;
    if (oldFormatIndex == 1 || oldFormatIndex == 2)
        m_Channels = 1;
    if (oldFormatIndex == kOldOggFormatIndex)
    {
        int oggChannels = 0;
        if (IsOggVorbisHeader(m_AudioData.data(), m_AudioData.size(), &oggChannels))
            m_Channels = oggChannels;
    }
    // Old data has no 3D flag that is read here, so mono clips become 3D and others 2D. Index 2
    // thus ends as 3D with one channel, index 4 as 2D with two.
    m_3D = m_Channels == 1;
    // Old PCM has no header of its own, so it gets one, and the type changes to match. The channel
    // count must be settled by now because the header stores it. Ogg data already describes
    // itself.
    if (oldFormatIndex != kOldOggFormatIndex)
    {
        m_AudioData = WrapPCMInWAV(m_AudioData.data(), m_AudioData.size(), m_Channels, frequency);
        m_Format = FMOD_SOUND_FORMAT_PCM16;
        m_Type = FMOD_SOUND_TYPE_WAV;
    }
    return true;
}

void AudioClip::SetStreamedResource(const std::string& path, uint32_t offset, uint32_t size)
{
    // A non-empty path is what marks the clip as file-backed: GetCreateMode, FillCreateInfo and
    // MakeSound all test it. The in-memory data is dropped, as the path takes precedence over it.
    m_ResourcePath = path;
    m_ResourceOffset = offset;
    m_ResourceSize = size;
    m_AudioData.clear();
}

FMOD_MODE AudioClip::GetCreateMode() const
{
    FMOD_MODE mode = kBaseMode | (m_3D ? FMOD_3D : FMOD_2D);
    if (m_Streamed || !m_ResourcePath.empty())
        return mode | FMOD_CREATESTREAM;
    mode |= FMOD_OPENMEMORY;
    // Decompress-on-load adds neither flag, so the engine decodes the whole clip into a sample.
    // MakeSound and CreateChannel test FMOD_CREATESTREAM to tell the two cases apart.
    if (m_Stream == kCompressedInMemory)
        mode |= KeepsCompressedSample(m_Type) ? FMOD_CREATECOMPRESSEDSAMPLE : FMOD_CREATESTREAM;
    return mode;
}

FMOD_CREATESOUNDEXINFO AudioClip::FillCreateInfo() const
{
    FMOD_CREATESOUNDEXINFO info = {};
    info.cbsize = 124;
    if (!m_ResourcePath.empty())
    {
        // For a resource file the sound is a stretch inside a larger file, so both its length and
        // its start are given. In-memory data starts at its first byte and needs the length alone.
        info.length = m_ResourceSize;
        info.fileoffset = m_ResourceOffset;
    }
    else
        info.length = unsigned(m_AudioData.size());
    info.numchannels = m_Channels;
    info.defaultfrequency = m_Frequency;
    info.format = FMOD_SOUND_FORMAT(m_Format);
    info.suggestedsoundtype = FMOD_SOUND_TYPE(m_Type);
    return info;
}

// Overwrites m_Sound, with null on failure, and does not release the previous sound; callers must
// do that first. A null result is normal for a download that has not finished, and ReadyToPlay
// tries again later.
FMOD::Sound* AudioClip::MakeSound()
{
    AudioManager* manager = GetAudioManagerPtr();
    if (manager == nullptr)
        return nullptr;
    FMOD_CREATESOUNDEXINFO info = FillCreateInfo();
    const FMOD_MODE mode = GetCreateMode();
    FMOD::Sound* sound = nullptr;
    if (m_Movie != nullptr)
    {
        // Asked again at each creation; a movie that reports a rate or channel count of 0 has no
        // sound, so none is made.
        m_Frequency = m_Movie->GetAudioRate();
        m_Channels = m_Movie->GetAudioChannelCount();
        if (m_Frequency > 0 && m_Channels > 0)
            sound = manager->CreateFMODSoundFromMovie(this, m_3D);
    }
    else if (m_Download != nullptr)
    {
        // Unless it plays while arriving, a download must be complete first.
        if (m_TrueStream || m_Download->GetProgress() == 1.0f)
            sound = manager->CreateFMODSoundFromWWW(m_Download, m_3D, FMOD_SOUND_TYPE(m_Type),
                                                    FMOD_SOUND_FORMAT(m_Format), m_Frequency, m_Channels);
    }
    else if (!m_ResourcePath.empty())
        sound = manager->CreateFMODSound(m_ResourcePath.c_str(), mode, &info);
    else if (!m_AudioData.empty())
    {
        sound = manager->CreateFMODSound(reinterpret_cast<const char*>(m_AudioData.data()), mode, &info);
        // The engine copied and decoded the data: the clip no longer needs it.
        if (sound != nullptr && (mode & FMOD_CREATESTREAM) == 0)
            std::vector<uint8_t>().swap(m_AudioData);
    }
    m_Sound = sound;
    return sound;
}

void AudioClip::ReleaseSounds()
{
    // A pooled clip's m_Sound is also listed in the pool, so releasing both would release the same
    // sound twice. Channels are stopped before the sound they play is released.
    if (m_SoundPool.empty())
    {
        if (m_Sound != nullptr)
            m_Sound->release();
    }
    else
    {
        for (auto& [sound, channel] : m_SoundPool)
        {
            if (channel != nullptr)
                channel->stop();
            if (sound != nullptr)
                sound->release();
        }
        m_SoundPool.clear();
    }
    m_Sound = nullptr;
}

bool AudioClip::CreateFMODSound()
{
    // Releases the old sounds even if no new one can be made, so a failed call leaves the clip
    // without a sound.
    ReleaseSounds();
    if (MakeSound() == nullptr)
        return false;
    m_State = kStateReady;
    // Seeds the pool with the first sound and no channel yet; CreateChannel fills the channel in
    // on first use. True streams stay out because they get a new sound for each channel.
    if ((GetCreateMode() & FMOD_CREATESTREAM) && !m_UseHardware && !m_TrueStream)
        m_SoundPool.emplace_back(m_Sound, nullptr);
    FMOD_SOUND_TYPE type;
    FMOD_SOUND_FORMAT format;
    // What the engine reports replaces the stored channel count, and below it the frequency, so
    // the getters describe the sound actually made.
    m_Sound->getFormat(&type, &format, &m_Channels, &m_BitsPerSample);
    float frequency = 0;
    m_Sound->getDefaults(&frequency, nullptr, nullptr, nullptr);
    m_Frequency = int32_t(frequency);
    return true;
}

// Chooses among three ways: a sample can play on many channels at once, a true stream is opened
// anew, and other streams take an idle sound from the pool or add one. If the pool's single sound
// is still playing, a second is created and the pool grows to two.
FMOD::Channel* AudioClip::CreateChannel()
{
    AudioManager* manager = GetAudioManagerPtr();
    if (manager == nullptr)
        return nullptr;
    FMOD::Channel* channel = nullptr;
    const FMOD_MODE mode = GetCreateMode();
    if ((mode & FMOD_CREATESTREAM) == 0)
        channel = manager->PlaySound(m_Sound);
    else if (m_TrueStream)
    {
        // A true stream cannot be rewound, as DownloadSeek refuses it, so starting again needs a
        // new sound. The old one is released here because MakeSound overwrites the pointer.
        if (m_Sound != nullptr)
            m_Sound->release();
        m_Sound = nullptr;
        channel = manager->PlaySound(MakeSound());
    }
    else
    {
        for (auto& [sound, pooledChannel] : m_SoundPool)
        {
            // m_Sound follows the entry being tried, so GetLength and GetSampleCount refer to the
            // sound last picked.
            m_Sound = sound;
            if (pooledChannel != nullptr)
            {
                bool playing = false, paused = false;
                const bool live = pooledChannel->isPlaying(&playing) == FMOD_OK && playing;
                // A paused channel counts as taken: channels are handed out paused, and a source
                // may not have started its channel yet. Reusing it would take the sound away from
                // that source.
                const bool held = pooledChannel->getPaused(&paused) == FMOD_OK && paused;
                if (live || held)
                    continue;
            }
            FMOD::Channel* created = nullptr;
            // Started paused, so that the source can set the channel up before anything is heard.
            manager->GetFMODSystem()->playSound(FMOD_CHANNEL_FREE, sound, true, &created);
            pooledChannel = created;
            if (created != nullptr)
            {
                channel = created;
                break;
            }
        }
        if (channel == nullptr)
        {
            FMOD_CREATESOUNDEXINFO info = FillCreateInfo();
            const char* name = m_ResourcePath.empty() ? reinterpret_cast<const char*>(m_AudioData.data())
                                                      : m_ResourcePath.c_str();
            FMOD::Sound* sound = manager->CreateFMODSound(name, mode, &info);
            if (sound != nullptr)
            {
                m_Sound = sound;
                channel = manager->PlaySound(sound);
                if (channel != nullptr)
                    m_SoundPool.emplace_back(sound, channel);
                else
                    sound->release();
            }
        }
    }
    // Applies the clip's current setting, which Set3D may have changed after the sound was made.
    if (channel != nullptr)
        channel->setMode(m_3D ? FMOD_3D : FMOD_2D);
    return channel;
}

bool AudioClip::ReadyToPlay()
{
    // Clips that are not streamed count as ready even without a sound. A streamed clip retries the
    // creation on each call until it succeeds, which is how a download starts once it is complete.
    if (!m_Streamed || m_State == kStateReady)
        return true;
    CreateFMODSound();
    if (m_Sound == nullptr)
    {
        m_State = kStateNotReady;
        return false;
    }
    m_State = kStateReady;
    return true;
}

bool AudioClip::InitFromData(const uint8_t* data, size_t size, bool is3D, bool useHardware, int loadType,
                             bool streamed, FMOD_SOUND_TYPE type, FMOD_SOUND_FORMAT format)
{
    // All fields are set before the sound is created, since its mode and creation record are
    // computed from them. A movie or download the clip already holds would still be used ahead of
    // this data.
    m_AudioData.assign(data, data + size);
    m_3D = is3D;
    m_UseHardware = useHardware;
    m_Stream = loadType;
    m_Streamed = streamed;
    m_Type = type;
    m_Format = format;
    return CreateFMODSound();
}

bool AudioClip::InitStream(WWW* download, MovieSoundTrack* movie, bool trueStream)
{
    if (download != nullptr && !InitDownloadStream(download, trueStream))
        return false;
    m_Movie = movie;
    if (movie != nullptr)
    {
        m_Streamed = true;
        // The result is ignored on purpose of the retry: ReadyToPlay creates the sound later if
        // the movie has no audio yet.
        CreateFMODSound();
    }
    return true;
}

void AudioClip::InitFromMovie(MovieSoundTrack* movie)
{
    m_Movie = movie;
    if (movie == nullptr)
        return;
    m_Streamed = true;
    if (m_Download != nullptr)
    {
        m_Download->SetAudioClip(nullptr);
        m_Download->Release();
        // Cleared so that the destructor does not release the download a second time.
        m_Download = nullptr;
    }
    m_Channels = movie->GetAudioChannelCount();
    m_Frequency = movie->GetAudioRate();
    m_Format = FMOD_SOUND_FORMAT_PCM16;
    m_Type = FMOD_SOUND_TYPE_RAW;
    m_BitsPerSample = 16;
    // Together with m_Streamed this makes the next ReadyToPlay create the movie's sound; none is
    // made here.
    m_State = kStateNotReady;
}

bool AudioClip::InitDownloadStream(WWW* download, bool trueStream)
{
    const std::string extension = ToLower(GetPathNameExtension(download->GetUrl()));
    const FMOD_SOUND_TYPE type = GetFMODSoundTypeFromExtension(extension);
    if (type == FMOD_SOUND_TYPE_UNKNOWN)
    {
        ErrorStringObject(Format("Streaming of '%s' on this platform is not supported", extension.c_str()),
                          GetInstanceID());
        return false;
    }
    m_Type = type;
    // The back pointer and the fields below must be in place before CreateFMODSound, because
    // MakeSound reads them and DownloadSeek asks the download for its clip.
    download->SetAudioClip(this);
    download->Retain();
    m_Download = download;
    m_TrueStream = trueStream;
    m_Streamed = true;
    {
        std::lock_guard<std::mutex> guard(m_StreamLock);
        m_StreamBuffer.reserve(0x10000);
    }
    // Failure is not reported: a download that must be complete first has no sound yet, and
    // ReadyToPlay makes it later.
    CreateFMODSound();
    return true;
}

namespace
{
struct DownloadReadState
{
    WWW* download;
    unsigned position;
    unsigned fileSize;
};

// Holds a download's partial-data lock for a scope.
class PartialDataLock
{
public:
    explicit PartialDataLock(WWW& download) : m_Download(download) { m_Download.LockPartialData(); }
    ~PartialDataLock() { m_Download.UnlockPartialData(); }

private:
    WWW& m_Download;
};
} // namespace

// Scales the bytes so far by the progress: 1000 bytes at 0.25 give 4000. The result is capped at
// the largest 32-bit value.
unsigned AudioClip::EstimateDownloadSize(size_t bytesSoFar, float progress)
{
    // Without progress (nothing announced the total yet) the file holds at least what arrived; a
    // quotient that is infinite, not a number or beyond 32 bits is never converted as it is.
    const double estimate = progress > 0.0f ? double(bytesSoFar) / double(progress) : double(bytesSoFar);
    if (!(estimate >= 0.0))
        return unsigned(std::min<size_t>(bytesSoFar, 0xFFFFFFFFu));
    return estimate >= 4294967295.0 ? 0xFFFFFFFFu : unsigned(estimate);
}

FMOD_RESULT AudioClip::DownloadOpen(const char* name, int, unsigned* fileSize, void** handle, void** userData)
{
    if (name == nullptr || fileSize == nullptr || handle == nullptr || userData == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    // The engine passes the name through unchanged, and it is really the download's pointer, not
    // text.
    WWW* download = reinterpret_cast<WWW*>(const_cast<char*>(name));
    // Held across both queries, so that the byte count and the progress used for the estimate are
    // read under one lock.
    PartialDataLock guard(*download);
    const size_t bytes = download->GetPartialSize();
    if (bytes == 0)
        return FMOD_ERR_NOTREADY;
    *fileSize = EstimateDownloadSize(bytes, download->GetProgress());
    *handle = download;
    *userData = new DownloadReadState{download, 0, *fileSize};
    return FMOD_OK;
}

FMOD_RESULT AudioClip::DownloadClose(void* handle, void* userData)
{
    if (handle == nullptr || userData == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    // Frees the state allocated by DownloadOpen. The download itself is left alone, as opening it
    // took no reference.
    delete static_cast<DownloadReadState*>(userData);
    return FMOD_OK;
}

FMOD_RESULT AudioClip::DownloadRead(void* handle, void* buffer, unsigned count, unsigned* read, void* userData)
{
    if (handle == nullptr || userData == nullptr || buffer == nullptr || read == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    DownloadReadState& state = *static_cast<DownloadReadState*>(userData);
    PartialDataLock guard(*state.download);
    const size_t bytes = state.download->GetPartialSize();
    *read = 0;
    // Possible after a seek, which is checked against the estimated size and not against the bytes
    // that have arrived.
    if (bytes < state.position)
        return FMOD_ERR_NOTREADY;
    const unsigned n = unsigned(std::min<size_t>(bytes - state.position, count));
    if (n != 0)
        std::memcpy(buffer, state.download->GetPartialData() + state.position, n);
    state.position += n;
    *read = n;
    // A short read still delivers its bytes. With 1000 bytes present, position 900 and count 256,
    // it copies 100, moves to 1000 and returns end of file.
    return n < count ? FMOD_ERR_FILE_EOF : FMOD_OK;
}

FMOD_RESULT AudioClip::DownloadSeek(void* handle, unsigned position, void* userData)
{
    if (handle == nullptr || userData == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    DownloadReadState& state = *static_cast<DownloadReadState*>(userData);
    const AudioClip* clip = state.download->GetAudioClip();
    // The limit is the size estimated when the file was opened. The end itself is a valid
    // position.
    if (clip == nullptr || clip->m_TrueStream || position > state.fileSize)
        return FMOD_ERR_FILE_COULDNOTSEEK;
    state.position = position;
    return FMOD_OK;
}

bool AudioClip::AppendStreamData(const uint8_t* data, size_t count)
{
    std::lock_guard<std::mutex> guard(m_StreamLock);
    // A chunk is taken whole or not at all, so samples are never split by the limit. With 60000
    // bytes waiting, 5535 more fit exactly and 5536 are refused.
    if (m_StreamBuffer.size() + count > kMaxStreamBufferBytes)
        return false;
    m_StreamBuffer.insert(m_StreamBuffer.end(), data, data + count);
    return true;
}

bool AudioClip::ReadStreamData(uint8_t* destination, size_t count)
{
    std::lock_guard<std::mutex> guard(m_StreamLock);
    if (m_StreamBuffer.size() < count)
        return false;
    std::memcpy(destination, m_StreamBuffer.data(), count);
    // Removing what was read moves the rest to the front, where the next read starts. A request
    // for 6000 bytes with 4096 waiting fails and removes nothing.
    m_StreamBuffer.erase(m_StreamBuffer.begin(), m_StreamBuffer.begin() + ptrdiff_t(count));
    return true;
}

FMOD_RESULT AudioClip::MoviePCMRead(FMOD::Sound* sound, void* data, unsigned int length)
{
    void* userData = nullptr;
    if (sound == nullptr || data == nullptr || sound->getUserData(&userData) != FMOD_OK || userData == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    AudioClip* clip = static_cast<AudioClip*>(userData);
    return clip->ReadStreamData(static_cast<uint8_t*>(data), length) ? FMOD_OK : FMOD_ERR_NOTREADY;
}

void AudioClip::ClearStreamData()
{
    std::lock_guard<std::mutex> guard(m_StreamLock);
    m_StreamBuffer.clear();
}

float AudioClip::GetLength() const
{
    // The movie's duration is passed on as it is, so it can be negative when unknown.
    if (m_Movie != nullptr)
        return m_Movie->GetMovieDuration();
    if (m_Sound == nullptr)
        return 0.0f;
    unsigned ms = 0;
    m_Sound->getLength(&ms, FMOD_TIMEUNIT_MS);
    return float(ms) / 1000.0f;
}

unsigned AudioClip::GetSampleCount() const
{
    if (m_Movie != nullptr)
    {
        // Counts the samples of all channels: 48000 Hz for 2 seconds in stereo gives 192000.
        const double samples = double(m_Frequency) * double(m_Movie->GetMovieDuration()) * double(m_Channels);
        // A negative (unknown) duration counts no samples; a count beyond 32 bits is not converted as it is.
        if (!(samples >= 0.0))
            return 0u;
        return samples >= 4294967295.0 ? 0xFFFFFFFFu : unsigned(samples);
    }
    if (m_Sound == nullptr)
        return 0;
    unsigned samples = 0;
    m_Sound->getLength(&samples, FMOD_TIMEUNIT_PCM);
    return samples;
}

void AudioClip::AfterReadOnLoadingThread() { CreateFMODSound(); }

void AudioClip::AfterLoad(int loadMode)
{
    Super::AfterLoad(loadMode);
    // With the flag set, an existing sound is left alone. Creating it again would release it
    // first, and a sample's data may already have been freed by MakeSound, leaving nothing to
    // rebuild it from.
    if ((loadMode & kAfterLoadEngineFinished) == 0)
        CreateFMODSound();
}

void AudioClip::Reload()
{
    // Reads from disk only when both sources are empty, the state MakeSound leaves after a sample
    // was decoded. This must come before CreateFMODSound, which needs the bytes.
    if (m_AudioData.empty() && m_ResourcePath.empty())
        if (PersistentManager* persistent = GetPersistentManagerPtr())
            persistent->ReloadFromDisk(this);
    CreateFMODSound();
}
