/*
 * Turns sound data from memory, a file or the caller's callbacks into one buffer of interleaved
 * float samples plus a description of its source format. DecodeSound gathers the bytes, then
 * either unpacks headerless samples with DecodeRaw or passes them to DecodeEncodedBytes, which
 * picks a decoder by signature first and by the suggested type second. The decoders fill in the
 * format and append to out.pcm; Finish must follow a successful decode, because it sets the frame
 * count and bounds the samples. The decoding of WAV, AIFF, MPEG and Ogg data reads through
 * MemoryReader, whose position its callbacks share.
 */
#include "Platform/AudioEngine/SoundDecoders.h"

#include <libopenmpt/libopenmpt.h>
#include <sndfile.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace FMOD
{
namespace
{
// Also limits the block buffer in DecodeWithSndfile, which holds 4096 frames: at 32 channels that
// is 131072 floats.
constexpr int kMaxDecodedChannels = 32;
// Decoded sounds are held whole; beyond this many samples (30 minutes of 48 kHz stereo) the data
// is refused rather than exhausting memory.
constexpr uint64_t kMaxDecodedSamples = uint64_t(48000) * 2 * 60 * 30;
// Tracker modules may loop forever; rendering stops after this long.
constexpr int kModuleRate = 44100;
// Ten minutes, or 26,460,000 stereo frames. That is 52,920,000 samples, well under
// kMaxDecodedSamples, so DecodeModule needs no separate check against that limit.
constexpr uint64_t kMaxModuleFrames = uint64_t(kModuleRate) * 60 * 10;

// A read cursor over bytes it does not own, which must outlive the decoder using it. The callbacks
// keep position between 0 and size, and the subtractions in the read functions depend on that.
struct MemoryReader
{
    const uint8_t* data;
    size_t size;
    size_t position;
};

// libsndfile's virtual I/O over memory.
sf_count_t SfLength(void* user) { return sf_count_t(static_cast<MemoryReader*>(user)->size); }
// Moves to a target from 0 to size inclusive and returns it; anything outside gives -1 and leaves
// the position alone. With 100 bytes and position 40, SEEK_CUR with -10 goes to 30, while SEEK_END
// with 1 is refused.
sf_count_t SfSeek(sf_count_t offset, int whence, void* user)
{
    MemoryReader& r = *static_cast<MemoryReader*>(user);
    sf_count_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? sf_count_t(r.position) : sf_count_t(r.size);
    const sf_count_t target = base + offset;
    if (target < 0 || target > sf_count_t(r.size))
        return -1;
    r.position = size_t(target);
    return target;
}
sf_count_t SfRead(void* ptr, sf_count_t count, void* user)
{
    MemoryReader& r = *static_cast<MemoryReader*>(user);
    if (count <= 0)
        return 0;
    // Reads near the end are cut short, and at the end they return 0, which libsndfile takes as
    // the end of the data.
    const size_t n = std::min(size_t(count), r.size - r.position);
    std::memcpy(ptr, r.data + r.position, n);
    r.position += n;
    return sf_count_t(n);
}
// Fills the write slot of the callback table; the file is opened with SFM_READ, and a write would
// report 0 bytes.
sf_count_t SfWrite(const void*, sf_count_t, void*) { return 0; }
sf_count_t SfTell(void* user) { return sf_count_t(static_cast<MemoryReader*>(user)->position); }

FMOD_RESULT DecodeWithSndfile(const uint8_t* data, size_t size, FMOD_SOUND_TYPE type, DecodedSound& out)
{
    MemoryReader reader{data, size, 0};
    // The initialiser is positional, so this order must match the members of SF_VIRTUAL_IO:
    // length, seek, read, write, tell.
    SF_VIRTUAL_IO io = {SfLength, SfSeek, SfRead, SfWrite, SfTell};
    SF_INFO info = {};
    SNDFILE* file = sf_open_virtual(&io, SFM_READ, &info, &reader);
    if (!file)
        return FMOD_ERR_FORMAT;
    // From here on failures are recorded instead of returned, so that sf_close is reached on each
    // path once the file is open.
    FMOD_RESULT result = FMOD_OK;
    if (info.channels < 1 || info.channels > kMaxDecodedChannels || info.samplerate <= 0 || info.samplerate > 384000)
        result = FMOD_ERR_FORMAT;
    else
    {
        out.type = type;
        out.channels = info.channels;
        out.frequency = info.samplerate;
        // This records how the source stored its samples; out.pcm holds floats in each case.
        // Doubles are reported as 32-bit float, and encodings not listed, 16-bit PCM among them,
        // are reported as PCM16.
        switch (info.format & SF_FORMAT_SUBMASK)
        {
        case SF_FORMAT_PCM_S8:
        case SF_FORMAT_PCM_U8: out.format = FMOD_SOUND_FORMAT_PCM8; out.bits = 8; break;
        case SF_FORMAT_PCM_24: out.format = FMOD_SOUND_FORMAT_PCM24; out.bits = 24; break;
        case SF_FORMAT_PCM_32: out.format = FMOD_SOUND_FORMAT_PCM32; out.bits = 32; break;
        case SF_FORMAT_FLOAT:
        case SF_FORMAT_DOUBLE: out.format = FMOD_SOUND_FORMAT_PCMFLOAT; out.bits = 32; break;
        default: out.format = FMOD_SOUND_FORMAT_PCM16; out.bits = 16; break;
        }
        // Frames are read until the data ends, whatever count the header claims.
        std::vector<float> block(size_t(4096) * size_t(info.channels));
        for (;;)
        {
            const sf_count_t got = sf_readf_float(file, block.data(), 4096);
            if (got <= 0)
                break;
            // The limit counts samples over all channels, 172,800,000 in total, so mono at 48 kHz
            // may last 60 minutes where stereo gets 30. The test comes before the insert, so the
            // buffer never passes it.
            if (out.pcm.size() + size_t(got) * size_t(info.channels) > kMaxDecodedSamples)
            {
                result = FMOD_ERR_MEMORY;
                break;
            }
            out.pcm.insert(out.pcm.end(), block.begin(), block.begin() + got * info.channels);
        }
    }
    sf_close(file);
    return result;
}

// libvorbisfile's callbacks over memory.
size_t OvRead(void* ptr, size_t size, size_t count, void* user)
{
    MemoryReader& r = *static_cast<MemoryReader*>(user);
    // Guards the division below. Like fread, this counts whole items: with 10 bytes left, a
    // request for 5 items of 4 bytes yields 2 items and moves 8 bytes.
    if (size == 0)
        return 0;
    const size_t n = std::min(count, (r.size - r.position) / size);
    std::memcpy(ptr, r.data + r.position, n * size);
    r.position += n * size;
    return n;
}
int OvSeek(void* user, ogg_int64_t offset, int whence)
{
    // SfSeek returns the new position, but vorbisfile expects 0 for success, so only the sign is
    // passed on.
    return SfSeek(sf_count_t(offset), whence, user) < 0 ? -1 : 0;
}
long OvTell(void* user) { return long(static_cast<MemoryReader*>(user)->position); }

FMOD_RESULT DecodeVorbis(const uint8_t* data, size_t size, DecodedSound& out)
{
    MemoryReader reader{data, size, 0};
    OggVorbis_File file;
    // There is no close callback because the memory belongs to the caller and ov_clear must not
    // try to release it.
    ov_callbacks callbacks = {OvRead, OvSeek, nullptr, OvTell};
    if (ov_open_callbacks(&reader, &file, nullptr, 0, callbacks) != 0)
        return FMOD_ERR_FORMAT;
    FMOD_RESULT result = FMOD_OK;
    const vorbis_info* info = ov_info(&file, -1);
    if (!info || info->channels < 1 || info->channels > kMaxDecodedChannels || info->rate <= 0)
        result = FMOD_ERR_FORMAT;
    else
    {
        out.type = FMOD_SOUND_TYPE_OGGVORBIS;
        out.format = FMOD_SOUND_FORMAT_PCM16;
        out.bits = 16;
        out.channels = info->channels;
        out.frequency = int(info->rate);
        int section = 0;
        for (;;)
        {
            float** channelData = nullptr;
            const long got = ov_read_float(&file, &channelData, 4096, &section);
            // OV_HOLE marks a gap in the data, after which decoding can go on. Any other negative
            // value ends the loop like the end of the stream, and the samples read so far are
            // kept.
            if (got == OV_HOLE)
                continue;
            if (got <= 0)
                break;
            // A chained stream may change its layout; the first one's is kept.
            const vorbis_info* now = ov_info(&file, section);
            // Samples are interleaved by out.channels, so a section with another channel count
            // would index channelData wrongly. Decoding stops there and still succeeds with what
            // came before.
            if (!now || now->channels != out.channels)
                break;
            if (out.pcm.size() + size_t(got) * size_t(out.channels) > kMaxDecodedSamples)
            {
                result = FMOD_ERR_MEMORY;
                break;
            }
            // vorbisfile delivers one array per channel, while out.pcm is interleaved: stereo
            // becomes left 0, right 0, left 1, right 1.
            for (long i = 0; i < got; ++i)
                for (int c = 0; c < out.channels; ++c)
                    out.pcm.push_back(channelData[c][i]);
        }
    }
    ov_clear(&file);
    return result;
}

FMOD_RESULT DecodeModule(const uint8_t* data, size_t size, FMOD_SOUND_TYPE type, DecodedSound& out)
{
    int error = 0;
    // Refusals come back as results; the library's own messages would only reach standard error.
    openmpt_module* module = openmpt_module_create_from_memory2(data, size, openmpt_log_func_silent, nullptr, nullptr,
                                                                nullptr, &error, nullptr, nullptr);
    if (!module)
        return FMOD_ERR_FORMAT;
    out.type = type;
    out.format = FMOD_SOUND_FORMAT_PCM16;
    out.bits = 16;
    out.channels = 2;
    out.frequency = kModuleRate;
    // The song's length is known: room for all of it at once instead of growing (and copying) the
    // samples block by block.
    const double seconds = openmpt_module_get_duration_seconds(module);
    // The range test keeps a zero, NaN or huge duration away from the size conversion. A 3 second
    // song reserves (132300 + 4096) * 2 = 272,792 floats. This is only a hint; the loop below
    // decides the real length.
    if (seconds > 0.0 && seconds * kModuleRate < double(kMaxModuleFrames))
        out.pcm.reserve((size_t(seconds * kModuleRate) + 4096) * 2);
    std::vector<float> block(size_t(4096) * 2);
    uint64_t frames = 0;
    // The limit is tested between blocks, so the last one may run slightly past it: with full
    // blocks of 4096, rendering stops after 6460 of them, at 26,460,160 frames.
    while (frames < kMaxModuleFrames)
    {
        const size_t got = openmpt_module_read_interleaved_float_stereo(module, kModuleRate, 4096, block.data());
        if (got == 0)
            break;
        out.pcm.insert(out.pcm.end(), block.begin(), block.begin() + ptrdiff_t(got * 2));
        frames += got;
    }
    openmpt_module_destroy(module);
    return FMOD_OK;
}

// Converts headerless samples to floats, taking the layout entirely from exinfo. The output is
// written only after the checks pass, so a refusal leaves out untouched.
FMOD_RESULT DecodeRaw(const uint8_t* data, size_t size, const FMOD_CREATESOUNDEXINFO* exinfo, DecodedSound& out)
{
    if (!exinfo || exinfo->numchannels < 1 || exinfo->numchannels > kMaxDecodedChannels || exinfo->defaultfrequency <= 0)
        return FMOD_ERR_INVALID_PARAM;
    int bytes;
    switch (exinfo->format)
    {
    case FMOD_SOUND_FORMAT_PCM8: bytes = 1; break;
    case FMOD_SOUND_FORMAT_PCM16: bytes = 2; break;
    case FMOD_SOUND_FORMAT_PCM24: bytes = 3; break;
    case FMOD_SOUND_FORMAT_PCM32:
    case FMOD_SOUND_FORMAT_PCMFLOAT: bytes = 4; break;
    default: return FMOD_ERR_FORMAT;
    }
    // Trailing bytes that do not fill a sample are dropped: 7 bytes of 16-bit data give 3 samples.
    // Whole frames are enforced later by Finish.
    const size_t samples = size / size_t(bytes);
    if (samples > kMaxDecodedSamples)
        return FMOD_ERR_MEMORY;
    out.type = FMOD_SOUND_TYPE_RAW;
    out.format = exinfo->format;
    out.bits = bytes * 8;
    out.channels = exinfo->numchannels;
    out.frequency = exinfo->defaultfrequency;
    out.pcm.resize(samples);
    for (size_t i = 0; i < samples; ++i)
    {
        const uint8_t* s = data + i * size_t(bytes);
        switch (exinfo->format)
        {
        // Bytes are taken as signed, so 0x80 becomes -1.0 and 0x7F becomes 0.9921875.
        case FMOD_SOUND_FORMAT_PCM8: out.pcm[i] = float(int8_t(s[0])) / 128.0f; break;
        // Assembled low byte first, whatever the host's byte order. The bytes 00 C0 form 0xC000,
        // which is -16384 as a signed value and gives -0.5.
        case FMOD_SOUND_FORMAT_PCM16: out.pcm[i] = float(int16_t(uint16_t(s[0] | (s[1] << 8)))) / 32768.0f; break;
        case FMOD_SOUND_FORMAT_PCM24:
            // The three bytes go into the top of a 32-bit word so that its sign bit is the
            // sample's, and the shift back down extends the sign. The bytes 00 00 80 become
            // -8388608 and then -1.0.
            out.pcm[i] = float(int32_t(uint32_t(s[0] << 8 | s[1] << 16 | uint32_t(s[2]) << 24)) >> 8) / 8388608.0f;
            break;
        case FMOD_SOUND_FORMAT_PCM32:
            out.pcm[i] = float(double(int32_t(uint32_t(s[0] | s[1] << 8 | s[2] << 16 | uint32_t(s[3]) << 24))) / 2147483648.0);
            break;
        // Only PCMFLOAT gets here, since the first switch refused the other formats. memcpy is
        // used because s may not be aligned for a float; the bits are taken in host order, and NaN
        // or infinity is left for Finish to remove.
        default: std::memcpy(&out.pcm[i], s, 4); break;
        }
    }
    return FMOD_OK;
}

// Completes a decoded sound. Fails only when no channel count was set, which would otherwise
// divide by zero; a sound without samples passes with 0 frames.
bool Finish(DecodedSound& out)
{
    if (out.channels <= 0)
        return false;
    // The division drops an incomplete last frame, and the resize makes the buffer agree: 7 stereo
    // samples become 3 frames and 6 samples.
    out.frames = unsigned(out.pcm.size() / size_t(out.channels));
    out.pcm.resize(size_t(out.frames) * size_t(out.channels));
    BoundDecodedSamples(out.pcm.data(), out.pcm.size());
    return true;
}

// Reads a whole file, or length bytes of it from offset (length 0: to the end).
FMOD_RESULT ReadFile(const char* path, unsigned offset, unsigned length, std::vector<uint8_t>& bytes)
{
    FILE* file = std::fopen(path, "rb");
    if (!file)
        return FMOD_ERR_FILE_NOTFOUND;
    FMOD_RESULT result = FMOD_OK;
    if (std::fseek(file, long(offset), SEEK_SET) != 0)
        result = FMOD_ERR_FILE_COULDNOTSEEK;
    else
    {
        uint8_t block[65536];
        for (;;)
        {
            size_t want = sizeof(block);
            // With a length given, each request shrinks to what is still missing: 100000 bytes are
            // read as 65536 and then 34464, after which want is 0 and the loop ends.
            if (length != 0)
                want = std::min(want, size_t(length) - bytes.size());
            if (want == 0)
                break;
            const size_t got = std::fread(block, 1, want, file);
            if (got == 0)
                break;
            bytes.insert(bytes.end(), block, block + got);
        }
        // A requested range that runs past the end of the file is an error, while length 0 accepts
        // whatever is there, even nothing.
        if (length != 0 && bytes.size() < length)
            result = FMOD_ERR_FILE_EOF;
    }
    std::fclose(file);
    return result;
}

// Reads everything the caller's file callbacks give, from the start.
FMOD_RESULT ReadThroughCallbacks(const char* name, const FMOD_CREATESOUNDEXINFO& exinfo, std::vector<uint8_t>& bytes)
{
    unsigned fileSize = 0;
    void* handle = nullptr;
    void* userData = nullptr;
    FMOD_RESULT result = exinfo.useropen(name, 0, &fileSize, &handle, &userData);
    // A failed open returns at once, without calling userclose, as there is no open handle to
    // close.
    if (result != FMOD_OK)
        return result;
    uint8_t block[16384];
    for (;;)
    {
        unsigned got = 0;
        result = exinfo.userread(handle, block, sizeof(block), &got, userData);
        // Limits the count the callback reports to the block's size, so the insert below cannot
        // read beyond the block.
        got = std::min<unsigned>(got, sizeof(block));
        // Bytes are stored before the result is examined, because the last read may deliver data
        // together with FMOD_ERR_FILE_EOF.
        bytes.insert(bytes.end(), block, block + got);
        if (result == FMOD_ERR_FILE_EOF)
        {
            result = FMOD_OK;
            break;
        }
        // A successful read of 0 bytes also counts as the end; without that test such a callback
        // would loop forever.
        if (result != FMOD_OK || got == 0)
            break;
    }
    // Runs after read errors too, and the result returned stays that of the reading, not of the
    // close.
    if (exinfo.userclose)
        exinfo.userclose(handle, userData);
    return result;
}
} // namespace

void BoundDecodedSamples(float* samples, size_t count)
{
    for (size_t i = 0; i < count; ++i)
    {
        const float v = samples[i];
        // The finite test has to come first because clamp lets NaN through. NaN and infinities
        // become silence; other values are limited to kMaxDecodedSample on either side of zero.
        samples[i] = std::isfinite(v) ? std::clamp(v, -kMaxDecodedSample, kMaxDecodedSample) : 0.0f;
    }
}

bool LooksLikeWAV(const uint8_t* data, size_t size)
{
    // Twelve bytes are needed because the form type sits at offset 8; bytes 4 to 7 hold the chunk
    // size and are not checked.
    return size >= 12 && std::memcmp(data, "RIFF", 4) == 0 && std::memcmp(data + 8, "WAVE", 4) == 0;
}

bool LooksLikeAIFF(const uint8_t* data, size_t size)
{
    return size >= 12 && std::memcmp(data, "FORM", 4) == 0 &&
           (std::memcmp(data + 8, "AIFF", 4) == 0 || std::memcmp(data + 8, "AIFC", 4) == 0);
}

bool LooksLikeOgg(const uint8_t* data, size_t size) { return size >= 4 && std::memcmp(data, "OggS", 4) == 0; }

// Chooses a decoder by the data's signature, so a wrong suggestion does no harm to WAV, AIFF or
// Ogg data. The suggestion matters only for MPEG and tracker modules, which are not recognised by
// signature here; without it they are refused as a format error.
FMOD_RESULT DecodeEncodedBytes(const uint8_t* data, size_t size, FMOD_SOUND_TYPE suggested, DecodedSound& out)
{
    out = DecodedSound{};
    if (!data || size == 0)
        return FMOD_ERR_FORMAT;
    FMOD_RESULT result;
    if (LooksLikeWAV(data, size))
        result = DecodeWithSndfile(data, size, FMOD_SOUND_TYPE_WAV, out);
    else if (LooksLikeAIFF(data, size))
        result = DecodeWithSndfile(data, size, FMOD_SOUND_TYPE_AIFF, out);
    else if (LooksLikeOgg(data, size))
        result = DecodeVorbis(data, size, out);
    else
        switch (suggested)
        {
        case FMOD_SOUND_TYPE_MPEG: result = DecodeWithSndfile(data, size, FMOD_SOUND_TYPE_MPEG, out); break;
        case FMOD_SOUND_TYPE_IT:
        case FMOD_SOUND_TYPE_MOD:
        case FMOD_SOUND_TYPE_S3M:
        case FMOD_SOUND_TYPE_XM: result = DecodeModule(data, size, suggested, out); break;
        default: result = FMOD_ERR_FORMAT; break;
        }
    if (result == FMOD_OK && !Finish(out))
        result = FMOD_ERR_FORMAT;
    // A decoder may fail after storing samples, for example on reaching kMaxDecodedSamples, so the
    // partial result is wiped.
    if (result != FMOD_OK)
        out = DecodedSound{};
    return result;
}

FMOD_RESULT DecodeSound(const char* name_or_data, FMOD_MODE mode, const FMOD_CREATESOUNDEXINFO* exinfo,
                        DecodedSound& out)
{
    out = DecodedSound{};
    // Handled before the null check on name_or_data, because a sound of this kind needs neither a
    // name nor data.
    if (mode & FMOD_OPENUSER)
    {
        // A sound the caller fills: silence of the given length unless a read callback feeds it.
        if (!exinfo || exinfo->pcmreadcallback)
            return FMOD_ERR_UNSUPPORTED;
        // The length is in bytes, and zero bytes decode to 0.0 in each raw format. For 16-bit
        // stereo, 176400 bytes make 44100 silent frames.
        std::vector<uint8_t> silence(exinfo->length, 0);
        const FMOD_RESULT result = DecodeRaw(silence.data(), silence.size(), exinfo, out);
        return result == FMOD_OK && Finish(out) ? FMOD_OK : (result == FMOD_OK ? FMOD_ERR_FORMAT : result);
    }
    if (!name_or_data)
        return FMOD_ERR_INVALID_PARAM;

    // Declared out here because data may point into it until decoding is done.
    std::vector<uint8_t> fileBytes;
    const uint8_t* data;
    size_t size;
    if (mode & FMOD_OPENMEMORY)
    {
        if (!exinfo)
            return FMOD_ERR_INVALID_PARAM;
        // The caller's memory is read in place, not copied, so it must hold exinfo->length bytes
        // for the duration of this call.
        data = reinterpret_cast<const uint8_t*>(name_or_data);
        size = exinfo->length;
    }
    else
    {
        FMOD_RESULT read;
        // Both the open and the read callback are needed; with only one of them the name is opened
        // as an ordinary file. The callback route ignores fileoffset and length.
        if (exinfo && exinfo->useropen && exinfo->userread)
            read = ReadThroughCallbacks(name_or_data, *exinfo, fileBytes);
        else
            read = ReadFile(name_or_data, exinfo ? exinfo->fileoffset : 0, exinfo ? exinfo->length : 0, fileBytes);
        if (read != FMOD_OK)
            return read;
        data = fileBytes.data();
        size = fileBytes.size();
    }
    // Raw data skips the signature checks, so a header in front of it would be decoded as samples.
    if (mode & FMOD_OPENRAW)
    {
        const FMOD_RESULT result = DecodeRaw(data, size, exinfo, out);
        if (result != FMOD_OK)
            return result;
        return Finish(out) ? FMOD_OK : FMOD_ERR_FORMAT;
    }
    return DecodeEncodedBytes(data, size, exinfo ? exinfo->suggestedsoundtype : FMOD_SOUND_TYPE_UNKNOWN, out);
}
} // namespace FMOD
