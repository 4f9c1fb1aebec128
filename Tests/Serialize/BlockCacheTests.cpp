// The block reader and writer over in-memory block sources.

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "Runtime/Serialize/CacheWrap.h"
#include "Tests/Serialize/BlockCacheTestSupport.h"

namespace
{
// A read-only source over bytes 0..length-1 of TestPattern, each block in an allocation of its
// own that starts at an odd address (so that alignment by address would go wrong and reads
// past a block end leave its allocation). Records every lock and direct read.
class CountingCacher : public BlockCacher
{
public:
    CountingCacher(int blockSize, int64_t length) : m_BlockSize(blockSize), m_Length(length)
    {
        for (int64_t start = 0; start < length; start += blockSize)
        {
            int64_t count = std::min<int64_t>(blockSize, length - start);
            std::vector<uint8_t> block(static_cast<size_t>(count) + 1);
            for (int64_t i = 0; i < count; ++i)
                block[i + 1] = TestPattern(start + i);
            m_Blocks.push_back(std::move(block));
        }
    }

    void LockCacheBlock(int block, uint8_t*& begin, uint8_t*& end) override
    {
        locks.push_back(block);
        ++outstandingLocks;
        if (block < 0 || block >= static_cast<int>(m_Blocks.size()))
        {
            begin = end = EmptyBlock();
            return;
        }
        begin = m_Blocks[block].data() + 1;
        end = m_Blocks[block].data() + m_Blocks[block].size();
    }
    void UnlockCacheBlock(int block) override { --outstandingLocks; }
    int64_t GetFileLength() const override { return m_Length; }
    void DirectRead(void* destination, int64_t position, size_t count) override
    {
        directReads.push_back({position, static_cast<int64_t>(count)});
        for (size_t i = 0; i < count; ++i)
            static_cast<uint8_t*>(destination)[i] = TestPattern(position + static_cast<int64_t>(i));
    }
    int GetBlockSize() const override { return m_BlockSize; }
    std::string GetPathName() const override { return "counting"; }

    std::vector<int> locks;
    std::vector<std::pair<int64_t, int64_t>> directReads;
    int outstandingLocks = 0;

private:
    int m_BlockSize;
    int64_t m_Length;
    std::vector<std::vector<uint8_t>> m_Blocks;
};

const int kBlock = 16;
const int64_t kLength = 100;
} // namespace

TEST(BlockCacheReader, ValuesCrossingBlockEndsReadAsContiguousBytes)
{
    LogCapture log;
    for (int64_t first = 0; first < 8; ++first)
    {
        SCOPED_TRACE(first);
        CountingCacher source(kBlock, kLength);
        BlockCacheReader reader;
        reader.InitRead(source, first, kLength - first);
        int64_t position = first;
        for (; position + 4 <= kLength; position += 4)
        {
            uint32_t value = 0, expected = 0;
            reader.ReadValue(value);
            std::memcpy(&expected, PatternBytes(position, 4).data(), 4);
            ASSERT_EQ(value, expected) << "at " << position;
        }
        EXPECT_EQ(reader.EndRead(), position);
        EXPECT_EQ(source.outstandingLocks, 0);
        EXPECT_TRUE(source.directReads.empty());
    }
    EXPECT_TRUE(log.Entries().empty());
}

TEST(BlockCacheReader, LargeReadsCopyWholeBlocksStraightFromTheSource)
{
    struct Case
    {
        int64_t start;
        size_t count;
        std::vector<std::pair<int64_t, int64_t>> directReads;
        std::vector<int> locks;
    };
    const Case cases[] = {
        // 5 bytes up to the boundary, 3 whole blocks, 5 bytes in the block after them.
        {kBlock - 5, 3 * kBlock + 10, {{kBlock, 3 * kBlock}}, {0, 4}},
        {kBlock, 2 * kBlock, {{kBlock, 2 * kBlock}}, {1, 3}},
        {0, kLength, {{0, 6 * kBlock}}, {0, 6}},
        {kBlock - 2, 4, {}, {0, 1}},
        {3, 10, {}, {0}},
    };
    LogCapture log;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.start);
        CountingCacher source(kBlock, kLength);
        BlockCacheReader reader;
        reader.InitRead(source, c.start, kLength - c.start);
        std::vector<uint8_t> bytes(c.count);
        reader.Read(bytes.data(), bytes.size());
        EXPECT_EQ(bytes, PatternBytes(c.start, c.count));
        EXPECT_EQ(reader.GetPosition(), c.start + static_cast<int64_t>(c.count));
        EXPECT_EQ(source.directReads, c.directReads);
        EXPECT_EQ(source.locks, c.locks);
        EXPECT_EQ(source.outstandingLocks, 1);
        reader.EndRead();
        EXPECT_EQ(source.outstandingLocks, 0);
    }
    EXPECT_TRUE(log.Entries().empty());
}

TEST(BlockCacheReader, OutOfRangeAccessLogsOnceAndGivesZeros)
{
    struct Case
    {
        const char* name;
        int64_t start, size;
        // The bad access, after which the reader must be out of bounds.
        std::function<void(BlockCacheReader&, std::vector<uint8_t>&)> access;
        int64_t positionAfter;
    };
    auto read = [](int64_t at, size_t count) {
        return [=](BlockCacheReader& r, std::vector<uint8_t>& out) {
            r.SetPosition(at);
            out.assign(count, 0xAB);
            r.Read(out.data(), count);
        };
    };
    const Case cases[] = {
        {"past the range end", 0, 20, read(16, 8), 16},
        // The block holding the position is clipped to the range, not only the first one.
        {"past the range end in a later block", 0, 40, read(36, 8), 36},
        {"past the source end", 90, 20, read(96, 8), 96},
        {"large read past the range end", 0, 50, read(2, 64), 2},
        {"before the range start", 20, 10,
         [](BlockCacheReader& r, std::vector<uint8_t>&) { r.SetPosition(19); }, 20},
        {"negative position", 0, 50, [](BlockCacheReader& r, std::vector<uint8_t>&) { r.SetPosition(-4); }, 0},
        {"huge position", 0, 50, [](BlockCacheReader& r, std::vector<uint8_t>&) { r.SetPosition(INT64_MAX); }, 0},
        {"overflowing count", 0, 50,
         [](BlockCacheReader& r, std::vector<uint8_t>&) { EXPECT_FALSE(r.CheckRange(8, INT64_MAX)); }, 0},
        {"skip past the range end", 0, 50, [](BlockCacheReader& r, std::vector<uint8_t>&) { r.Skip(51); }, 0},
        {"overflowing skip", 4, 50, [](BlockCacheReader& r, std::vector<uint8_t>&) { r.Skip(SIZE_MAX); }, 4},
        {"negative range size", 4, -1, [](BlockCacheReader&, std::vector<uint8_t>&) {}, 4},
        {"range start past the source", 200, 0, [](BlockCacheReader&, std::vector<uint8_t>&) {}, 200},
    };
    const std::string message =
        "The file 'counting' is corrupted! Remove it and launch korvu again!\n[Position out of bounds!]";
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        LogCapture log;
        CountingCacher source(kBlock, kLength);
        BlockCacheReader reader;
        reader.InitRead(source, c.start, c.size);
        std::vector<uint8_t> bytes;
        c.access(reader, bytes);
        EXPECT_TRUE(reader.IsOutOfBounds());
        EXPECT_EQ(bytes, std::vector<uint8_t>(bytes.size(), 0));
        EXPECT_EQ(reader.GetPosition(), c.positionAfter);

        // Every later read outside the block gives zeros and logs nothing more.
        std::vector<uint8_t> more(2 * kBlock, 0xAB);
        reader.Read(more.data(), more.size());
        EXPECT_EQ(more, std::vector<uint8_t>(more.size(), 0));
        EXPECT_EQ(reader.EndRead(), c.positionAfter);
        EXPECT_EQ(source.outstandingLocks, 0);

        ASSERT_EQ(log.Entries().size(), 1u);
        EXPECT_EQ(log.Entries()[0].message, message);
        EXPECT_EQ(log.Entries()[0].mode, 0x8011u);
        EXPECT_TRUE(source.directReads.empty());
    }
}

TEST(BlockCacheReader, EndReadChecksThePositionReached)
{
    LogCapture log;
    CountingCacher source(kBlock, kLength);
    BlockCacheReader reader;
    reader.InitRead(source, 10, 30);
    EXPECT_EQ(reader.GetBytesRemaining(), 30);
    reader.Skip(30);
    EXPECT_EQ(reader.GetBytesRemaining(), 0);
    EXPECT_EQ(reader.EndRead(), 40);
    EXPECT_FALSE(reader.IsOutOfBounds());
    EXPECT_TRUE(log.Entries().empty());
    EXPECT_EQ(source.outstandingLocks, 0);
}

TEST(BlockCacheReader, AlignIsCountedFromTheBlockStart)
{
    // The blocks sit at odd addresses: aligning by address would land elsewhere.
    struct Case
    {
        int64_t start;
        size_t count;     // read (or skipped when skip is set), then aligned
        bool typeless;    // through ReadTypelessData, which does nothing for 0 bytes
        bool skip;
        int64_t expected;
    };
    const Case cases[] = {
        {0, 1, false, false, 4},  {0, 4, false, false, 4}, {17, 1, false, false, 20},
        {13, 1, false, false, 16}, {14, 3, false, false, 20}, {0, 3, true, false, 4},
        {1, 0, true, false, 1},   {1, 21, true, true, 24},  {1, 0, false, false, 4},
    };
    LogCapture log;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.start << "+" << c.count);
        CountingCacher source(kBlock, kLength);
        BlockCacheReader reader;
        reader.InitRead(source, 0, kLength);
        reader.SetPosition(c.start);
        std::vector<uint8_t> bytes(c.count + 1);
        if (c.typeless)
            reader.ReadTypelessData(c.count, c.skip ? nullptr : bytes.data());
        else
        {
            reader.Read(bytes.data(), c.count);
            reader.Align();
        }
        EXPECT_EQ(reader.GetPosition(), c.expected);
        if (!c.skip)
        {
            EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + c.count), PatternBytes(c.start, c.count));
        }
        reader.EndRead();
    }
    EXPECT_TRUE(log.Entries().empty());
}

TEST(MemoryStreamCacher, WritingGrowsByWholeBlocksAndCompletionSetsTheLength)
{
    struct Case
    {
        size_t count;
        size_t piece;           // written in pieces of this size
        size_t sizeWhileWriting;
    };
    const Case cases[] = {
        {600, 7, 768}, {600, 600, 768}, {600, 1, 768},
        // A write that ends exactly at a block end moves on to the next block at once.
        {256, 256, 512}, {255, 5, 256}, {0, 1, 256},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.count << " in pieces of " << c.piece);
        std::vector<uint8_t> data;
        MemoryStreamCacher stream(data);
        std::vector<uint8_t> expected = PatternBytes(0, c.count);
        BlockCacheWriter writer;
        writer.Init(stream);
        for (size_t done = 0; done < c.count; done += c.piece)
            writer.Write(expected.data() + done, std::min(c.piece, c.count - done));
        EXPECT_EQ(writer.GetPosition(), static_cast<int64_t>(c.count));
        EXPECT_EQ(data.size(), c.sizeWhileWriting);
        EXPECT_EQ(stream.GetLockCount(), 1);
        EXPECT_TRUE(writer.CompleteWriting());
        EXPECT_EQ(stream.GetLockCount(), 0);
        EXPECT_EQ(stream.GetFileLength(), static_cast<int64_t>(c.count));
        EXPECT_EQ(data, expected);

        std::vector<uint8_t> back(c.count);
        BlockCacheReader reader;
        reader.InitRead(stream, 0, stream.GetFileLength());
        reader.Read(back.data(), back.size());
        EXPECT_EQ(reader.EndRead(), static_cast<int64_t>(c.count));
        EXPECT_EQ(back, expected);
        EXPECT_EQ(stream.GetLockCount(), 0);
    }
}

TEST(MemoryStreamCacher, WriterAndReaderAgreeOnAlignmentAndTypelessData)
{
    LogCapture log;
    std::vector<uint8_t> data;
    MemoryStreamCacher stream(data);
    std::vector<uint8_t> bytes = PatternBytes(0, 300);

    // Values and byte blocks of every length mod 4, some across a block end.
    BlockCacheWriter writer;
    writer.Init(stream);
    std::vector<int64_t> positions;
    for (size_t count : {1u, 5u, 0u, 2u, 300u, 3u})
    {
        writer.WriteValue(uint8_t(count));
        writer.Align();
        positions.push_back(writer.GetPosition());
        writer.WriteValue(uint32_t(count));
        writer.WriteTypelessData(bytes.data(), count);
        positions.push_back(writer.GetPosition());
    }
    int64_t length = writer.GetPosition();
    ASSERT_TRUE(writer.CompleteWriting());
    ASSERT_EQ(static_cast<int64_t>(data.size()), length);
    for (int64_t position : positions)
        EXPECT_EQ(position % 4, 0) << position;
    // Padding is written as zeros.
    EXPECT_EQ(data[1], 0);
    EXPECT_EQ(data[2], 0);
    EXPECT_EQ(data[3], 0);

    BlockCacheReader reader;
    reader.InitRead(stream, 0, length);
    size_t next = 0;
    for (size_t count : {1u, 5u, 0u, 2u, 300u, 3u})
    {
        uint8_t small = 0;
        uint32_t stored = 0;
        reader.ReadValue(small);
        reader.Align();
        EXPECT_EQ(reader.GetPosition(), positions[next++]);
        reader.ReadValue(stored);
        EXPECT_EQ(stored, count);
        std::vector<uint8_t> back(count);
        reader.ReadTypelessData(count, back.data());
        EXPECT_EQ(back, std::vector<uint8_t>(bytes.begin(), bytes.begin() + count));
        EXPECT_EQ(reader.GetPosition(), positions[next++]);
    }
    EXPECT_EQ(reader.EndRead(), length);
    EXPECT_TRUE(log.Entries().empty());
}

TEST(MemoryBlockListCacher, ReadsAcrossTheStreamBlocks)
{
    const int64_t block = MemoryBlockListCacher::kBlockSize;
    std::vector<std::vector<uint8_t>> storage(3, std::vector<uint8_t>(block));
    std::vector<uint8_t*> blocks;
    for (size_t b = 0; b < storage.size(); ++b)
    {
        for (int64_t i = 0; i < block; ++i)
            storage[b][i] = TestPattern(int64_t(b) * block + i);
        blocks.push_back(storage[b].data());
    }

    // A length beyond the blocks is cut to them.
    EXPECT_EQ(MemoryBlockListCacher(blocks, 10 * block).GetFileLength(), 3 * block);

    const int64_t length = 2 * block + 500;
    MemoryBlockListCacher source(blocks, length);
    EXPECT_EQ(source.GetPathName(), "none");
    LogCapture log;
    BlockCacheReader reader;
    reader.InitRead(source, 0, length);

    struct Case
    {
        int64_t position;
        size_t count;
    };
    for (Case c : {Case{block - 2, 4}, Case{block - 10, size_t(block) + 20}, Case{0, size_t(length)},
                   Case{length - 4, 4}})
    {
        SCOPED_TRACE(c.position);
        std::vector<uint8_t> bytes(c.count);
        reader.SetPosition(c.position);
        reader.Read(bytes.data(), bytes.size());
        EXPECT_EQ(bytes, PatternBytes(c.position, c.count));
    }
    EXPECT_TRUE(log.Entries().empty());

    // Past the length: zeros and the corruption message naming the source.
    uint32_t value = 7;
    reader.SetPosition(length - 2);
    reader.ReadValue(value);
    EXPECT_EQ(value, 0u);
    ASSERT_EQ(log.Entries().size(), 1u);
    EXPECT_NE(log.Entries()[0].message.find("The file 'none' is corrupted!"), std::string::npos);
    reader.EndRead();

    // Direct reads outside the blocks give zeros.
    std::vector<uint8_t> bytes(20, 0xAB);
    source.DirectRead(bytes.data(), length - 10, bytes.size());
    std::vector<uint8_t> expected = PatternBytes(length - 10, 10);
    expected.resize(20, 0);
    EXPECT_EQ(bytes, expected);
}

TEST(BlockCacheWriter, WritesToAReadOnlySourceAreDropped)
{
    CountingCacher source(kBlock, kLength);
    BlockCacheWriter writer;
    writer.Init(source);
    std::vector<uint8_t> bytes = PatternBytes(0, 40);
    writer.Write(bytes.data(), bytes.size());
    writer.WriteValue(uint32_t(5));
    writer.Align();
    EXPECT_FALSE(writer.CompleteWriting());
    EXPECT_EQ(source.outstandingLocks, 0);
}
