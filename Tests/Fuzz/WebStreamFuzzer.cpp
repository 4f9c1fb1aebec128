// Fuzz target of the web stream's parsing: the header parser, the body's property bytes and LZMA
// decoding into memory blocks, and the directory read from the decoded data. The first input
// byte selects what the rest is:
//   0: a stream header, given to ParseWebStreamHeader;
//   1: decompressed data (directory and files): coded as literals into a valid body, decoded, and
//      its directory read from the blocks;
//   2: a compressed body, decoded in pieces whose size the second byte chooses, then its
//      directory read.
// Parsing must never read outside the input, allocate for counts or sizes the data cannot back,
// or loop without progress; every directory entry it accepts must lie within the decoded data.
// Decoded blocks are allocated only as data reaches them, so a body that claims a large size
// costs no memory for it.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "PlatformDependent/CommonWebPlugin/KorvuWebStream.h"
#include "Tests/Fixtures/WebStreamWriter.h"

namespace
{
void Check(bool condition)
{
    if (!condition)
        abort();
}

void ReadDirectory(WebStreamMemoryDecompressor& decompressor)
{
    if (decompressor.GetError() != nullptr)
        return;
    const uint32_t decoded = decompressor.Publish();
    const std::vector<uint8_t*>& blocks = decompressor.GetBlocks();
    const uint8_t* first = blocks.empty() ? nullptr : blocks[0];
    if (!decompressor.ReadWebStreamDirectory(first, std::min<uint32_t>(decoded, kWebStreamBlockSize)))
        return;
    // Every accepted entry's bytes are readable from the blocks.
    uint32_t sum = 0;
    for (const WebStreamDirectoryEntry& entry : decompressor.GetDirectory())
    {
        Check(entry.startOffset <= entry.endOffset && entry.endOffset <= decoded);
        Check(entry.blocks == &blocks);
        if (entry.endOffset > entry.startOffset)
        {
            sum += blocks[entry.startOffset / kWebStreamBlockSize][entry.startOffset % kWebStreamBlockSize];
            const uint32_t last = entry.endOffset - 1;
            sum += blocks[last / kWebStreamBlockSize][last % kWebStreamBlockSize];
        }
    }
    volatile uint32_t sink = sum;
    (void)sink;
}

// The decoder's dictionary is allocated up front at the size the body's properties give, cut to
// the data's stated size, as LZMA decoding needs. A body that states both above 64 MB would only
// exercise the allocator (on this host the memory is reserved, not touched), so it is skipped.
bool StatesAHugeDictionary(const uint8_t* data, size_t size)
{
    if (size < kWebStreamPropertiesSize)
        return false;
    auto little32 = [&](size_t at) {
        return uint32_t(data[at]) | (uint32_t(data[at + 1]) << 8) | (uint32_t(data[at + 2]) << 16) |
               (uint32_t(data[at + 3]) << 24);
    };
    return std::min(little32(1), little32(5)) > (64u << 20);
}

void Decode(const uint8_t* data, size_t size, size_t pieceSize)
{
    if (StatesAHugeDictionary(data, size))
        return;
    WebStreamMemoryDecompressor decompressor;
    for (size_t offset = 0; offset < size; offset += pieceSize)
        decompressor.Decompress(data + offset, std::min(pieceSize, size - offset));
    Check(decompressor.GetDecodedBytes() <= decompressor.GetUncompressedSize());
    ReadDirectory(decompressor);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const uint8_t mode = data[0] % 3;
    data++;
    size--;

    if (mode == 0)
    {
        WebStreamHeader header;
        const int result = ParseWebStreamHeader(header, data, data + size);
        Check(result >= kWebStreamHeaderComplete && result <= kWebStreamHeaderInvalid);
        Check(header.parsed == (result == kWebStreamHeaderComplete));
        if (result == kWebStreamHeaderComplete)
            Check(header.headerSize <= size && header.levelsNeeded <= header.levels.size());
    }
    else if (mode == 1)
    {
        WebStreamBodyOptions options;
        options.literalsOnly = true; // cheap to encode; mode 2 feeds bodies of every shape
        const std::vector<uint8_t> body = CompressWebStreamBody(std::vector<uint8_t>(data, data + size), options);
        Decode(body.data(), body.size(), body.size());
    }
    else if (size >= 1)
        Decode(data + 1, size - 1, size_t(data[0]) * 16 + 1);
    return 0;
}
