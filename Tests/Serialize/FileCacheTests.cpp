// File block sources, the open-file cache and resource images, on files in a temporary folder.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>
#include <fcntl.h>
#include <unistd.h>

#include "Runtime/Serialize/CacheWrap.h"
#include "Runtime/Serialize/FileCache.h"
#include "Tests/Serialize/BlockCacheTestSupport.h"

namespace fs = std::filesystem;

namespace
{
class FileCacheTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string pattern = testing::TempDir() + "korvu-filecache-XXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_Root = pattern;
    }
    void TearDown() override
    {
        std::error_code ignored;
        fs::remove_all(m_Root, ignored);
    }

    std::string Path(const std::string& name) const { return m_Root + "/" + name; }

    // A file of `length` pattern bytes.
    std::string MakeFile(const std::string& name, int64_t length) const
    {
        std::string path = Path(name);
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        EXPECT_GE(fd, 0);
        std::vector<uint8_t> bytes(static_cast<size_t>(length));
        for (int64_t i = 0; i < length; ++i)
            bytes[i] = TestPattern(i);
        EXPECT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        close(fd);
        return path;
    }

    // The files of this test's folder that the process holds open.
    std::multiset<std::string> OpenFiles() const
    {
        std::multiset<std::string> open;
        for (const fs::directory_entry& entry : fs::directory_iterator("/proc/self/fd"))
        {
            std::error_code error;
            fs::path target = fs::read_symlink(entry.path(), error);
            if (!error && target.string().rfind(m_Root + "/", 0) == 0)
                open.insert(target.filename().string());
        }
        return open;
    }

    std::string m_Root;
};

std::vector<uint8_t> LockedBytes(FileBlockCacher& source, int block)
{
    uint8_t* begin = nullptr;
    uint8_t* end = nullptr;
    source.LockCacheBlock(block, begin, end);
    std::vector<uint8_t> bytes(begin, end);
    source.UnlockCacheBlock(block);
    return bytes;
}
} // namespace

TEST_F(FileCacheTest, ReaderReadsABigFileAcrossBlocks)
{
    // A sparse file of more than 4 GB with pattern bytes around a block boundary near its end.
    const int block = 16384;
    const int64_t boundary = (int64_t(9) << 29);           // 4.5 GB, a block boundary
    const int64_t length = (int64_t(5) << 30) + 100;       // 5 GB + 100
    const int64_t patternStart = boundary - block;
    const size_t patternSize = 5 * block;
    std::string path = Path("big");
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, length), 0);
    std::vector<uint8_t> bytes = PatternBytes(patternStart, patternSize);
    ASSERT_EQ(pwrite(fd, bytes.data(), bytes.size(), patternStart), static_cast<ssize_t>(bytes.size()));
    close(fd);

    LogCapture log;
    FileBlockCacher source(path, block, 2);
    ASSERT_EQ(source.GetFileLength(), length);
    EXPECT_EQ(source.GetPathName(), path);

    BlockCacheReader reader;
    reader.InitRead(source, patternStart, length - patternStart);

    // A value across the boundary.
    uint64_t value = 0, expected = 0;
    reader.SetPosition(boundary - 3);
    reader.ReadValue(value);
    std::memcpy(&expected, PatternBytes(boundary - 3, 8).data(), 8);
    EXPECT_EQ(value, expected);

    // 3 blocks and 10 bytes from 5 bytes before a boundary: partly cached, partly direct.
    std::vector<uint8_t> big(3 * block + 10);
    reader.SetPosition(boundary - 5);
    reader.Read(big.data(), big.size());
    EXPECT_EQ(big, PatternBytes(boundary - 5, big.size()));
    EXPECT_LE(source.GetCachedBlockCount(), 2);

    // The end of the file (zeros of the sparse part).
    uint32_t last = 1;
    reader.SetPosition(length - 4);
    reader.ReadValue(last);
    EXPECT_EQ(last, 0u);
    EXPECT_EQ(reader.EndRead(), length);
    EXPECT_TRUE(log.Entries().empty());
}

TEST_F(FileCacheTest, BlocksAreEvictedLeastRecentlyUsedFirst)
{
    const int block = 16;
    std::string path = MakeFile("blocks", 10 * block);
    FileBlockCacher source(path, block, 2);

    struct Step
    {
        bool lock;
        int block;
        std::set<int> cached;
    };
    const Step steps[] = {
        {true, 0, {0}},     {false, 0, {0}},       {true, 1, {0, 1}}, {false, 1, {0, 1}},
        {true, 0, {0, 1}},  {false, 0, {0, 1}},    // block 0 is now the more recent
        {true, 2, {0, 2}},                         // the map is full: block 1 goes
        {true, 0, {0, 2}},  {true, 3, {0, 2, 3}},  // every block in use: the map grows
        {false, 2, {0, 3}},                        // back to the maximum once one is unused
        {false, 0, {0, 3}}, {false, 3, {0, 3}},
    };
    std::vector<uint8_t*> begins(10);
    for (const Step& step : steps)
    {
        SCOPED_TRACE(testing::Message() << (step.lock ? "lock " : "unlock ") << step.block);
        if (step.lock)
        {
            uint8_t* end = nullptr;
            source.LockCacheBlock(step.block, begins[step.block], end);
            EXPECT_EQ(std::vector<uint8_t>(begins[step.block], end), PatternBytes(int64_t(step.block) * block, block));
        }
        else
            source.UnlockCacheBlock(step.block);
        std::set<int> cached;
        for (int b = 0; b < 10; ++b)
            if (source.IsBlockCached(b))
                cached.insert(b);
        EXPECT_EQ(cached, step.cached);
    }
}

TEST_F(FileCacheTest, AtMostFiveFilesAreOpenAtOnce)
{
    const int block = 16;
    std::vector<std::unique_ptr<FileBlockCacher>> sources;
    for (int i = 0; i < 6; ++i)
        sources.push_back(std::make_unique<FileBlockCacher>(MakeFile("file" + std::to_string(i), 4 * block), block, 1));
    EXPECT_TRUE(OpenFiles().empty()); // opened on first read only

    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(LockedBytes(*sources[i], 0), PatternBytes(0, block));
    EXPECT_EQ(OpenFiles(), (std::multiset<std::string>{"file1", "file2", "file3", "file4", "file5"}));

    // Reading the first file again reopens it in place of the least recently used one.
    EXPECT_EQ(LockedBytes(*sources[0], 1), PatternBytes(block, block));
    EXPECT_EQ(OpenFiles(), (std::multiset<std::string>{"file0", "file2", "file3", "file4", "file5"}));

    // A cached block needs no handle; a direct read does.
    EXPECT_EQ(LockedBytes(*sources[1], 0), PatternBytes(0, block));
    std::vector<uint8_t> bytes(2 * block);
    sources[1]->DirectRead(bytes.data(), block, bytes.size());
    EXPECT_EQ(bytes, PatternBytes(block, bytes.size()));
    EXPECT_EQ(OpenFiles(), (std::multiset<std::string>{"file0", "file1", "file3", "file4", "file5"}));

    // A destroyed source gives its handle back.
    sources[3].reset();
    EXPECT_EQ(OpenFiles(), (std::multiset<std::string>{"file0", "file1", "file4", "file5"}));
}

TEST_F(FileCacheTest, UnreadableBytesAreZerosAndReported)
{
    const int block = 16;
    std::string path = MakeFile("vanishing", 4 * block);
    FileBlockCacher source(path, block, 4);
    LogCapture log;

    // The file disappears after the source was made: its blocks read as zeros.
    ASSERT_EQ(unlink(path.c_str()), 0);
    EXPECT_EQ(LockedBytes(source, 0), std::vector<uint8_t>(block, 0));
    EXPECT_FALSE(source.IsBlockCached(0));
    ASSERT_EQ(log.Entries().size(), 1u);
    EXPECT_EQ(log.Entries()[0].message, "Could not open file " + path + " for read");
    EXPECT_EQ(log.Entries()[0].mode, uint32_t(kLogModeError));

    // When it is back, it is opened and read again.
    MakeFile("vanishing", 4 * block);
    EXPECT_EQ(LockedBytes(source, 0), PatternBytes(0, block));
    EXPECT_EQ(log.Entries().size(), 1u);

    // A direct read past the end reads what exists and gives zeros for the rest.
    std::vector<uint8_t> bytes(2 * block, 0xAB);
    source.DirectRead(bytes.data(), 3 * block, bytes.size());
    std::vector<uint8_t> expected = PatternBytes(3 * block, block);
    expected.resize(2 * block, 0);
    EXPECT_EQ(bytes, expected);
    ASSERT_EQ(log.Entries().size(), 2u);
    EXPECT_EQ(log.Entries()[1].message, "m_FileSize - position < size");
    EXPECT_EQ(log.Entries()[1].mode, 0x8011u);

    // A block wholly past the end is empty.
    uint8_t* begin = nullptr;
    uint8_t* end = nullptr;
    source.LockCacheBlock(4, begin, end);
    EXPECT_EQ(begin, end);
    source.UnlockCacheBlock(4);

    // The file source cannot be written.
    BlockCacheWriter writer;
    writer.Init(source);
    writer.Write(bytes.data(), bytes.size());
    EXPECT_FALSE(writer.CompleteWriting());
    EXPECT_EQ(LockedBytes(source, 0), PatternBytes(0, block));
}

TEST_F(FileCacheTest, ResourceImageHoldsTheWholeFile)
{
    std::string path = MakeFile("image.resourceImage", 1000);
    LogCapture log;
    ResourceImage image(path, false);
    EXPECT_TRUE(log.Entries().empty());
    ASSERT_EQ(image.GetSize(), 1000);
    EXPECT_EQ(std::vector<uint8_t>(image.GetData(), image.GetData() + 1000), PatternBytes(0, 1000));

    struct Case
    {
        int64_t offset, size;
        bool inside;
    };
    const Case cases[] = {
        {0, 1000, true},  {999, 1, true},        {1000, 0, true},         {1000, 1, false}, {990, 11, false},
        {-1, 1, false},   {0, -1, false},        {1, INT64_MAX, false},   {INT64_MAX, 1, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.offset << "+" << c.size);
        const void* data = image.GetDataAt(c.offset, c.size);
        EXPECT_EQ(data, c.inside ? image.GetData() + c.offset : nullptr);
    }

    // A streaming image keeps only its path.
    ResourceImage streaming(path, true);
    EXPECT_EQ(streaming.GetData(), nullptr);
    EXPECT_EQ(streaming.GetPath(), path);
    EXPECT_EQ(streaming.GetDataAt(0, 0), nullptr);
    EXPECT_TRUE(log.Entries().empty());

    // A missing file is reported.
    ResourceImage missing(Path("missing.resourceImage"), false);
    ASSERT_EQ(log.Entries().size(), 1u);
    EXPECT_EQ(log.Entries()[0].message, "Resource image couldn't be loaded completely");
    EXPECT_EQ(log.Entries()[0].mode, uint32_t(kLogModeError));
    EXPECT_EQ(missing.GetSize(), 0);
    EXPECT_EQ(missing.GetDataAt(0, 1), nullptr);
}
