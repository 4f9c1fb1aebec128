#pragma once
// Streamed sounds: the bytes of a stream come from memory, a stretch of a file or the caller's file
// callbacks and are decoded a little ahead of the voice that plays them; a sound the caller fills
// gives its PCM through its read callback. Ogg Vorbis decodes
// incrementally (also while a download is still arriving); other formats are decoded whole when
// the stream opens and then served from memory.
//
// A stream's decoder and its ring of decoded frames sit behind the stream's own lock. The
// system's streaming thread keeps the rings filled; the mixer takes frames from them and decodes
// on the spot only when a ring has run short. Lock order: the system's lock before a stream's.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "Platform/AudioEngine/AudioEngine.h"

namespace FMOD
{
// Frames of an unknown length (a stream that cannot seek does not know where it ends).
constexpr unsigned kUnknownStreamLength = 0xFFFFFFFFu;

class StreamDecoder
{
public:
    virtual ~StreamDecoder() = default;
    // Decodes up to maxFrames interleaved frames; 0 with ended (the data is over) or starved (the
    // source has no more bytes yet) set, or on a decoding failure (ended).
    virtual size_t Decode(float* out, size_t maxFrames, bool& ended, bool& starved) = 0;
    // Moves to a frame; false when the source cannot seek or the frame lies beyond the end.
    virtual bool SeekFrame(uint64_t frame) = 0;
    // The sound the decoder belongs to (handed to the caller's PCM read callback).
    virtual void SetSound(Sound*) {}
    // Frames the stream's ring may hold ahead of the mixer; 0 for the default. A sound its caller
    // fills keeps no more than its decode buffer ahead, so that the caller knows what is queued.
    virtual size_t RingFrames() const { return 0; }

    FMOD_SOUND_TYPE type = FMOD_SOUND_TYPE_UNKNOWN;
    FMOD_SOUND_FORMAT format = FMOD_SOUND_FORMAT_NONE;
    int bits = 0;
    int channels = 0;
    int frequency = 0;
    unsigned frames = kUnknownStreamLength;
};

// Opens the stream's source and its decoder, reading no more than the headers (and the whole data
// for formats that do not stream). FMOD_ERR_NOTREADY when the source has no bytes yet.
FMOD_RESULT OpenStreamDecoder(const char* name_or_data, FMOD_MODE mode, const FMOD_CREATESOUNDEXINFO* exinfo,
                              std::unique_ptr<StreamDecoder>& decoder);

class SoundStream
{
public:
    explicit SoundStream(std::unique_ptr<StreamDecoder> decoder);

    // Decodes until the ring holds at least `frames` frames (at most its capacity), the data ends or
    // the source starves. Loops back to the start at the end when `loop` is set.
    void Fill(size_t frames, bool loop);
    // Takes up to `frames` frames from the ring; returns how many.
    size_t Take(float* out, size_t frames);
    // Empties the ring and moves the decoder to the frame; false when it cannot seek there.
    bool Restart(uint64_t frame);
    // Releases the decoder and its source (closing the caller's file); nothing decodes afterwards.
    void Close();

    int Channels() const { return m_Channels; }
    size_t Buffered() const { return m_Count; }
    size_t Capacity() const { return m_Capacity; }
    bool Ended() const { return m_Ended; }
    bool Starved() const { return m_Starved; }
    bool Closed() const { return !m_Decoder; }
    void SetSound(Sound* sound)
    {
        if (m_Decoder)
            m_Decoder->SetSound(sound);
    }

    std::mutex lock;

private:
    std::unique_ptr<StreamDecoder> m_Decoder;
    int m_Channels;
    size_t m_Capacity;
    std::vector<float> m_Ring;
    size_t m_Read = 0, m_Count = 0;
    std::vector<float> m_Scratch;
    bool m_Ended = false;
    bool m_Starved = false;
};

// What a voice playing a stream holds: frames taken from the stream's ring (the window), starting at
// the stream's continuous frame index windowStart, and its position in those continuous frames.
struct StreamCursor
{
    std::vector<float> window;
    uint64_t windowStart = 0;
    double position = 0;
};
} // namespace FMOD
