/*
 * Builds a web stream from the inside out: directory and files are laid end to end, compressed,
 * and put behind a header that describes the result. BuildWebStream drives this, and its order
 * matters, because level ends need the lengths of data and body, and the complete size needs the
 * length of the header. Directory offsets count from the start of the decompressed data, so
 * DirectorySize must agree byte for byte with what BuildWebStreamDirectory writes. Bodies come
 * from liblzma, whose failures are thrown as runtime errors, or from a small range coder that
 * codes literals only.
 */
#include "Tests/Fixtures/WebStreamWriter.h"

#include <algorithm>
#include <lzma.h>
#include <stdexcept>

namespace
{
void PutBigEndian32(std::vector<uint8_t>& out, uint32_t value)
{
    out.push_back(uint8_t(value >> 24));
    out.push_back(uint8_t(value >> 16));
    out.push_back(uint8_t(value >> 8));
    out.push_back(uint8_t(value));
}

void PutString(std::vector<uint8_t>& out, const std::string& text)
{
    out.insert(out.end(), text.begin(), text.end());
    out.push_back(0);
}

size_t DirectorySize(const std::vector<WebStreamFixtureFile>& files)
{
    // Four bytes for the file count, then for each file the name, its NUL and two 32-bit fields.
    // One file named "a" gives 4 + 1 + 1 + 8 = 14, which is also where its data starts.
    size_t size = 4;
    for (const WebStreamFixtureFile& file : files)
        size += file.name.size() + 1 + 8;
    return size;
}
} // namespace

std::vector<uint8_t> BuildWebStreamDirectory(const std::vector<WebStreamFixtureEntry>& entries)
{
    std::vector<uint8_t> out;
    PutBigEndian32(out, uint32_t(entries.size()));
    for (const WebStreamFixtureEntry& entry : entries)
    {
        PutString(out, entry.name);
        PutBigEndian32(out, entry.offset);
        PutBigEndian32(out, entry.size);
    }
    return out;
}

std::vector<uint32_t> GetWebStreamFileEnds(const std::vector<WebStreamFixtureFile>& files)
{
    std::vector<uint32_t> ends;
    size_t position = DirectorySize(files);
    for (const WebStreamFixtureFile& file : files)
    {
        position += file.data.size();
        ends.push_back(uint32_t(position));
    }
    return ends;
}

std::vector<uint8_t> BuildWebStreamData(const std::vector<WebStreamFixtureFile>& files)
{
    std::vector<WebStreamFixtureEntry> entries;
    // The offsets must be known before the directory that holds them is written, so its size is
    // computed up front.
    uint32_t position = uint32_t(DirectorySize(files));
    for (const WebStreamFixtureFile& file : files)
    {
        entries.push_back({file.name, position, uint32_t(file.data.size())});
        position += uint32_t(file.data.size());
    }
    std::vector<uint8_t> out = BuildWebStreamDirectory(entries);
    for (const WebStreamFixtureFile& file : files)
        out.insert(out.end(), file.data.begin(), file.data.end());
    return out;
}

namespace
{
// LZMA's range coder, encoding side: bits with adaptive 11-bit probabilities.
class LiteralRangeEncoder
{
public:
    explicit LiteralRangeEncoder(std::vector<uint8_t>& out) : m_Out(out) {}

    // The probability is the chance of a 0 bit out of 2048, and bound is the part of the range
    // given to 0. From 1024, a 0 moves it to 1056 and a 1 to 992. The shift by 5 keeps it between
    // 31 and 2017, so neither bit ever gets an empty part.
    void EncodeBit(uint16_t& probability, uint32_t bit)
    {
        const uint32_t bound = (m_Range >> 11) * probability;
        if (bit == 0)
        {
            m_Range = bound;
            probability = uint16_t(probability + ((2048 - probability) >> 5));
        }
        else
        {
            m_Low += bound;
            m_Range -= bound;
            probability = uint16_t(probability - (probability >> 5));
        }
        // Keeps at least 24 bits of range, so that the next division by 2048 stays precise. A
        // decoder refills at the same threshold, so the two must not differ.
        while (m_Range < (1u << 24))
        {
            m_Range <<= 8;
            ShiftLow();
        }
    }

    void Flush()
    {
        // Pushes out the cached byte and the four bytes still in m_Low. Call it once, after the
        // last bit; with nothing encoded it writes five zero bytes.
        for (int i = 0; i < 5; i++)
            ShiftLow();
    }

private:
    // Emits the top byte of low once a carry can no longer reach it.
    void ShiftLow()
    {
        // Bit 32 of m_Low is the carry. A top byte of 0xFF without a carry is only counted,
        // because a later carry could still turn it into 0x00 and raise the byte before it.
        if (uint32_t(m_Low) < 0xFF000000u || (m_Low >> 32) != 0)
        {
            uint8_t pending = m_Cache;
            do
            {
                // The carry is added to the cached byte first and then to each waiting 0xFF, which
                // wraps to 0x00.
                m_Out.push_back(uint8_t(pending + uint8_t(m_Low >> 32)));
                pending = 0xFF;
            } while (--m_CacheSize != 0);
            m_Cache = uint8_t(uint32_t(m_Low) >> 24);
        }
        m_CacheSize++;
        // The top byte is now cached or counted and the carry is used up, so both are dropped.
        m_Low = uint32_t(uint32_t(m_Low) << 8);
    }

    std::vector<uint8_t>& m_Out;
    uint64_t m_Low = 0;
    uint32_t m_Range = 0xFFFFFFFFu;
    uint8_t m_Cache = 0;
    // Counts the cached byte plus the 0xFF bytes waiting behind it. Starting at 1 with a zero
    // cache produces the leading zero byte that LZMA data begins with.
    uint64_t m_CacheSize = 1;
};

// Properties lc 3, lp 0, pb 2 and a 64 KB dictionary. Only literals are coded, so the state stays
// at its first value and each byte is an is-match 0 followed by eight literal bits.
std::vector<uint8_t> CompressLiteralsOnly(const std::vector<uint8_t>& data, uint64_t sizeField)
{
    // The first byte packs the properties as (pb * 5 + lp) * 9 + lc = (2 * 5 + 0) * 9 + 3 = 93,
    // and the other four hold the dictionary size, little-endian. No end marker follows the data,
    // so a decoder has to stop by the size field.
    std::vector<uint8_t> out = {0x5D, 0x00, 0x00, 0x01, 0x00};
    for (int i = 0; i < 8; i++)
        out.push_back(uint8_t(sizeField >> (8 * i)));
    // One entry for each position modulo 4 (pb 2), all starting at even odds, 1024 of 2048.
    std::vector<uint16_t> isMatch(4, 1024);
    std::vector<uint16_t> literals(0x300 * 8, 1024);
    LiteralRangeEncoder encoder(out);
    uint8_t previous = 0;
    for (size_t position = 0; position < data.size(); position++)
    {
        encoder.EncodeBit(isMatch[position & 3], 0);
        // The top three bits of the previous byte (lc 3) choose one of eight tables: after 0x61 it
        // is table 3, at 0x900.
        uint16_t* probabilities = &literals[0x300 * size_t(previous >> 5)];
        uint32_t symbol = 1;
        for (int bit = 7; bit >= 0; bit--)
        {
            const uint32_t value = (data[position] >> bit) & 1;
            encoder.EncodeBit(probabilities[symbol], value);
            // The leading 1 makes symbol a node number in a binary tree, so each bit's probability
            // depends on the bits above it. The indexes used run from 1 to 255.
            symbol = (symbol << 1) | value;
        }
        previous = data[position];
    }
    encoder.Flush();
    return out;
}
} // namespace

std::vector<uint8_t> CompressWebStreamBody(const std::vector<uint8_t>& data, const WebStreamBodyOptions& options)
{
    if (options.literalsOnly)
        return CompressLiteralsOnly(data, options.sizeField.value_or(data.size()));
    lzma_options_lzma lzmaOptions;
    // This call returns true on failure.
    if (lzma_lzma_preset(&lzmaOptions, options.preset))
        throw std::runtime_error("unsupported LZMA preset");
    // The plain LZMA1 filter of the raw encoder always writes the end marker; the extended one
    // makes it optional through this flag.
    lzmaOptions.ext_flags = options.endMarker ? LZMA_LZMA1EXT_ALLOW_EOPM : 0;
    lzma_filter filters[2] = {{LZMA_FILTER_LZMA1EXT, &lzmaOptions}, {LZMA_VLI_UNKNOWN, nullptr}};

    std::vector<uint8_t> out(13);
    if (lzma_properties_encode(&filters[0], out.data()) != LZMA_OK)
        throw std::runtime_error("LZMA properties not encodable");
    const uint64_t sizeField = options.sizeField.value_or(data.size());
    for (int i = 0; i < 8; i++)
        out[5 + i] = uint8_t(sizeField >> (8 * i));

    lzma_stream stream = LZMA_STREAM_INIT;
    if (lzma_raw_encoder(&stream, filters) != LZMA_OK)
        throw std::runtime_error("LZMA encoder not available");
    stream.next_in = data.data();
    stream.avail_in = data.size();
    std::vector<uint8_t> buffer(1 << 16);
    for (;;)
    {
        stream.next_out = buffer.data();
        stream.avail_out = buffer.size();
        const lzma_ret result = lzma_code(&stream, LZMA_FINISH);
        // The last round usually fills only part of the buffer, so the unused tail is left out.
        out.insert(out.end(), buffer.begin(), buffer.end() - stream.avail_out);
        if (result == LZMA_STREAM_END)
            break;
        if (result != LZMA_OK)
        {
            lzma_end(&stream);
            throw std::runtime_error("LZMA encoding failed");
        }
    }
    lzma_end(&stream);
    return out;
}

std::vector<uint8_t> BuildWebStreamHeader(const WebStreamHeaderFields& fields)
{
    std::vector<uint8_t> out;
    PutString(out, fields.signature);
    PutBigEndian32(out, fields.streamVersion);
    PutString(out, fields.firstVersion);
    PutString(out, fields.secondVersion);
    PutBigEndian32(out, fields.unusedValue);
    // The length is not known until the strings and the level table are written, so zero holds the
    // place and is overwritten below. With the default strings the field is at 36, and a version 2
    // header with one level is 60 bytes long.
    const size_t headerSizeAt = out.size();
    PutBigEndian32(out, 0);
    PutBigEndian32(out, fields.levelsNeeded);
    PutBigEndian32(out, uint32_t(fields.levels.size()));
    for (const WebStreamLevelFields& level : fields.levels)
    {
        PutBigEndian32(out, level.compressedEnd);
        PutBigEndian32(out, level.uncompressedEnd);
    }
    if (fields.streamVersion >= 2)
        PutBigEndian32(out, fields.completeSize);

    const uint32_t headerSize = fields.headerSize.value_or(uint32_t(out.size()));
    for (int i = 0; i < 4; i++)
        out[headerSizeAt + i] = uint8_t(headerSize >> (24 - 8 * i));
    return out;
}

std::vector<uint8_t> BuildWebStream(const WebStreamFixture& fixture)
{
    const std::vector<uint8_t> data = fixture.data ? *fixture.data : BuildWebStreamData(fixture.files);
    const std::vector<uint8_t> body = CompressWebStreamBody(data, fixture.body);

    WebStreamHeaderFields header = fixture.header;
    if (!fixture.levelsGiven)
    {
        // The counts before the last level must not add up to more than the number of files, since
        // their sum indexes ends. The last level takes the ends of data and body whatever its
        // count.
        std::vector<size_t> perLevel = fixture.filesPerLevel;
        if (perLevel.empty())
            perLevel.push_back(fixture.files.size());
        const std::vector<uint32_t> ends = GetWebStreamFileEnds(fixture.files);
        header.levels.clear();
        size_t fileIndex = 0;
        for (size_t level = 0; level < perLevel.size(); level++)
        {
            fileIndex += perLevel[level];
            WebStreamLevelFields fields;
            if (level + 1 == perLevel.size())
                fields.uncompressedEnd = uint32_t(data.size());
            else
                fields.uncompressedEnd = fileIndex == 0 ? uint32_t(DirectorySize(fixture.files)) : ends[fileIndex - 1];
            // The product is formed in 64 bits to avoid overflow: a body of 100 bytes, data of 200
            // and an end at 50 give 25. The minimum of 1 prevents a division by zero when the data
            // is replaced by an empty vector.
            fields.compressedEnd = level + 1 == perLevel.size()
                                       ? uint32_t(body.size())
                                       : uint32_t(uint64_t(body.size()) * fields.uncompressedEnd / std::max<size_t>(data.size(), 1));
            header.levels.push_back(fields);
        }
    }
    // Overwrites whatever fixture.header.levelsNeeded holds; only the fixture's own optional value
    // counts.
    header.levelsNeeded = fixture.levelsNeeded.value_or(uint32_t(header.levels.size()));

    std::vector<uint8_t> headerBytes = BuildWebStreamHeader(header);
    // The complete size includes the header, so the header is built once to measure it and again
    // with the value. The field has a fixed width, so the length does not change.
    if (!fixture.completeSizeGiven && header.streamVersion >= 2)
    {
        header.completeSize = uint32_t(headerBytes.size() + body.size());
        headerBytes = BuildWebStreamHeader(header);
    }
    std::vector<uint8_t> out = headerBytes;
    // Only a larger stated size has an effect: 64 for a 60-byte header adds four zeros. With a
    // smaller one the body still follows the real header.
    if (header.headerSize && *header.headerSize > headerBytes.size())
        out.resize(*header.headerSize, 0); // padding up to the stated body start
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

std::vector<uint8_t> MakeWebStreamPayload(size_t size, uint32_t seed)
{
    std::vector<uint8_t> out(size);
    uint32_t state = seed * 2654435761u + 1;
    size_t i = 0;
    while (i < size)
    {
        // Each round draws the run length (1 to 64), the kind and the repeated value from
        // different bits of one state. Seed 0 starts with 61 bytes of 0x88. The size only cuts the
        // sequence off, so a shorter payload is a prefix of a longer one with the same seed.
        state = state * 1664525u + 1013904223u;
        const size_t run = 1 + (state >> 24) % 64;
        const bool repeat = (state >> 8) & 1;
        const uint8_t value = uint8_t(state >> 16);
        for (size_t k = 0; k < run && i < size; k++, i++)
        {
            if (!repeat)
                state = state * 1664525u + 1013904223u;
            out[i] = repeat ? value : uint8_t(state >> 24);
        }
    }
    return out;
}
