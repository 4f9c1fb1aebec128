/*
 * Plays Ogg movies with Theora video and Vorbis sound from memory or from a running download.
 * Loading finds the streams, parses their headers and sets up the decoders. Updates then read
 * chunks into the Ogg sync state, sort the pages into the two streams and decode packets into one
 * sound block and one pending picture. The block goes to the audio clip, and the picture is
 * converted into the target texture once the movie clock reaches its time. That clock follows the
 * sound while it plays and the game's time otherwise. Rewinding loads the movie again from its
 * first byte.
 */
#include "Runtime/Graphics/MoviePlayback.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "Runtime/Audio/AudioSource.h"
#include "Runtime/Graphics/BaseVideoTexture.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Misc/WWW.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/Word.h"

namespace
{
// Y'CbCr to RGB by table look-up (BT.601 studio range, 8-bit fixed point).
struct MovieColourTables
{
    int32_t luma[256];
    int32_t crToRed[256];
    int32_t crToGreen[256];
    int32_t cbToGreen[256];
    int32_t cbToBlue[256];
    uint8_t clampStorage[1024];
    // Indexed from -384 to 639.
    const uint8_t* clamp;

    MovieColourTables()
    {
        for (int c = 0; c < 256; ++c)
        {
            // Luma 16 maps to 0 and 235 to 254. The chroma offsets include half a unit, so their
            // shift rounds to nearest and a chroma of 128 gives exactly 0. Negative values rely on
            // the right shift keeping the sign.
            luma[c] = (298 * c - 4768) >> 8;
            crToRed[c] = (409 * c - 52224) >> 8;
            crToGreen[c] = (208 * c - 26496) >> 8;
            cbToGreen[c] = (100 * c - 12672) >> 8;
            cbToBlue[c] = (516 * c - 65920) >> 8;
        }
        // The widest sums come from blue: -19 - 258 = -277 at the low end and 278 + 256 = 534 at
        // the high end, so any luma and chroma bytes index inside the table.
        for (int i = -384; i < 640; ++i)
            clampStorage[i + 384] = uint8_t(std::clamp(i, 0, 255));
        // Points into this object's own storage, so a copy of the struct would still refer to the
        // original's table.
        clamp = clampStorage + 384;
    }
};

const MovieColourTables& MovieTables()
{
    static const MovieColourTables tables;
    return tables;
}

void MovieLogError(const char* message, int line)
{
    DebugStringToFile(message, 0, "Runtime/Graphics/MoviePlayback", line, kLogModeError);
}

// floor(x + 0.5) of the scaled sample, clamped to 16 bits; not-a-number gives the minimum.
int16_t MovieSampleToInt16(float sample)
{
    const float scaled = float(sample * 32767.0f) + 0.5f;
    // Written as a negated comparison because comparisons with not-a-number are false, which sends
    // such samples into this branch.
    if (!(scaled > -32768.0f))
        return -32768;
    if (scaled >= 32767.0f)
        return 32767;
    return int16_t(scaled >= 0.0f ? int(scaled) : int(scaled - 0.99999994f));
}

// Holds the download's partial data locked for a scope, so that the pointer and size taken from it
// stay usable until the scope ends. A null stream, as with a movie played from plain memory, makes
// it do nothing.
class MovieWebLock
{
public:
    explicit MovieWebLock(WWW* www) : m_WWW(www)
    {
        if (m_WWW != nullptr)
            m_WWW->LockPartialData();
    }
    ~MovieWebLock()
    {
        if (m_WWW != nullptr)
            m_WWW->UnlockPartialData();
    }

private:
    WWW* m_WWW;
};
} // namespace

MoviePlayback::MoviePlayback()
{
    // Builds the shared colour tables now rather than during the first picture.
    MovieTables();
    m_AudioBlock = new uint8_t[kAudioBlockBytes];
    std::memset(&m_Page, 0, sizeof(m_Page));
    std::memset(&m_VideoStream, 0, sizeof(m_VideoStream));
    std::memset(&m_VideoInfo, 0, sizeof(m_VideoInfo));
    std::memset(&m_VideoComments, 0, sizeof(m_VideoComments));
    std::memset(&m_VideoDecoder, 0, sizeof(m_VideoDecoder));
    std::memset(&m_AudioStream, 0, sizeof(m_AudioStream));
    std::memset(&m_AudioInfo, 0, sizeof(m_AudioInfo));
    std::memset(&m_AudioComments, 0, sizeof(m_AudioComments));
    std::memset(&m_AudioSynthesis, 0, sizeof(m_AudioSynthesis));
    std::memset(&m_SynthesisBlock, 0, sizeof(m_SynthesisBlock));
    ogg_sync_init(&m_SyncState);
}

// The decoders go first, then the clip is told to let go of this movie, but only if it still
// carries it: by now it may have been given to another one.
MoviePlayback::~MoviePlayback()
{
    Cleanup();
    if (m_AudioClip != nullptr && m_AudioClip->GetMovie() == this)
        m_AudioClip->InitFromMovie(nullptr);
    delete[] m_AudioBlock;
    ogg_sync_clear(&m_SyncState);
    if (m_WebStream != nullptr)
        m_WebStream->Release();
}

// Returns false when the clip belongs to another movie; the previous clip is let go in that case
// too, and the movie is left without one. The channel is forgotten with the old clip, so a new one
// has to arrive through SetAudioChannel before sound is decoded again.
bool MoviePlayback::SetMovieAudioClip(AudioClip* clip)
{
    if (clip == m_AudioClip)
        return true;
    // The clip tells only the movie it carries that it goes away: a second movie holding it would
    // keep a dangling pointer, and two movies feeding one clip would mix their sound blocks.
    const bool refused = clip != nullptr && clip->GetMovie() != nullptr && clip->GetMovie() != this;
    if (refused)
    {
        DebugStringToFile(Format("The audio clip '%s' already plays the sound of another movie; this movie plays "
                                 "without sound.",
                                 clip->GetName()),
                          0, "Runtime/Graphics/MoviePlayback", __LINE__, kLogModeError);
        clip = nullptr;
    }
    if (m_AudioClip != nullptr && m_AudioClip->GetMovie() == this)
        m_AudioClip->InitFromMovie(nullptr);
    m_AudioClip = clip;
    m_AudioChannel = nullptr;
    return !refused;
}

// Drops the pointers without calling back into the clip, unlike SetMovieAudioClip, which tells the
// old clip to detach.
void MoviePlayback::ForgetAudioClip(AudioClip* clip)
{
    if (m_AudioClip == clip)
    {
        m_AudioClip = nullptr;
        m_AudioChannel = nullptr;
    }
}

// --- Loading -------------------------------------------------------------------------------------

int MoviePlayback::ReadChunk()
{
    const int count = std::min(kReadChunkBytes, std::max(0, m_MovieSize - m_ReadPosition));
    if (count <= 0)
        return 0;
    char* buffer = ogg_sync_buffer(&m_SyncState, count);
    if (buffer == nullptr)
        return 0;
    std::memcpy(buffer, m_MovieData + m_ReadPosition, size_t(count));
    ogg_sync_wrote(&m_SyncState, count);
    m_ReadPosition += count;
    return count;
}

// A header count of zero means that the stream state was never set up, so it must not be handed a
// page.
void MoviePlayback::QueuePage()
{
    // Each stream takes only the pages of its own serial number.
    if (m_VideoHeaders != 0)
        ogg_stream_pagein(&m_VideoStream, &m_Page);
    if (m_AudioHeaders != 0)
        ogg_stream_pagein(&m_AudioStream, &m_Page);
}

// The counts tell which stream states are live, so the streams are cleared before the counts are
// zeroed. The flag does the same for the info and comment records, which makes a second call
// harmless.
void MoviePlayback::ClearHeaders()
{
    if (m_VideoHeaders != 0)
        ogg_stream_clear(&m_VideoStream);
    if (m_AudioHeaders != 0)
        ogg_stream_clear(&m_AudioStream);
    m_VideoHeaders = 0;
    m_AudioHeaders = 0;
    if (m_HeaderRecordsReady)
    {
        vorbis_comment_clear(&m_AudioComments);
        vorbis_info_clear(&m_AudioInfo);
        theora_comment_clear(&m_VideoComments);
        theora_info_clear(&m_VideoInfo);
        m_HeaderRecordsReady = false;
    }
}

// Reads from the first byte through the pages that begin a stream, keeping the first Theora and
// the first Vorbis stream and dropping the others. Ogg puts those pages ahead of the rest, so the
// first ordinary page ends the search. It is already taken out of the sync state by then and must
// be queued, or its packets would be lost.
bool MoviePlayback::FindStreams()
{
    m_VideoHeaders = 0;
    m_AudioHeaders = 0;
    m_ReadPosition = 0;
    for (;;)
    {
        if (ReadChunk() == 0)
            return false;
        while (ogg_sync_pageout(&m_SyncState, &m_Page) > 0)
        {
            if (!ogg_page_bos(&m_Page))
            {
                QueuePage();
                return true;
            }
            ogg_stream_state test;
            if (ogg_stream_init(&test, ogg_page_serialno(&m_Page)) != 0)
                return false;
            ogg_packet packet;
            if (ogg_stream_pagein(&test, &m_Page) != 0 || ogg_stream_packetout(&test, &packet) != 1)
            {
                ogg_stream_clear(&test);
                return false;
            }
            if (m_VideoHeaders == 0 && theora_decode_header(&m_VideoInfo, &m_VideoComments, &packet) >= 0)
            {
                // The bytewise copy moves ownership of the buffers inside test to the member, so
                // test must not be cleared on this path.
                std::memcpy(&m_VideoStream, &test, sizeof(test));
                m_VideoHeaders = 1;
            }
            else if (m_AudioHeaders == 0 && vorbis_synthesis_headerin(&m_AudioInfo, &m_AudioComments, &packet) >= 0)
            {
                std::memcpy(&m_AudioStream, &test, sizeof(test));
                m_AudioHeaders = 1;
            }
            else
                ogg_stream_clear(&test);
        }
    }
}

// Both codecs start with three header packets. FindStreams consumed the first of each, so a count
// runs from 1 to 3, and a count of 0 marks an absent stream that both loops skip. Pages are queued
// one at a time and only when the waiting packets run out, which leaves later pages in the sync
// state for DecodeFrame.
bool MoviePlayback::ParseHeaders()
{
    ogg_packet packet;
    while ((m_VideoHeaders >= 1 && m_VideoHeaders <= 2) || (m_AudioHeaders >= 1 && m_AudioHeaders <= 2))
    {
        while (m_VideoHeaders >= 1 && m_VideoHeaders <= 2)
        {
            const int result = ogg_stream_packetout(&m_VideoStream, &packet);
            if (result == 0)
                break;
            // A negative result reports a gap in the packets; headers cannot be decoded with a
            // piece missing, so the load fails.
            if (result < 0 || theora_decode_header(&m_VideoInfo, &m_VideoComments, &packet) != 0)
            {
                PrintLog("Error parsing Theora stream headers; corrupt stream?\n");
                return false;
            }
            ++m_VideoHeaders;
        }
        while (m_AudioHeaders >= 1 && m_AudioHeaders <= 2)
        {
            const int result = ogg_stream_packetout(&m_AudioStream, &packet);
            if (result == 0)
                break;
            if (result < 0 || vorbis_synthesis_headerin(&m_AudioInfo, &m_AudioComments, &packet) != 0)
            {
                PrintLog("Error parsing Vorbis stream headers; corrupt stream?\n");
                return false;
            }
            ++m_AudioHeaders;
        }
        if (ogg_sync_pageout(&m_SyncState, &m_Page) > 0)
            QueuePage();
        else if (ReadChunk() == 0)
        {
            std::fputs("End of file while searching for codec headers.\n", stderr);
            return false;
        }
    }
    return true;
}

// The data is not copied: m_MovieData keeps pointing at the caller's bytes, which must outlive
// playback or be replaced by a new load. A failure after the null check leaves the header records
// cleared and m_Loaded false, so the load can be tried again, for instance when more of a download
// has arrived.
bool MoviePlayback::LoadMoveData(const uint8_t* data, int size)
{
    if (data == nullptr)
    {
        MovieLogError("LoadMoveData got NULL!", 281);
        m_Loaded = false;
        return false;
    }
    // A load that follows a failed or partial one starts from a clean state.
    Cleanup();
    ClearHeaders();
    m_Loaded = false;
    ogg_sync_reset(&m_SyncState);
    theora_info_init(&m_VideoInfo);
    theora_comment_init(&m_VideoComments);
    vorbis_info_init(&m_AudioInfo);
    vorbis_comment_init(&m_AudioComments);
    m_HeaderRecordsReady = true;
    m_MovieData = data;
    m_MovieSize = std::max(0, size);

    if (!FindStreams() || !ParseHeaders())
    {
        ClearHeaders();
        return false;
    }
    if (m_VideoHeaders != 0)
    {
        const theora_info& info = m_VideoInfo;
        // Checked before the decoder is set up, since that allocates its planes from these sizes.
        // The frame is the visible part, while width and height are the coded size around it.
        if (info.frame_width == 0 || info.frame_height == 0 || info.width > kMaxPictureSide ||
            info.height > kMaxPictureSide)
        {
            DebugStringToFile(Format("Movie picture size %ux%u (frame %ux%u) is not supported; the movie is refused.",
                                     unsigned(info.frame_width), unsigned(info.frame_height), unsigned(info.width),
                                     unsigned(info.height)),
                              0, "Runtime/Graphics/MoviePlayback", __LINE__, kLogModeError);
            ClearHeaders();
            return false;
        }
        if (theora_decode_init(&m_VideoDecoder, &m_VideoInfo) != 0)
        {
            MovieLogError("The Theora decoder could not be initialised; the movie is refused.", __LINE__);
            ClearHeaders();
            return false;
        }
        m_VideoDecoderReady = true;
        char tag[] = "DURATION";
        // A tag without a readable number leaves m_Duration as it was. A DURATION tag in the sound
        // stream is read later and replaces this one.
        if (const char* value = theora_comment_query(&m_VideoComments, tag, 0))
            std::sscanf(value, "%f", &m_Duration);
    }
    else
    {
        // The records may hold remains of a header that was tried and rejected, so they are
        // emptied but left initialised for the next ClearHeaders.
        theora_comment_clear(&m_VideoComments);
        theora_info_clear(&m_VideoInfo);
        theora_info_init(&m_VideoInfo);
        theora_comment_init(&m_VideoComments);
    }
    if (m_AudioHeaders != 0)
    {
        vorbis_synthesis_init(&m_AudioSynthesis, &m_AudioInfo);
        vorbis_block_init(&m_AudioSynthesis, &m_SynthesisBlock);
        m_AudioSynthesisReady = true;
        for (int i = 0; i < m_AudioComments.comments; ++i)
        {
            const char* comment = m_AudioComments.user_comments[i];
            // The length is tested before the nine characters of the prefix are compared;
            // "DURATION=12.5" then yields 12.5 from the text after them.
            if (comment != nullptr && m_AudioComments.comment_lengths[i] >= 9 && std::strncmp(comment, "DURATION=", 9) == 0)
            {
                std::sscanf(comment + 9, "%f", &m_Duration);
                break;
            }
        }
    }
    else
    {
        vorbis_comment_clear(&m_AudioComments);
        vorbis_info_clear(&m_AudioInfo);
        vorbis_info_init(&m_AudioInfo);
        vorbis_comment_init(&m_AudioComments);
    }

    m_FrameTime = 0.0;
    m_LastMovieTime = 0.0;
    m_AudioWriteTime = 0.0;
    m_Loaded = true;
    // Playback is held back until DecodeFrame has decoded a first picture and sound block, or has
    // read all the data there is.
    m_PlaybackStarted = false;
    m_FramePending = false;
    m_AudioFull = false;
    m_AudioFill = 0;
    m_AudioPosition = -1;
    m_EndOfData = false;

    // A clip that has no channel yet is set up from this movie here, and the result is then the
    // clip's readiness, although the movie itself counts as loaded. On a rewind the channel is
    // normally still there and the clip is left as it is.
    if (m_AudioClip != nullptr && m_AudioChannel == nullptr)
    {
        m_AudioClip->InitFromMovie(this);
        return m_AudioClip->ReadyToPlay();
    }
    return true;
}

// May be called again with the same stream while it downloads: the reference is taken once, and
// each call tries the load afresh with the bytes present so far. Passing null releases the held
// stream and returns false.
bool MoviePlayback::LoadMovieFromWWW(WWW* www)
{
    if (www != m_WebStream)
    {
        if (www != nullptr)
            www->Retain();
        if (m_WebStream != nullptr)
            m_WebStream->Release();
        m_WebStream = www;
    }
    if (www == nullptr)
        return false;
    MovieWebLock lock(www);
    const size_t size = www->GetPartialSize();
    if (size < size_t(kMinimumWebBytes))
        return false;
    return LoadMoveData(www->GetPartialData(), int(std::min<size_t>(size, 0x7FFFFFFF)));
}

// The synthesis block is cleared before the synthesis state it belongs to, and both before
// ClearHeaders frees the info they refer to. With the header counts at zero, Update does nothing
// until the next load.
void MoviePlayback::Cleanup()
{
    if (m_AudioSynthesisReady)
    {
        vorbis_block_clear(&m_SynthesisBlock);
        vorbis_dsp_clear(&m_AudioSynthesis);
        m_AudioSynthesisReady = false;
    }
    if (m_VideoDecoderReady)
    {
        theora_clear(&m_VideoDecoder);
        m_VideoDecoderReady = false;
    }
    if (m_Loaded)
        ClearHeaders();
}

void MoviePlayback::Rewind()
{
    Cleanup();
    ogg_sync_reset(&m_SyncState);
    {
        MovieWebLock lock(m_WebStream);
        // The download may have grown or moved its buffer since the last update, so pointer and
        // size are fetched again under the lock.
        if (m_WebStream != nullptr)
        {
            m_MovieData = m_WebStream->GetPartialData();
            m_MovieSize = int(std::min<size_t>(m_WebStream->GetPartialSize(), 0x7FFFFFFF));
        }
        if (m_MovieData != nullptr)
            LoadMoveData(m_MovieData, m_MovieSize);
        else
            m_Loaded = false;
    }
    TimeManager* time = GetTimeManagerPtr();
    // GetMovieTime subtracts this offset, so the silent clock starts again near zero.
    m_TimeOffset = time != nullptr ? time->GetCurTime() : 0.0;
}

// --- Control -------------------------------------------------------------------------------------

void MoviePlayback::PauseOwningSource()
{
    void* userData = nullptr;
    if (m_AudioChannel != nullptr && m_AudioChannel->getUserData(&userData) == FMOD_OK && userData != nullptr)
        static_cast<AudioSource*>(userData)->Pause();
}

void MoviePlayback::Play()
{
    m_IsPlaying = true;
    if (m_AudioClip != nullptr && m_AudioChannel != nullptr)
        m_AudioChannel->setPaused(false);
}

void MoviePlayback::Pause()
{
    m_IsPlaying = false;
    PauseOwningSource();
}

// The sound already queued in the clip is dropped before rewinding; otherwise it would be heard
// ahead of the movie's start.
void MoviePlayback::Stop()
{
    m_IsPlaying = false;
    if (m_AudioClip != nullptr && m_AudioChannel != nullptr)
    {
        m_AudioClip->ClearStreamData();
        PauseOwningSource();
    }
    Rewind();
}

void MoviePlayback::SetLoop(bool loop)
{
    m_Loop = loop;
    if (m_AudioChannel != nullptr)
        m_AudioChannel->setMode(m_Loop ? FMOD_LOOP_NORMAL : FMOD_LOOP_OFF);
}

// Applies the loop setting here as well, because SetLoop can run while there is no channel to
// receive it.
void MoviePlayback::SetAudioChannel(FMOD::Channel* channel)
{
    m_AudioChannel = channel;
    if (m_AudioChannel != nullptr)
        m_AudioChannel->setMode(m_Loop ? FMOD_LOOP_NORMAL : FMOD_LOOP_OFF);
}

// --- Properties ----------------------------------------------------------------------------------

int MoviePlayback::GetMovieWidth() const
{
    return m_VideoHeaders != 0 ? int(m_VideoInfo.frame_width) : 0;
}

int MoviePlayback::GetMovieHeight() const
{
    return m_VideoHeaders != 0 ? int(m_VideoInfo.frame_height) : 0;
}

int MoviePlayback::GetAudioRate() const
{
    return m_AudioHeaders != 0 ? int(m_AudioInfo.rate) : 0;
}

int MoviePlayback::GetAudioChannelCount() const
{
    return m_AudioHeaders != 0 ? m_AudioInfo.channels : 0;
}

// Adds up what the headers declare. Video without a target rate counts with a default; sound uses
// its nominal rate, else its upper limit, else adds nothing.
int MoviePlayback::GetBitrate() const
{
    int bitrate = 0;
    if (m_VideoHeaders != 0)
        bitrate += m_VideoInfo.target_bitrate != 0 ? m_VideoInfo.target_bitrate : kDefaultVideoBitrate;
    if (m_AudioHeaders != 0)
    {
        if (m_AudioInfo.bitrate_nominal > 0)
            bitrate += int(m_AudioInfo.bitrate_nominal);
        else if (m_AudioInfo.bitrate_upper > 0)
            bitrate += int(m_AudioInfo.bitrate_upper);
    }
    return bitrate;
}

double MoviePlayback::RealTime() const
{
    TimeManager* time = GetTimeManagerPtr();
    return time != nullptr ? time->GetRealtimeSinceStartup() : 0.0;
}

// Returns the movie clock in seconds and records it in m_LastMovieTime, so calling it changes
// state: the next silent call measures its step from there.
double MoviePlayback::GetMovieTime(bool useAudio)
{
    if (m_AudioHeaders != 0 && useAudio)
    {
        const double rate = double(m_AudioInfo.rate);
        const double channels = double(m_AudioInfo.channels);
        double time = m_AudioPosition < 0 ? 0.0 : double(m_AudioPosition) / rate;
        // Sound already queued in the audio engine but not heard yet.
        time -= kAudioEngineBufferBytes / (2.0 * channels * rate);
        // The position stands still between decoded blocks, so the time since the last one is
        // added. At 44100 Hz, position 88200 is 2.0 seconds; read 0.1 seconds after the write it
        // gives 2.1, less the engine's buffer.
        time += RealTime() - m_AudioWriteTime;
        // When the sound stops, the silent clock below continues from this value, moving its
        // offset if the two lie too far apart.
        m_LastMovieTime = time;
        return time;
    }
    TimeManager* manager = GetTimeManagerPtr();
    double now = 0.0;
    if (manager != nullptr)
        now = manager->IsInFixedStep() ? manager->GetCurTime() : manager->GetRealtimeSinceStartup();
    now -= m_TimeOffset;
    double result = now;
    // A stall of the game (a long frame, a level load) pauses the movie instead of skipping it.
    if (now > m_LastMovieTime + kClockStepLimit || now < m_LastMovieTime)
    {
        // In both cases the result is the last time plus the limit L. With a last time of 10, a
        // clock at 15 gives an excess of 5 - L, and one that fell back to 8 gives -2 - L; either
        // way 10 + L is returned and the offset absorbs the rest.
        const double excess = now - m_LastMovieTime - kClockStepLimit;
        m_TimeOffset += excess;
        result = now - excess;
    }
    m_LastMovieTime = result;
    return result;
}

// --- Decoding ------------------------------------------------------------------------------------

bool MoviePlayback::DecodeAudio(bool audioPlaying)
{
    const int channels = m_AudioInfo.channels;
    bool progressed = false;
    while (m_AudioHeaders != 0 && audioPlaying && !m_AudioFull)
    {
        float** pcm = nullptr;
        const int available = vorbis_synthesis_pcmout(&m_AudioSynthesis, &pcm);
        if (available > 0)
        {
            // Counted in whole sample frames of 16-bit samples: 100 free bytes hold 25 stereo
            // frames.
            const int room = ((kAudioBlockBytes - m_AudioFill) / 2) / channels;
            const int frames = std::min(available, room);
            int16_t* out = reinterpret_cast<int16_t*>(m_AudioBlock + m_AudioFill);
            for (int i = 0; i < frames; ++i)
                for (int c = 0; c < channels; ++c)
                    *out++ = MovieSampleToInt16(pcm[c][i]);
            // Releases just the frames that were copied; Vorbis offers the remainder again on the
            // next pass.
            vorbis_synthesis_read(&m_AudioSynthesis, frames);
            progressed = true;
            m_AudioFill += channels * frames * 2;
            // With a channel count that does not divide the block, the block is full once no
            // further sample frame fits.
            if (kAudioBlockBytes - m_AudioFill < channels * 2)
                m_AudioFull = true;
            if (m_AudioSynthesis.granulepos >= 0)
                m_AudioPosition = m_AudioSynthesis.granulepos - available + frames;
            else
                m_AudioPosition += frames;
            m_AudioWriteTime = RealTime();
        }
        else
        {
            ogg_packet packet;
            if (ogg_stream_packetout(&m_AudioStream, &packet) <= 0)
                break;
            progressed = true;
            // A packet that does not decode is skipped, yet counts as progress because it has left
            // the queue.
            if (vorbis_synthesis(&m_SynthesisBlock, &packet) == 0)
                vorbis_synthesis_blockin(&m_AudioSynthesis, &m_SynthesisBlock);
        }
    }
    return progressed;
}

// Runs one playback step and returns true when a pending picture came due, even if there was no
// target to draw it into. Each pass decodes sound, then video, reads more data if either is short,
// and finally delivers what is due. At most one picture is pending, because the decoder hands out
// just its latest one: decoding another packet first would replace it.
bool MoviePlayback::DecodeFrame()
{
    if (m_MovieData == nullptr && !m_Loaded)
        return false;
    bool audioPlaying = false;
    if (m_AudioClip != nullptr && m_AudioChannel != nullptr)
        m_AudioChannel->isPlaying(&audioPlaying);
    bool shown = false;
    for (;;)
    {
        bool progressed = DecodeAudio(audioPlaying);

        while (m_VideoHeaders != 0 && !m_FramePending)
        {
            ogg_packet packet;
            if (ogg_stream_packetout(&m_VideoStream, &packet) <= 0)
                break;
            progressed = true;
            const int result = theora_decode_packetin(&m_VideoDecoder, &packet);
            m_FrameTime = theora_granule_time(&m_VideoDecoder, m_VideoDecoder.granulepos);
            // A frame whose time has passed is decoded but never converted: a late movie catches up.
            if (result == 0 && GetMovieTime(audioPlaying) <= m_FrameTime)
                m_FramePending = true;
        }

        // For a download this may only mean that no more bytes have arrived, so Update also asks
        // whether the stream is done before it ends the movie.
        if (!m_FramePending && !(m_AudioFull && audioPlaying) && m_ReadPosition >= m_MovieSize)
        {
            // Pages read with the headers' last chunk may still wait in the sync state: the data
            // ends only once they are queued and decoded too.
            bool queued = false;
            while (ogg_sync_pageout(&m_SyncState, &m_Page) > 0)
            {
                QueuePage();
                queued = true;
            }
            if (queued)
                continue;
            m_EndOfData = true;
            return false;
        }
        // Reads one chunk per pass, and only while a picture or a playing sound block is still
        // missing, which keeps the queues short.
        if ((!m_FramePending && m_VideoHeaders != 0) || (!m_AudioFull && m_AudioHeaders != 0 && audioPlaying))
        {
            if (ReadChunk() > 0)
                progressed = true;
            while (ogg_sync_pageout(&m_SyncState, &m_Page) > 0)
            {
                QueuePage();
                // New pages cancel an end that was reached while the download lagged behind.
                m_EndOfData = false;
                progressed = true;
            }
        }

        if (m_PlaybackStarted)
        {
            // audioPlaying is set only when there is a clip and a channel, so the clip is not null
            // here. If the clip refuses the block, it stays full and is offered again in a later
            // step.
            if (m_AudioHeaders != 0 && audioPlaying && m_AudioFull)
            {
                if (m_AudioClip->AppendStreamData(m_AudioBlock, size_t(m_AudioFill)))
                {
                    m_AudioFill = 0;
                    m_AudioFull = false;
                    progressed = true;
                }
            }
            if (m_FramePending && GetMovieTime(audioPlaying) >= m_FrameTime)
            {
                yuv_buffer yuv;
                if (m_Target != nullptr && m_Target->GetImageBuffer() != nullptr &&
                    theora_decode_YUVout(&m_VideoDecoder, &yuv) == 0)
                {
                    ConvertYUVToARGB(yuv, reinterpret_cast<uint8_t*>(m_Target->GetImageBuffer()),
                                     m_Target->GetPaddedWidth() * 4, m_Target->GetPaddedWidth());
                }
                shown = true;
                // Cleared even when no picture could be drawn, so a movie without a target still
                // moves on in time.
                m_FramePending = false;
            }
            // Both sides have decoded all they can hold, so the step ends until the clock or the
            // audio engine moves on.
            if ((m_AudioFull || m_AudioHeaders == 0 || !audioPlaying) && (m_FramePending || m_VideoHeaders == 0))
                return shown;
        }
        const bool enoughDecoded = (m_VideoHeaders == 0 || m_FramePending) &&
                                   (m_AudioHeaders == 0 || !audioPlaying || m_AudioFull);
        // The second condition lets a movie start that is too short to fill a whole sound block.
        if (!m_PlaybackStarted && (enoughDecoded || m_ReadPosition >= m_MovieSize))
        {
            m_PlaybackStarted = true;
            progressed = true;
        }
        if (shown)
            return true;
        // Nothing was decoded, read or queued: only time (a pending frame coming due) or the audio
        // engine draining the clip can move things on, so the next step tries again. Waiting here
        // would hold the main thread until then (a frame at the end of the sound, a clip whose
        // source is paused, a download that has not delivered more).
        if (!progressed)
            return false;
    }
}

// Advances the movie by one step and returns true when the target's image buffer has a new
// picture, which is the caller's cue to use it.
bool MoviePlayback::Update()
{
    if ((m_VideoHeaders == 0 && m_AudioHeaders == 0) || !m_IsPlaying)
        return false;
    bool result = false;
    bool endOfData = false;
    bool downloadDone = true;
    {
        MovieWebLock lock(m_WebStream);
        if (m_WebStream != nullptr)
        {
            // m_ReadPosition is an offset rather than a pointer, so it stays valid when the
            // download's buffer moves.
            m_MovieData = m_WebStream->GetPartialData();
            m_MovieSize = int(std::min<size_t>(m_WebStream->GetPartialSize(), 0x7FFFFFFF));
            downloadDone = m_WebStream->IsDone();
        }
        if (DecodeFrame() && m_Target != nullptr && m_Target->GetImageBuffer() != nullptr)
        {
            // Repeat the last picture column and row so that bilinear filtering at the right and
            // top edges does not blend in stale texels.
            uint32_t* buffer = m_Target->GetImageBuffer();
            const int width = GetMovieWidth();
            const int height = GetMovieHeight();
            const int bufferWidth = m_Target->GetPaddedWidth();
            const int bufferHeight = m_Target->GetPaddedHeight();
            // A picture 240 rows high in a 256-row buffer has row 239 copied to row 240. The row
            // is copied before the column, so that the column pass also fills the corner texel.
            if (bufferHeight > height && bufferHeight > 1 && bufferWidth > 0 && height > 0)
                std::memcpy(buffer + size_t(height) * bufferWidth, buffer + size_t(height - 1) * bufferWidth,
                            size_t(bufferWidth) * 4);
            if (bufferWidth > width && bufferWidth > 1 && bufferHeight > 0 && width > 0)
                for (int row = 0; row < bufferHeight; ++row)
                    buffer[size_t(row) * bufferWidth + width] = buffer[size_t(row) * bufferWidth + width - 1];
            result = true;
        }
        endOfData = m_EndOfData;
    }
    // Handled after the lock's scope has ended, because Rewind takes the lock itself.
    if (downloadDone && endOfData)
    {
        if (m_Loop)
            Rewind();
        else
        {
            // The movie stays at its end here; it goes back to the start through Stop or Rewind.
            m_IsPlaying = false;
            if (m_AudioChannel != nullptr)
            {
                PauseOwningSource();
                if (m_AudioClip != nullptr)
                    m_AudioClip->ClearStreamData();
            }
        }
    }
    return result;
}

// --- Colour conversion ---------------------------------------------------------------------------

void MoviePlayback::ConvertYUVToARGB(const yuv_buffer& yuv, uint8_t* buffer, int rowBytes, int bufferWidth) const
{
    const int width = GetMovieWidth();
    const int height = GetMovieHeight();
    // The picture must match the buffer it was sized for.
    if (m_Target != nullptr && (m_Target->GetDataWidth() != width || m_Target->GetDataHeight() != height))
        return;
    ConvertPicture(yuv, width, height, int(m_VideoInfo.offset_x), int(m_VideoInfo.offset_y), buffer, rowBytes,
                   bufferWidth);
}

// Works on blocks of 2 by 2 pixels that share one chroma pair, and flips the rows, since textures
// keep the bottom row first. The offsets select the visible part of the coded frame. With an odd
// width, the second column of the last block lands one texel past the picture if the buffer is
// wide enough, and is skipped otherwise.
void MoviePlayback::ConvertPicture(const yuv_buffer& yuv, int width, int height, int offsetX, int offsetY,
                                   uint8_t* buffer, int rowBytes, int bufferWidth)
{
    if (yuv.u == nullptr || yuv.v == nullptr || yuv.y == nullptr || width <= 0 || height <= 0)
        return;
    if (yuv.y_width <= 0 || yuv.y_height <= 0 || yuv.uv_width <= 0 || yuv.uv_height <= 0)
        return;
    const MovieColourTables& t = MovieTables();
    const uint8_t* clamp = t.clamp;
    // Samples are read inside the planes: a pair that reaches past an odd picture's last row or
    // column repeats its last sample.
    const int lastLumaRow = yuv.y_height - 1;
    const int lastLumaColumn = yuv.y_width - 1;
    const int lastChromaRow = yuv.uv_height - 1;
    const int lastChromaColumn = yuv.uv_width - 1;
    const bool secondColumnFits = bufferWidth >= 2;
    for (int i = 0; i < height; i += 2)
    {
        const int row0 = std::min(offsetY + i, lastLumaRow);
        const int row1 = std::min(offsetY + i + 1, lastLumaRow);
        const uint8_t* luma0 = yuv.y + ptrdiff_t(row0) * yuv.y_stride;
        const uint8_t* luma1 = yuv.y + ptrdiff_t(row1) * yuv.y_stride;
        // The chroma planes have half the resolution: with offsetY 4 and i 6, luma rows 10 and 11
        // use chroma row 5.
        const int chromaRow = std::min(offsetY / 2 + i / 2, lastChromaRow);
        const uint8_t* cb = yuv.u + ptrdiff_t(chromaRow) * yuv.uv_stride;
        const uint8_t* cr = yuv.v + ptrdiff_t(chromaRow) * yuv.uv_stride;
        // Picture row i goes to buffer row height - 1 - i; for an odd height the pair's second row
        // lands in the spare row in front of the buffer.
        uint8_t* out0 = buffer + ptrdiff_t(height - 1 - i) * rowBytes;
        // For a height of 3, the pass with i = 2 writes out0 to row 0 and out1 to row -1, so the
        // memory before buffer must belong to the caller.
        uint8_t* out1 = buffer + ptrdiff_t(height - 2 - i) * rowBytes;
        for (int j = 0; j < width; j += 2)
        {
            const int column0 = std::min(offsetX + j, lastLumaColumn);
            const int column1 = std::min(offsetX + j + 1, lastLumaColumn);
            const int chromaColumn = std::min(offsetX / 2 + j / 2, lastChromaColumn);
            const int u = cb[chromaColumn];
            const int v = cr[chromaColumn];
            // The chroma part is worked out once for the four pixels. For y 81, u 90 and v 240 the
            // luma is 75 and the offsets are 179, -76 and -77, which clamp to red 254, green 0 and
            // blue 0.
            const int red = t.crToRed[v];
            const int green = -t.cbToGreen[u] - t.crToGreen[v];
            const int blue = t.cbToBlue[u];
            auto put = [&](uint8_t* pixel, int y) {
                const int l = t.luma[y];
                // Byte 0, the alpha in this layout, is not written and keeps the value the buffer
                // already had.
                pixel[1] = clamp[l + red];
                pixel[2] = clamp[l + green];
                pixel[3] = clamp[l + blue];
            };
            put(out0 + j * 4, luma0[column0]);
            put(out1 + j * 4, luma1[column0]);
            if (j + 1 < bufferWidth && secondColumnFits)
            {
                put(out0 + (j + 1) * 4, luma0[column1]);
                put(out1 + (j + 1) * 4, luma1[column1]);
            }
        }
    }
}
