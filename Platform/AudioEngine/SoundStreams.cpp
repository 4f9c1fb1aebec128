/*
 * Opens sounds for streaming and keeps a ring of decoded frames ready for the voice that plays
 * them. OpenStreamDecoder picks a byte source, peeks at its first bytes and builds a decoder: an
 * incremental one for Ogg Vorbis, the caller's read callback for user PCM, a fully decoded buffer
 * for the rest. SoundStream::Fill pulls chunks from that decoder into the ring and Take copies
 * them out in order. Decoders tell "over" from "nothing yet" through the ended and starved flags,
 * which Fill turns into the stream's state. The SoundStream methods do not take the stream's lock
 * themselves, so the caller must hold it.
 */
#include "Platform/AudioEngine/SoundStreams.h"

#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "Platform/AudioEngine/SoundDecoders.h"

namespace FMOD
{
namespace
{
// Vorbis and user PCM streams with more channels are refused, which bounds the buffers sized from
// their channel count.
constexpr int kMaxStreamChannels = 32;
// Frames a ring holds, and frames decoded at a time.
constexpr size_t kRingFrames = 16384;
// Also the size of the scratch buffer, so Fill must not ask a decoder for more than this at once.
constexpr size_t kDecodeChunkFrames = 2048;

// Where a stream's bytes come from. Seek answers -1 when the source cannot seek there.
class ByteSource
{
public:
    virtual ~ByteSource() = default;
    // Up to count bytes; fewer at the end of the data, or with starved set when more may come.
    virtual size_t Read(void* out, size_t count, bool& starved) = 0;
    virtual int Seek(int64_t offset, int whence) = 0;
    // Counted from the start of the source's own data, which for a stretch of a file is not the
    // start of the file.
    virtual int64_t Tell() const = 0;
};

// A copy of bytes held in memory (the caller may free its data once the stream is made).
class MemorySource : public ByteSource
{
public:
    MemorySource(const uint8_t* data, size_t size) : m_Bytes(data, data + size) {}
    size_t Read(void* out, size_t count, bool&) override
    {
        // Cannot underflow, because Read and Seek keep m_Position within 0 and the size. At the
        // end n is 0; memory has nothing more to wait for, so starved is left alone.
        const size_t n = std::min(count, m_Bytes.size() - m_Position);
        std::memcpy(out, m_Bytes.data() + m_Position, n);
        m_Position += n;
        return n;
    }
    int Seek(int64_t offset, int whence) override
    {
        const int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? int64_t(m_Position) : int64_t(m_Bytes.size());
        const int64_t target = base + offset;
        // The position just past the last byte is valid: libvorbisfile seeks to the end to learn
        // how long the data is.
        if (target < 0 || target > int64_t(m_Bytes.size()))
            return -1;
        m_Position = size_t(target);
        return 0;
    }
    int64_t Tell() const override { return int64_t(m_Position); }

private:
    std::vector<uint8_t> m_Bytes;
    size_t m_Position = 0;
};

// A stretch of a file: length bytes from offset (length 0: to the end of the file).
class FileSource : public ByteSource
{
public:
    ~FileSource() override
    {
        // Also covers an Open that failed after fopen succeeded.
        if (m_File)
            std::fclose(m_File);
    }
    FMOD_RESULT Open(const char* path, unsigned offset, unsigned length)
    {
        m_File = std::fopen(path, "rb");
        if (!m_File)
            return FMOD_ERR_FILE_NOTFOUND;
        if (std::fseek(m_File, 0, SEEK_END) != 0)
            return FMOD_ERR_FILE_COULDNOTSEEK;
        const long end = std::ftell(m_File);
        // An offset equal to the file's size passes and gives an empty stretch.
        if (end < 0 || uint64_t(offset) > uint64_t(end))
            return FMOD_ERR_FILE_EOF;
        m_Offset = offset;
        // In a 1000 byte file with offset 200, length 0 gives 800 bytes, length 300 gives 300, and
        // length 900 is cut to the 800 that exist.
        m_Size = length != 0 ? std::min<int64_t>(length, end - int64_t(offset)) : end - int64_t(offset);
        // Leaves the file standing at the stretch's start, which is what m_Position 0 means to
        // Read.
        return std::fseek(m_File, long(m_Offset), SEEK_SET) == 0 ? FMOD_OK : FMOD_ERR_FILE_COULDNOTSEEK;
    }
    size_t Read(void* out, size_t count, bool&) override
    {
        // Clipped to the stretch, so bytes that follow it in the file are not decoded as part of
        // the sound.
        const size_t n = std::min<int64_t>(int64_t(count), m_Size - m_Position);
        const size_t got = n != 0 ? std::fread(out, 1, n, m_File) : 0;
        m_Position += int64_t(got);
        return got;
    }
    int Seek(int64_t offset, int whence) override
    {
        const int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? m_Position : m_Size;
        const int64_t target = base + offset;
        // Targets are relative to the stretch and m_Offset is added only for the file itself: with
        // offset 200, a seek to 50 moves the file to 250 while Tell answers 50.
        if (target < 0 || target > m_Size || std::fseek(m_File, long(m_Offset + target), SEEK_SET) != 0)
            return -1;
        m_Position = target;
        return 0;
    }
    int64_t Tell() const override { return m_Position; }

private:
    FILE* m_File = nullptr;
    int64_t m_Offset = 0;
    int64_t m_Size = 0;
    int64_t m_Position = 0;
};

// The caller's file callbacks. The size that the open callback reports tells a partial file (a
// download still arriving) from a whole one: the end of the data before that size starves the
// stream instead of ending it, and so does a read the callback answers with "not ready".
class CallbackSource : public ByteSource
{
public:
    // Keeps its own copy of the structure, since the callbacks are needed long after the opening
    // call has returned.
    explicit CallbackSource(const FMOD_CREATESOUNDEXINFO& exinfo) : m_Info(exinfo) {}
    ~CallbackSource() override
    {
        // Closes only what useropen really opened; the close callback is optional.
        if (m_Opened && m_Info.userclose)
            m_Info.userclose(m_Handle, m_UserData);
    }
    FMOD_RESULT Open(const char* name)
    {
        unsigned size = 0;
        const FMOD_RESULT result = m_Info.useropen(name, 0, &size, &m_Handle, &m_UserData);
        if (result != FMOD_OK)
            return result;
        m_Opened = true;
        m_Size = int64_t(size);
        return FMOD_OK;
    }
    size_t Read(void* out, size_t count, bool& starved) override
    {
        // The callback counts in unsigned, so the request is capped before it is narrowed.
        count = std::min<size_t>(count, 0x7FFFFFFF);
        unsigned got = 0;
        const FMOD_RESULT result = m_Info.userread(m_Handle, out, unsigned(count), &got, m_UserData);
        // The end of the file may still deliver its last bytes; with any other failure the
        // reported count is ignored and the position stays put.
        if (result != FMOD_OK && result != FMOD_ERR_FILE_EOF)
            got = 0;
        // A callback that reports more than it was asked for must not push the position past what
        // was requested.
        got = std::min<unsigned>(got, unsigned(count));
        m_Position += got;
        // With a reported size of 1000, a read of 100 at 600 that yields 40 ends at 640 and
        // starves. At 1000 a read yields 0 without starving, which is the real end.
        if (result == FMOD_ERR_NOTREADY || (got < count && m_Position < m_Size))
            starved = true;
        return got;
    }
    int Seek(int64_t offset, int whence) override
    {
        // Without a seek callback every seek fails, even one to the current position, and this is
        // how VorbisStreamDecoder finds out that it must open without seeking.
        if (!m_Info.userseek)
            return -1;
        const int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? m_Position : m_Size;
        const int64_t target = base + offset;
        if (target < 0 || target > m_Size || m_Info.userseek(m_Handle, unsigned(target), m_UserData) != FMOD_OK)
            return -1;
        m_Position = target;
        return 0;
    }
    int64_t Tell() const override { return m_Position; }

private:
    FMOD_CREATESOUNDEXINFO m_Info;
    void* m_Handle = nullptr;
    void* m_UserData = nullptr;
    bool m_Opened = false;
    int64_t m_Size = 0;
    int64_t m_Position = 0;
};

// Ogg Vorbis decoded as it is played.
class VorbisStreamDecoder : public StreamDecoder
{
public:
    explicit VorbisStreamDecoder(std::unique_ptr<ByteSource> source) : m_Source(std::move(source)) {}
    ~VorbisStreamDecoder() override
    {
        // Runs before the members are destroyed, so m_Source still exists while libvorbisfile lets
        // go of its state.
        if (m_Open)
            ov_clear(&m_File);
    }

    FMOD_RESULT Open()
    {
        // A source that cannot seek (a download played while it arrives) opens without seeking:
        // its length stays unknown.
        const bool seekable = m_Source->Seek(0, SEEK_CUR) == 0;
        // No close callback is given, because m_Source owns the source and outlives m_File's use
        // of it.
        ov_callbacks callbacks = {Read, seekable ? SeekSource : nullptr, nullptr, Tell};
        m_Starved = false;
        // Registers this object's address with libvorbisfile, so the decoder must not be moved or
        // copied after opening.
        const int openResult = ov_open_callbacks(this, &m_File, nullptr, 0, callbacks);
        // Headers cut short by a source that is still waiting for bytes ask for another try later
        // and are not taken for a bad format.
        if (openResult != 0)
            return m_Starved ? FMOD_ERR_NOTREADY : FMOD_ERR_FORMAT;
        // Set before the layout is checked, so that a refusal below still clears m_File in the
        // destructor.
        m_Open = true;
        const vorbis_info* info = ov_info(&m_File, -1);
        if (!info || info->channels < 1 || info->channels > kMaxStreamChannels || info->rate <= 0 || info->rate > 384000)
            return FMOD_ERR_FORMAT;
        type = FMOD_SOUND_TYPE_OGGVORBIS;
        format = FMOD_SOUND_FORMAT_PCM16;
        bits = 16;
        channels = info->channels;
        frequency = int(info->rate);
        if (ov_seekable(&m_File))
        {
            const ogg_int64_t total = ov_pcm_total(&m_File, -1);
            // A total that reaches the marker value is stored as unknown, so a real length is
            // never confused with it.
            frames = total >= 0 && total < ogg_int64_t(kUnknownStreamLength) ? unsigned(total) : kUnknownStreamLength;
        }
        return FMOD_OK;
    }

    size_t Decode(float* out, size_t maxFrames, bool& ended, bool& starved) override
    {
        size_t done = 0;
        while (done < maxFrames)
        {
            float** data = nullptr;
            int section = 0;
            // Cleared before each read, so that after the call it tells only whether this read ran
            // into a starved source.
            m_Starved = false;
            const long got = ov_read_float(&m_File, &data, int(std::min<size_t>(maxFrames - done, 4096)), &section);
            // A hole is a gap in the data, not its end; decoding goes on with what follows.
            if (got == OV_HOLE)
                continue;
            if (got <= 0)
            {
                // libvorbisfile sees a starved source as the end of its data and answers 0, so
                // only the flag tells the two apart. Negative results are errors and end the
                // stream.
                if (got == 0 && m_Starved)
                    starved = true;
                else
                    ended = true;
                break;
            }
            // A chained stream may change its layout; only the first one's is played.
            const vorbis_info* now = ov_info(&m_File, section);
            if (!now || now->channels != channels)
            {
                ended = true;
                break;
            }
            // libvorbisfile gives one array per channel and the output is interleaved: in stereo,
            // with done at 0, frame 3 of channel 1 lands in out[(0 + 3) * 2 + 1], which is out[7].
            for (long i = 0; i < got; ++i)
                for (int c = 0; c < channels; ++c)
                    out[(done + size_t(i)) * size_t(channels) + size_t(c)] = data[c][i];
            done += size_t(got);
        }
        return done;
    }

    bool SeekFrame(uint64_t frame) override
    {
        if (!ov_seekable(&m_File) || (frames != kUnknownStreamLength && frame > frames))
            return false;
        return ov_pcm_seek(&m_File, ogg_int64_t(frame)) == 0;
    }

private:
    static size_t Read(void* ptr, size_t size, size_t count, void* user)
    {
        VorbisStreamDecoder& self = *static_cast<VorbisStreamDecoder*>(user);
        // Also keeps the division below from dividing by zero.
        if (size == 0 || count == 0)
            return 0;
        bool starved = false;
        const size_t got = self.m_Source->Read(ptr, size * count, starved);
        if (starved)
            self.m_Starved = true;
        // Answers in whole items, as fread does.
        return got / size;
    }
    static int SeekSource(void* user, ogg_int64_t offset, int whence)
    {
        return static_cast<VorbisStreamDecoder*>(user)->m_Source->Seek(offset, whence);
    }
    static long Tell(void* user) { return long(static_cast<VorbisStreamDecoder*>(user)->m_Source->Tell()); }

    std::unique_ptr<ByteSource> m_Source;
    OggVorbis_File m_File = {};
    bool m_Open = false;
    bool m_Starved = false;
};

// Formats that do not stream: decoded whole when the stream opens, then served from memory.
class DecodedStreamDecoder : public StreamDecoder
{
public:
    explicit DecodedStreamDecoder(DecodedSound decoded) : m_Sound(std::move(decoded))
    {
        // Read from m_Sound, because the parameter has been moved from by now.
        type = m_Sound.type;
        format = m_Sound.format;
        bits = m_Sound.bits;
        channels = m_Sound.channels;
        frequency = m_Sound.frequency;
        frames = m_Sound.frames;
    }
    size_t Decode(float* out, size_t maxFrames, bool& ended, bool&) override
    {
        // Cannot underflow: SeekFrame refuses frames past the end and Decode never steps beyond
        // it.
        const size_t n = std::min<size_t>(maxFrames, m_Sound.frames - m_Position);
        if (n == 0)
        {
            // Also a sound of no frames at all, whose samples have no storage to copy from.
            ended = true;
            return 0;
        }
        std::memcpy(out, m_Sound.pcm.data() + m_Position * size_t(channels), n * size_t(channels) * sizeof(float));
        m_Position += n;
        return n;
    }
    bool SeekFrame(uint64_t frame) override
    {
        if (frame > m_Sound.frames)
            return false;
        m_Position = size_t(frame);
        return true;
    }

private:
    DecodedSound m_Sound;
    size_t m_Position = 0;
};

// A source whose first bytes were already read (to look at the header) gives them again first,
// so that a source which cannot seek back still starts from its beginning.
class ReplayingSource : public ByteSource
{
public:
    ReplayingSource(std::vector<uint8_t> head, std::unique_ptr<ByteSource> inner)
        : m_Head(std::move(head)), m_Inner(std::move(inner))
    {
    }
    size_t Read(void* out, size_t count, bool& starved) override
    {
        // With 4 bytes in the head, a first read of 10 takes 4 from it and the other 6 from the
        // source.
        const size_t fromHead = std::min(count, m_Head.size() - m_HeadPosition);
        std::memcpy(out, m_Head.data() + m_HeadPosition, fromHead);
        m_HeadPosition += fromHead;
        // Returns here so that the source is not asked for zero bytes, which could reach the
        // caller's read callback.
        if (fromHead == count)
            return count;
        return fromHead + m_Inner->Read(static_cast<uint8_t*>(out) + fromHead, count - fromHead, starved);
    }
    int Seek(int64_t offset, int whence) override
    {
        // Within the replayed head only the check "where am I" is answered; real moves go to the
        // source, after which the head is behind us.
        if (whence == SEEK_CUR && offset == 0)
            return m_Inner->Seek(0, SEEK_CUR);
        // The source already stands past the whole head, so a relative move must start from Tell
        // and be made absolute. With 1 of 4 head bytes given out, a move by 2 goes to 3.
        const int64_t target = whence == SEEK_CUR ? Tell() + offset : offset;
        if (m_Inner->Seek(whence == SEEK_CUR ? target : offset, whence == SEEK_CUR ? SEEK_SET : whence) != 0)
            return -1;
        // Marks the head as used up, but only after the source has really moved; a failed seek
        // leaves the replay where it was.
        m_HeadPosition = m_Head.size();
        return 0;
    }
    // The source's position less the head bytes still to be given: with 4 read and 1 given out, 4
    // - 3 = 1.
    int64_t Tell() const override { return m_Inner->Tell() - int64_t(m_Head.size() - m_HeadPosition); }

private:
    std::vector<uint8_t> m_Head;
    size_t m_HeadPosition = 0;
    std::unique_ptr<ByteSource> m_Inner;
};
// A sound the caller fills through its PCM read callback, block by block: a block the callback
// answers with "not ready" starves the stream (nothing taken), any other failure ends it. It
// cannot seek, except to where it stands at its start.
class UserPCMDecoder : public StreamDecoder
{
public:
    // Takes the layout from exinfo, since user PCM has no header. Only the three sample formats
    // that Decode converts are accepted.
    FMOD_RESULT Open(const FMOD_CREATESOUNDEXINFO& exinfo)
    {
        m_Read = exinfo.pcmreadcallback;
        switch (exinfo.format)
        {
        case FMOD_SOUND_FORMAT_PCM8: m_SampleBytes = 1; break;
        case FMOD_SOUND_FORMAT_PCM16: m_SampleBytes = 2; break;
        case FMOD_SOUND_FORMAT_PCMFLOAT: m_SampleBytes = 4; break;
        default: return FMOD_ERR_FORMAT;
        }
        if (exinfo.numchannels < 1 || exinfo.numchannels > kMaxStreamChannels || exinfo.defaultfrequency <= 0 ||
            exinfo.defaultfrequency > 384000)
            return FMOD_ERR_INVALID_PARAM;
        type = FMOD_SOUND_TYPE_USER;
        format = exinfo.format;
        bits = m_SampleBytes * 8;
        channels = exinfo.numchannels;
        frequency = exinfo.defaultfrequency;
        const uint64_t frameBytes = uint64_t(m_SampleBytes) * uint64_t(channels);
        // The length is in bytes: 176400 bytes of 16 bit stereo, at 4 bytes a frame, are 44100
        // frames. A partial last frame is dropped, and 0xFFFFFFFF means endless.
        frames = exinfo.length == 0xFFFFFFFFu ? kUnknownStreamLength : unsigned(exinfo.length / frameBytes);
        // Blocks of the decode buffer's size (in frames; 4096 when not given).
        m_BlockFrames = exinfo.decodebuffersize != 0 ? std::min<size_t>(exinfo.decodebuffersize, 65536) : 4096;
        // Sized once for a whole block; Decode never asks the callback for more than
        // m_BlockFrames.
        m_Bytes.resize(m_BlockFrames * size_t(frameBytes));
        return FMOD_OK;
    }
    void SetSound(Sound* sound) override { m_Sound = sound; }
    size_t RingFrames() const override { return m_BlockFrames; }

    size_t Decode(float* out, size_t maxFrames, bool& ended, bool& starved) override
    {
        size_t done = 0;
        while (done < maxFrames)
        {
            size_t n = std::min(m_BlockFrames, maxFrames - done);
            if (frames != kUnknownStreamLength)
                n = std::min<size_t>(n, frames - m_Position);
            // Only a known length that is used up brings this to 0, as the block size and the room
            // left are both at least 1.
            if (n == 0)
            {
                ended = true;
                break;
            }
            const size_t samples = n * size_t(channels);
            // The callback has no way to report a short block, so on success all n frames count as
            // delivered.
            const FMOD_RESULT result = m_Read(m_Sound, m_Bytes.data(), unsigned(samples * size_t(m_SampleBytes)));
            // Neither done nor m_Position moves, so the next call asks for this block again.
            // Blocks already converted are still returned.
            if (result == FMOD_ERR_NOTREADY)
            {
                starved = true;
                break;
            }
            if (result != FMOD_OK)
            {
                ended = true;
                break;
            }
            float* to = out + done * size_t(channels);
            for (size_t i = 0; i < samples; ++i)
            {
                const uint8_t* s = m_Bytes.data() + i * size_t(m_SampleBytes);
                float v;
                // Eight bit samples are signed: -128 becomes -1.0 and 64 becomes 0.5. The 16 bit
                // ones are put together low byte first, then divided by 32768 in the same way.
                if (m_SampleBytes == 1)
                    v = float(int8_t(s[0])) / 128.0f;
                else if (m_SampleBytes == 2)
                    v = float(int16_t(uint16_t(s[0] | (s[1] << 8)))) / 32768.0f;
                else
                    std::memcpy(&v, s, 4);
                to[i] = v;
            }
            done += n;
            m_Position += n;
        }
        return done;
    }
    bool SeekFrame(uint64_t frame) override { return frame == 0 && m_Position == 0; }

private:
    FMOD_SOUND_PCMREADCALLBACK m_Read = nullptr;
    Sound* m_Sound = nullptr;
    int m_SampleBytes = 2;
    size_t m_BlockFrames = 4096;
    std::vector<uint8_t> m_Bytes;
    uint64_t m_Position = 0;
};
} // namespace

FMOD_RESULT OpenStreamDecoder(const char* name_or_data, FMOD_MODE mode, const FMOD_CREATESOUNDEXINFO* exinfo,
                              std::unique_ptr<StreamDecoder>& decoder)
{
    // Clears the result first, so that the caller finds no decoder after an error.
    decoder.reset();
    // Comes before any source is chosen, because such a sound has no bytes to open or to look at.
    if ((mode & FMOD_OPENUSER) && exinfo && exinfo->pcmreadcallback)
    {
        auto user = std::make_unique<UserPCMDecoder>();
        if (const FMOD_RESULT result = user->Open(*exinfo); result != FMOD_OK)
            return result;
        decoder = std::move(user);
        return FMOD_OK;
    }
    std::unique_ptr<ByteSource> source;
    if (name_or_data && !(mode & (FMOD_OPENRAW | FMOD_OPENUSER)))
    {
        if (mode & FMOD_OPENMEMORY)
        {
            // The length is the only way to know where data in memory ends.
            if (!exinfo)
                return FMOD_ERR_INVALID_PARAM;
            source = std::make_unique<MemorySource>(reinterpret_cast<const uint8_t*>(name_or_data), exinfo->length);
        }
        else if (exinfo && exinfo->useropen && exinfo->userread)
        {
            auto callbacks = std::make_unique<CallbackSource>(*exinfo);
            // On failure the source is destroyed without calling userclose, as nothing was opened.
            if (const FMOD_RESULT result = callbacks->Open(name_or_data); result != FMOD_OK)
                return result;
            source = std::move(callbacks);
        }
        else
        {
            auto file = std::make_unique<FileSource>();
            if (const FMOD_RESULT result =
                    file->Open(name_or_data, exinfo ? exinfo->fileoffset : 0, exinfo ? exinfo->length : 0);
                result != FMOD_OK)
                return result;
            source = std::move(file);
        }
    }
    if (source)
    {
        std::vector<uint8_t> head(4);
        bool starved = false;
        // Shrinks the head to what was really read, so short data is neither checked nor replayed
        // with padding.
        head.resize(source->Read(head.data(), head.size(), starved));
        if (LooksLikeOgg(head.data(), head.size()))
        {
            auto vorbis = std::make_unique<VorbisStreamDecoder>(
                std::make_unique<ReplayingSource>(std::move(head), std::move(source)));
            const FMOD_RESULT result = vorbis->Open();
            if (result != FMOD_OK)
                return result;
            decoder = std::move(vorbis);
            return FMOD_OK;
        }
        // Too few bytes have arrived to tell the format, so the caller has to try again. Short
        // data that is complete goes on to DecodeSound.
        if (starved && head.size() < 4)
            return FMOD_ERR_NOTREADY;
    }
    // Everything else decodes whole (the callbacks' file is opened afresh for it).
    source.reset();
    DecodedSound decoded;
    // The stream flag is taken off, since this call wants the whole sound decoded at once.
    const FMOD_RESULT result = DecodeSound(name_or_data, mode & ~FMOD_MODE(FMOD_CREATESTREAM), exinfo, decoded);
    if (result != FMOD_OK)
        return result;
    decoder = std::make_unique<DecodedStreamDecoder>(std::move(decoded));
    return FMOD_OK;
}

// The initialisers depend on the order in which the members are declared: m_Decoder must come
// first, then the channels and the capacity that size the buffers. A decoder's own ring size is
// used up to kRingFrames, so 4096 stays 4096 and 65536 becomes 16384.
SoundStream::SoundStream(std::unique_ptr<StreamDecoder> decoder)
    : m_Decoder(std::move(decoder)), m_Channels(m_Decoder->channels),
      m_Capacity(m_Decoder->RingFrames() != 0 ? std::min(m_Decoder->RingFrames(), kRingFrames) : kRingFrames),
      m_Ring(m_Capacity * size_t(m_Channels)), m_Scratch(kDecodeChunkFrames * size_t(m_Channels))
{
}

void SoundStream::Fill(size_t frames, bool loop)
{
    // Without this cap a request above the capacity could never be met and the loop would find no
    // room to decode into.
    frames = std::min(frames, m_Capacity);
    // A stream that ended before its voice asked for a loop starts over behind its last frames.
    if (m_Ended && loop && m_Decoder && m_Decoder->SeekFrame(0))
        m_Ended = false;
    bool restartedEmpty = false;
    while (m_Decoder && !m_Ended && m_Count < frames)
    {
        // At least 1, as m_Count is below frames and so below the capacity. The ring may end up
        // holding more than was asked for, but never more than it has room for.
        const size_t chunk = std::min(kDecodeChunkFrames, m_Capacity - m_Count);
        bool ended = false, starved = false;
        const size_t got = m_Decoder->Decode(m_Scratch.data(), chunk, ended, starved);
        const size_t ch = size_t(m_Channels);
        // Done before the samples reach the ring, so everything Take hands out is already bounded.
        BoundDecodedSamples(m_Scratch.data(), got * ch);
        // At most two runs: up to the ring's end, then from its start.
        for (size_t done = 0; done < got;)
        {
            // With a capacity of 16384, m_Read 16000 and m_Count 300, writing starts at 16300. Of
            // 2048 frames, 84 go there and 1964 go to the start of the ring.
            const size_t at = (m_Read + m_Count) % m_Capacity;
            const size_t run = std::min(got - done, m_Capacity - at);
            std::copy_n(&m_Scratch[done * ch], run * ch, &m_Ring[at * ch]);
            done += run;
            m_Count += run;
        }
        m_Starved = starved;
        if (got != 0)
        {
            // Frames arrived, so a later end in this same call may loop again; a very short sound
            // can start over many times to fill the ring. The ended flag is not looked at here, as
            // the next Decode reports the end with 0 frames.
            restartedEmpty = false;
            continue;
        }
        // m_Ended stays false, so a later Fill asks the decoder again.
        if (starved)
            break;
        // The end: a looping stream starts over, unless starting over gives nothing either.
        if (loop && !restartedEmpty && m_Decoder->SeekFrame(0))
        {
            // Remembers that a restart has given nothing yet. If the next Decode is empty too, the
            // stream ends instead of looping forever over an empty sound.
            restartedEmpty = true;
            continue;
        }
        m_Ended = true;
    }
}

// Copies in at most two runs, like Fill, and never decodes: fewer frames than asked for means that
// the ring ran short.
size_t SoundStream::Take(float* out, size_t frames)
{
    const size_t n = std::min(frames, m_Count);
    const size_t ch = size_t(m_Channels);
    for (size_t done = 0; done < n;)
    {
        const size_t run = std::min(n - done, m_Capacity - m_Read);
        std::copy_n(&m_Ring[m_Read * ch], run * ch, out + done * ch);
        // Taking 1000 frames from 16000 copies 384 up to the ring's end and 616 from its start,
        // which leaves m_Read at 616.
        m_Read = (m_Read + run) % m_Capacity;
        done += run;
    }
    m_Count -= n;
    return n;
}

bool SoundStream::Restart(uint64_t frame)
{
    // The decoder moves first; if it cannot, the buffered frames and the flags are left as they
    // were.
    if (!m_Decoder || !m_Decoder->SeekFrame(frame))
        return false;
    m_Read = 0;
    m_Count = 0;
    m_Ended = false;
    m_Starved = false;
    return true;
}

// Drops the buffered frames too, and marks the stream as ended so that nothing waits for more.
// Fill and Restart check for the missing decoder and do nothing afterwards.
void SoundStream::Close()
{
    m_Decoder.reset();
    m_Count = 0;
    m_Ended = true;
}
} // namespace FMOD
