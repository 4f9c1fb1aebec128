#pragma once
// Test-only writer of web streams: the header of every stream version (signature, versions, level
// table, complete size from version 2 on), the directory and files of the decompressed data, and
// the compressed body in the stand-alone .lzma layout (5 property bytes, an 8-byte little-endian
// uncompressed size, raw LZMA1 data) made with liblzma's encoder. Every field can be overridden
// so that tests can build malformed streams.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct WebStreamFixtureFile
{
    std::string name;
    std::vector<uint8_t> data;
};

// A directory entry as stored, for hand-built directories.
struct WebStreamFixtureEntry
{
    std::string name;
    uint32_t offset = 0;
    uint32_t size = 0;
};

// File count (big-endian), then per file: name with its NUL, offset, size (big-endian).
std::vector<uint8_t> BuildWebStreamDirectory(const std::vector<WebStreamFixtureEntry>& entries);
// The directory of the files followed by the files back to back.
std::vector<uint8_t> BuildWebStreamData(const std::vector<WebStreamFixtureFile>& files);
// The end offset (offset + size) of each file in BuildWebStreamData's layout.
std::vector<uint32_t> GetWebStreamFileEnds(const std::vector<WebStreamFixtureFile>& files);

struct WebStreamBodyOptions
{
    uint32_t preset = 6;     // liblzma preset (0 fastest .. 9)
    bool endMarker = false;  // write the end-of-data marker after the data
    std::optional<uint64_t> sizeField; // the stored uncompressed size; the data's size when absent
    // Every byte coded as a literal by a minimal encoder of this writer's own (no match search, no
    // encoder tables): a valid body at a fraction of liblzma's cost, for the fuzz targets that
    // build a stream per input. preset and endMarker are then ignored.
    bool literalsOnly = false;
};

// The compressed body of data: properties, size field, raw LZMA1 stream.
std::vector<uint8_t> CompressWebStreamBody(const std::vector<uint8_t>& data, const WebStreamBodyOptions& options = {});

struct WebStreamLevelFields
{
    uint32_t compressedEnd = 0;
    uint32_t uncompressedEnd = 0;
};

struct WebStreamHeaderFields
{
    std::string signature = "KorvuWeb";
    uint32_t streamVersion = 2;
    std::string firstVersion = "fusion-1.0";
    std::string secondVersion = "3.4.0f5";
    uint32_t unusedValue = 0;
    std::optional<uint32_t> headerSize; // the header's own length when absent
    uint32_t levelsNeeded = 1;
    std::vector<WebStreamLevelFields> levels;
    uint32_t completeSize = 0; // written when streamVersion >= 2
};

std::vector<uint8_t> BuildWebStreamHeader(const WebStreamHeaderFields& fields);

struct WebStreamFixture
{
    std::vector<WebStreamFixtureFile> files;
    // Files per level, in order; the last level ends at the end of the data. Empty: one level
    // holding every file.
    std::vector<size_t> filesPerLevel;
    // Header fields; the level table, header size and complete size are computed unless given.
    WebStreamHeaderFields header;
    bool levelsGiven = false;
    bool completeSizeGiven = false;
    std::optional<uint32_t> levelsNeeded; // every level when absent
    WebStreamBodyOptions body;
    // Replaces the decompressed data (directory and files) when set.
    std::optional<std::vector<uint8_t>> data;
};

// Header then body. A level's uncompressed end is the end of its last file (the directory's end
// for a level without files); its compressed end is the body size scaled by the share of the
// data up to that end (the last level ends with the body). The complete size is the stream's
// length.
std::vector<uint8_t> BuildWebStream(const WebStreamFixture& fixture);

// Bytes that compress moderately (runs and noise mixed), seeded for repeatability.
std::vector<uint8_t> MakeWebStreamPayload(size_t size, uint32_t seed);
