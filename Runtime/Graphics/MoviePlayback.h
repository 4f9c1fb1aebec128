#pragma once
// Plays an Ogg file with one Theora video stream, one Vorbis sound stream or both, from bytes in
// memory or from a download that is still arriving. Each step it decodes sound into 16 KB blocks of
// 16-bit PCM for an AudioClip, decodes video until the next frame is due on the movie clock and
// converts that frame from Y'CbCr to ARGB32 into its video texture's pixel buffer. The clock follows
// the sound while it plays and a real-time clock limited to 0.1-second steps otherwise.

#include <cstdint>

#include <ogg/ogg.h>
#include <theora/theora.h>
#include <vorbis/codec.h>

#include "Runtime/Audio/AudioClip.h"

class BaseVideoTexture;
class WWW;

class MoviePlayback : public MovieSoundTrack
{
public:
    static constexpr int kReadChunkBytes = 4096;
    static constexpr int kAudioBlockBytes = 16384;
    static constexpr int kMinimumWebBytes = 16384;
    static constexpr double kAudioEngineBufferBytes = 65536.0;
    static constexpr double kClockStepLimit = 0.1;
    static constexpr int kDefaultVideoBitrate = 500000;
    // Pictures beyond this side are refused before the decoder allocates its frames.
    static constexpr uint32_t kMaxPictureSide = 8192;

    MoviePlayback();
    ~MoviePlayback() override;
    MoviePlayback(const MoviePlayback&) = delete;
    MoviePlayback& operator=(const MoviePlayback&) = delete;

    // Parses the headers; the target, clip and web stream are set before. The data stays the
    // caller's and must outlive the playback's use of it.
    bool LoadMoveData(const uint8_t* data, int size);
    // False until 16384 bytes have arrived; then LoadMoveData on what arrived so far.
    bool LoadMovieFromWWW(WWW* www);
    // The per-frame step: true when a new frame was written into the target's pixel buffer.
    bool Update();
    void Play();
    void Pause();
    void Stop();
    void Rewind();
    void SetLoop(bool loop);
    void SetAudioChannel(FMOD::Channel* channel) override;
    void ForgetAudioClip(AudioClip* clip) override;

    int GetMovieWidth() const;
    int GetMovieHeight() const;
    int GetAudioRate() const override;
    int GetAudioChannelCount() const override;
    float GetMovieDuration() const override { return m_Duration; }
    // Estimated bits per second of the streams.
    int GetBitrate() const;
    // The movie clock in seconds (the sound's when useAudio and there is sound).
    double GetMovieTime(bool useAudio);

    void SetMovieTexture(BaseVideoTexture* target) { m_Target = target; }
    BaseVideoTexture* GetMovieTexture() const { return m_Target; }
    // A clip replaced by another (or by none) no longer plays this movie's sound. A clip carries
    // one movie's sound: one that already carries another movie's is refused with a logged error
    // (false), and this movie plays without sound.
    bool SetMovieAudioClip(AudioClip* clip);
    AudioClip* GetMovieAudioClip() const { return m_AudioClip; }
    FMOD::Channel* GetAudioChannel() const { return m_AudioChannel; }
    float GetDuration() const { return m_Duration; }
    bool IsLoaded() const { return m_Loaded; }
    bool IsPlaying() const { return m_IsPlaying; }
    bool GetLoop() const { return m_Loop; }
    bool HasVideo() const { return m_VideoHeaders != 0; }
    bool HasAudio() const { return m_AudioHeaders != 0; }
    double GetFrameTime() const { return m_FrameTime; }

    // Writes the Y'CbCr frame into an ARGB32 buffer (row 0 the bottom of the picture), two rows
    // and two columns at a time. Exposed for the benchmark and the conversion tests.
    void ConvertYUVToARGB(const yuv_buffer& yuv, uint8_t* buffer, int rowBytes, int bufferWidth) const;
    // The same conversion for a picture of the given size and offset in the planes.
    static void ConvertPicture(const yuv_buffer& yuv, int width, int height, int offsetX, int offsetY,
                               uint8_t* buffer, int rowBytes, int bufferWidth);

private:
    bool FindStreams();
    bool ParseHeaders();
    int ReadChunk();
    void QueuePage();
    bool DecodeFrame();
    // True when it took a packet or wrote samples.
    bool DecodeAudio(bool audioPlaying);
    void Cleanup();
    // Frees every header record and test stream of a load that failed.
    void ClearHeaders();
    void PauseOwningSource();
    double RealTime() const;

    ogg_sync_state m_SyncState;
    ogg_page m_Page;
    int m_VideoHeaders = 0;
    ogg_stream_state m_VideoStream;
    theora_info m_VideoInfo;
    theora_comment m_VideoComments;
    theora_state m_VideoDecoder;
    int m_AudioHeaders = 0;
    ogg_stream_state m_AudioStream;
    vorbis_info m_AudioInfo;
    vorbis_comment m_AudioComments;
    vorbis_dsp_state m_AudioSynthesis;
    vorbis_block m_SynthesisBlock;
    bool m_PlaybackStarted = false;
    bool m_FramePending = false;
    double m_FrameTime = 0.0;
    int m_AudioFill = 0;
    bool m_AudioFull = false;
    uint8_t* m_AudioBlock = nullptr;
    int64_t m_AudioPosition = -1;
    double m_AudioWriteTime = 0.0;
    bool m_EndOfData = false;
    const uint8_t* m_MovieData = nullptr;
    int m_MovieSize = 0;
    int m_ReadPosition = 0;
    double m_TimeOffset = 0.0;
    double m_LastMovieTime = 0.0;
    bool m_Loaded = false;
    bool m_IsPlaying = false;
    bool m_Loop = false;
    float m_Duration = -1.0f;
    BaseVideoTexture* m_Target = nullptr;
    AudioClip* m_AudioClip = nullptr;
    WWW* m_WebStream = nullptr;
    FMOD::Channel* m_AudioChannel = nullptr;
    // Which of the records above hold allocations.
    bool m_VideoDecoderReady = false;
    bool m_AudioSynthesisReady = false;
    bool m_HeaderRecordsReady = false;
};
